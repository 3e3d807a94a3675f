import { describe, expect, it } from "vitest";
import { opensExternally, type LinkClick } from "./index";

const plain: LinkClick = { button: 0, metaKey: false, altKey: false, ctrlKey: false, shiftKey: false, defaultPrevented: false };

describe("opensExternally", () => {
  it.each<[string, Partial<LinkClick>, string | null, string | null, boolean]>([
    ["new-tab web link", {}, "https://example.com/", "_blank", true],
    ["ctrl-click", { ctrlKey: true }, "http://example.com/", null, true],
    ["shift-click mail", { shiftKey: true }, "mailto:a@b.c", null, true],
    ["phone", {}, "tel:+386123", "_blank", true],
    ["plain click stays in the page", {}, "https://example.com/", null, false],
    ["middle button", { button: 1 }, "https://example.com/", "_blank", false],
    ["meta held", { metaKey: true }, "https://example.com/", "_blank", false],
    ["alt held", { altKey: true }, "https://example.com/", "_blank", false],
    ["already handled", { defaultPrevented: true }, "https://example.com/", "_blank", false],
    ["no address", {}, null, "_blank", false],
    ["script scheme", {}, "javascript:alert(1)", "_blank", false],
    ["mixed-case script scheme", {}, "JaVaScRiPt:alert(1)", "_blank", false],
    ["file scheme", {}, "file:///etc/passwd", "_blank", false],
    ["data scheme", {}, "data:text/html,<b>x</b>", "_blank", false],
  ])("%s", (_name, click, href, target, expected) => {
    expect(opensExternally({ ...plain, ...click }, href, target)).toBe(expected);
  });
});
