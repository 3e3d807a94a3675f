// Deck parse speed on generated decks of mixed content: a full parse of a
// deck none of whose slides were seen before, and the re-parse after a
// one-character edit in the middle slide (what every keystroke costs).
import { bench, describe } from "vitest";
import { createDeckParser } from "../ui/deck";

const kinds = [
  (i: number) => `## Topic ${i}\n\n- First point about ${i}\n- Second point with **bold** and *emphasis*\n- Third with \`code\`\n  - a nested point`,
  (i: number) => `## Code ${i}\n\n\`\`\`ts\nconst x${i} = parseDeck(text);\nconsole.log(x${i}.slides.length);\n\`\`\``,
  (i: number) => `## Table ${i}\n\n| Name | Value |\n|:-----|------:|\n| a${i} | ${i} |\n| b | 2 |`,
  (i: number) => `## Callout ${i}\n\n> [!tip] Remember ${i}\n> Keep slides short and readable.`,
  (i: number) => `## Maths ${i}\n\nInline $a_${i % 10} + b^2$ and a display formula:\n\n$$\\sum_{k=1}^{${i}} k$$`,
  (i: number) => `## Picture ${i}\n\n![Chart ${i}](assets/chart.svg)\n\nA caption for the picture, with a [link](https://example.com/${i}).`,
  (i: number) => `## Status ${i}\n\n!progress[Docs](${i % 100})\n!progress[Tests](50)\n\nText under the bars.`,
  (i: number) => `> Quotation number ${i} that says something wise.\n> — Author ${i}`,
  (i: number) => `# Part ${i}\n\nA subtitle for the part.\n\n???\nSpeaker notes for ${i}.`,
  (i: number) => `## Words ${i}\n\n${"A longer paragraph of plain text to fill the slide. ".repeat(4)}\n\n!ref[Source ${i}]`,
];

function makeDeck(slides: number, seed: number): string {
  const parts = ["---\ntitle: Benchmark deck\ntheme: light\n---"];
  for (let i = 0; i < slides; i++) parts.push(`${kinds[i % kinds.length](i)}\n\n<!-- ${seed} -->`);
  return parts.join("\n\n---\n\n");
}

// Typing at the end of the middle slide's first line: each round adds one
// more character, so every text is new to the parser, as each key's is.
function typingInMiddle(text: string, slides: number): (typed: string) => string {
  const pieces = text.split("\n---\n");
  const mid = 1 + Math.floor(slides / 2); // piece 0 is the front matter
  const before = pieces.slice(0, mid).join("\n---\n") + "\n---\n";
  const eol = pieces[mid].indexOf("\n", 1);
  const head = before + pieces[mid].slice(0, eol);
  const tail = pieces[mid].slice(eol) + "\n---\n" + pieces.slice(mid + 1).join("\n---\n");
  return (typed) => head + typed + tail;
}

for (const size of [300, 1000, 3000]) {
  describe(`${size} slides`, () => {
    // One parser per case, as the application view holds its own.
    const fresh = createDeckParser();
    const editing = createDeckParser();
    // Fresh decks, so no slide is found in the cache of the call before.
    const pool = Array.from({ length: 8 }, (_, s) => makeDeck(size, s));
    let next = 0;
    bench("full parse", () => {
      fresh.parse(pool[next++ % pool.length]);
    });

    const base = makeDeck(size, 100);
    const withTyped = typingInMiddle(base, size);
    let typed = "";
    let lines = 0;
    bench(
      "re-parse after a one-character edit",
      () => {
        // Past a line's worth the typing starts over on a line never seen
        // before, so no round finds its text in the parser's memo.
        if (typed.length >= 60) typed = ` ${++lines} `;
        typed += "abcdefghijklmnopqrstuvwxyz"[typed.length % 26];
        editing.parse(withTyped(typed));
      },
      { setup: () => void editing.parse(base) },
    );

    // The same keys, each handed to the parser with where it went, as the
    // application view hands them on from the editor.
    const told = createDeckParser();
    const at = withTyped("\u0000").indexOf("\u0000");
    let toldTyped = "";
    let toldLines = 0;
    let last = "";
    bench(
      "re-parse after a one-character edit, told where it went",
      () => {
        let prefix = at + toldTyped.length;
        if (toldTyped.length >= 60) {
          toldTyped = ` ${++toldLines} `;
          prefix = at;
        }
        toldTyped += "abcdefghijklmnopqrstuvwxyz"[toldTyped.length % 26];
        const next = withTyped(toldTyped);
        told.parse(next, { previous: last, prefix, suffix: next.length - at - toldTyped.length });
        last = next;
      },
      { setup: () => void told.parse((last = withTyped(""))) },
    );
  });
}
