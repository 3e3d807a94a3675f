import { describe, expect, it } from "vitest";
import { registerBundledFonts, registerRemoteFont } from "./fonts";

const SHA = "a".repeat(64);
const styles = (attr: string) => [...document.head.querySelectorAll<HTMLStyleElement>(`style[${attr}]`)];

describe("font registration", () => {
  it("registers each bundled family once, both faces, and ignores unknown names", () => {
    registerBundledFonts(["Montserrat", "Nope", "Montserrat"]);
    registerBundledFonts(["Montserrat"]);
    const [style, ...more] = styles("data-bundled-font");
    expect(more).toEqual([]);
    expect(style.dataset.bundledFont).toBe("Montserrat");
    const rules = style.textContent!.split("\n");
    expect(rules).toHaveLength(2);
    expect(rules[0]).toContain('font-family: "Montserrat"; src: url("/fonts/Montserrat-variable-normal.woff2") format("woff2")');
    expect(rules[1]).toContain("/fonts/Montserrat-variable-italic.woff2");
    expect(rules[1]).toContain("font-style: italic");
    for (const rule of rules) {
      expect(rule).toContain("font-weight: 100 900");
      expect(rule).toContain("font-display: swap");
      expect(rule).toContain("unicode-range: U+0000-00FF,U+0131,");
    }
  });

  it("registers a remote font once per digest and family, with every value made safe", () => {
    const toUrl = (p: string) => `asset://localhost/${encodeURIComponent(p)}`;
    registerRemoteFont("Brand", "/cache/f.woff2", "400 700", "italic", SHA, toUrl);
    registerRemoteFont("Brand", "/cache/f.woff2", "400 700", "italic", SHA, toUrl);
    registerRemoteFont('Odd"}</style><b>', '/c/x".woff2', "400; color: red", "oblique", "b".repeat(64), () => 'x") ; }');
    const [brand, odd, ...more] = styles("data-remote-font");
    expect(more).toEqual([]);
    expect(brand.dataset.remoteFont).toBe("Brand");
    expect(brand.textContent).toBe(
      '@font-face { font-family: "Brand"; src: url("asset://localhost/%2Fcache%2Ff.woff2") format("woff2"); font-weight: 400 700; font-style: italic; font-display: swap; }',
    );
    // Parsed by the engine, the rule stays one rule with one family.
    const sheet = odd.sheet!;
    expect(sheet.cssRules).toHaveLength(1);
    const rule = sheet.cssRules[0] as CSSFontFaceRule;
    expect(rule.style.getPropertyValue("font-family").replace(/^"|"$/g, "").replace(/\\"/g, '"')).toBe('Odd"}</style><b>');
    expect(rule.style.getPropertyValue("font-weight")).toBe("normal");
    expect(rule.style.getPropertyValue("font-style")).toBe("normal");
    expect(document.head.querySelector("b")).toBeNull();
  });
});
