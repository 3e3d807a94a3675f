// A diagram's own text never chooses the diagram library's security
// settings, in any form the library reads settings in. The real library
// tells which forms it reads; the render queue must strip or refuse each.
import mermaid from "mermaid";
import { beforeAll, describe, expect, it, vi } from "vitest";
import {
  changesGuardedSettings,
  diagramSettingsRefused,
  librarySettings,
  mermaidConfig,
  mermaidLibrarySource,
  renderMermaid,
} from "./mermaid";
import { defaultTheme, mermaidInitDirective } from "../themes";

const G = "graph TD\nA-->B\n";

// Each form writes one setting, a key and a JSON value, the way a diagram might.
const single = (json: string) => json.replace(/"/g, "'");
const FORMS: [string, (key: string, value: string) => string][] = [
  ["an init directive", (k, v) => `%%{init: {"${k}":${v}}}%%\n${G}`],
  ["single quotes", (k, v) => `%%{init: {'${k}':${single(v)}}}%%\n${G}`],
  ["several directives", (k, v) => `%%{init: {"fontSize":12}}%%\n%%{init: {"${k}":${v}}}%%\n${G}`],
  ["an indented directive", (k, v) => `   %%{init: {"${k}":${v}}}%%\n${G}`],
  ["the long name", (k, v) => `%%{initialize: {"${k}":${v}}}%%\n${G}`],
  ["spaces inside", (k, v) => `%%{ init : { "${k}" : ${v} } }%%\n${G}`],
  ["a directive after the diagram", (k, v) => `${G}%%{init: {"${k}":${v}}}%%\n`],
  ["a type that only contains init", (k, v) => `%%{reinit: {"${k}":${v}}}%%\n${G}`],
  ["front matter", (k, v) => `---\nconfig:\n  ${k}: ${v}\n---\n${G}`],
  ["indented front matter", (k, v) => `  ---\n  config:\n    ${k}: ${v}\n  ---\n${G}`],
  ["a key hidden in a string until quotes are swapped", (k, v) => `%%{init: {"x":"', '${k}':${single(v)}, 'y':'"}}%%\n${G}`],
  ["a key revealed by the library's comment removal", (k, v) => `%%{init: {"fontSize":12, %%}%% graph TD\n "${k}":${v}}}%%\nA-->B\n`],
];

beforeAll(() => {
  mermaid.initialize({ ...mermaidConfig });
});

/** The theme the library is left with after reading `text`, whether or not the diagram itself parses. */
async function libraryTheme(text: string): Promise<string | undefined> {
  await mermaid.parse(G);
  await mermaid.parse(text).catch(() => undefined);
  return mermaid.mermaidAPI.getConfig().theme;
}

describe("the settings a diagram's text carries", () => {

  // The guard stands on reading settings as the library does: an ordinary
  // setting shows that the library really takes one from each form.
  it.each(FORMS)("are found where the library finds them: %s", async (_name, form) => {
    const text = form("theme", '"forest"');
    const libraryReadsIt = (await libraryTheme(text)) === "forest";
    const found = librarySettings(text).some((group) => JSON.stringify(group).includes('"theme":"forest"'));
    expect(libraryReadsIt).toBe(true);
    expect(found).toBe(true);
  });

  it.each(FORMS.flatMap(([name, form]) => [
    [name, form("securityLevel", '"loose"')],
    [`${name}, DOMPurify options`, form("dompurifyConfig", '{"ADD_ATTR":["onerror"]}')],
    [`${name}, the secure list`, form("secure", "[]")],
    [`${name}, sequence menus with click handlers`, form("sequence", '{"forceMenus":false}')],
  ]))("never reach the library: %s", async (_name, source) => {
    const render = vi.spyOn(mermaid, "render").mockResolvedValue({ svg: "<svg></svg>", diagramType: "flowchart" } as never);
    try {
      const text = mermaidLibrarySource(source, mermaidInitDirective(defaultTheme));
      const outcome = await renderMermaid("sec", text).then(
        () => "drawn",
        (e: Error) => e.message,
      );
      if (outcome === "drawn") {
        const handed = render.mock.calls[0][1];
        expect(changesGuardedSettings(handed), handed).toBe(false);
        expect(handed).not.toMatch(/securityLevel|dompurifyConfig|"secure"|forceMenus/);
      } else {
        expect(outcome).toBe(diagramSettingsRefused);
        expect(render).not.toHaveBeenCalled();
      }
    } finally {
      render.mockRestore();
    }
  });

  it("strips the ordinary forms and refuses only what it cannot rewrite", () => {
    const refused = FORMS.filter(([, form]) =>
      changesGuardedSettings(mermaidLibrarySource(form("securityLevel", '"loose"'), "")),
    ).map(([name]) => name);
    expect(refused).toEqual(["a key revealed by the library's comment removal"]);
  });
});
