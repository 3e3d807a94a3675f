// Text the imports write into a deck, shared by the PowerPoint and Marp
// conversions: the Marp one must not bring the PowerPoint reader with it.

// Speaker notes are shown as plain text, so backslashes would show. Only
// the deck's own line syntax is broken, with a zero-width space that the
// reader cannot see: separator, element and background lines, and the
// comments that hide a slide or set its layout anywhere in it.
const ZWSP = "\u200B";
const NOTE_LINE_SYNTAX = /^(?:-{3}$|\?{3}$|\|{3}$|!|\$\$|`{3}|~{3})/;

export function escapeNotes(notes: string): string {
  return notes
    .split("\n")
    .map((line) => {
      const safe = line.replace(/<!--/g, `<!${ZWSP}--`);
      return NOTE_LINE_SYNTAX.test(safe.trim()) ? `${ZWSP}${safe}` : safe;
    })
    .join("\n");
}

/** Text as a double-quoted YAML scalar that cannot end its line or its block. */
export function yamlQuoted(text: string): string {
  return JSON.stringify(text).replace(
    /[\u007F-\u009F\u2028\u2029\uFEFF]/g,
    (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`,
  );
}
