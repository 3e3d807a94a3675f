import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { loadTypesetter, type SlideElement } from "../deck";
import { AutoFit, autoFitFloor, contentLineBudget, reflowedFitScale, trimToLineBudget } from "./AutoFit";
import { twoColumnContent } from "./layouts";
import { mount, mountSlide, type Mounted } from "./testing";

vi.mock("../shell", () => ({ openUrl: vi.fn(() => Promise.resolve()) }));
vi.mock("mermaid", () => ({ default: { initialize: vi.fn(), render: vi.fn(() => new Promise(() => undefined)) } }));

let mounted: Mounted[] = [];
afterEach(() => {
  mounted.forEach((m) => m.unmount());
  mounted = [];
});
const draw = (md: string, ctx = {}) => {
  const m = mountSlide(md, ctx);
  mounted.push(m);
  return m.host;
};

/** The class names of an element's children, for a compact picture of the markup. */
const children = (el: Element | null) => [...(el?.children ?? [])].map((c) => c.className || c.tagName.toLowerCase());

// Cases here show typeset maths: the typesetter, loaded on demand, is there first.
beforeAll(() => loadTypesetter());

describe("layout views", () => {
  it.each<[string, string, (h: HTMLElement) => void]>([
    [
      "title with a heading-paragraph subtitle and an image body",
      "# Deck\n\n## Sub\n\nBy me\n\n![i](https://x.example/i.png)",
      (h) => {
        expect(children(h.querySelector(".sl-title"))).toEqual(["sl-title__text", "sl-title__subtitles", "sl-title__body"]);
        expect(h.querySelector(".sl-title__subtitle h2")?.textContent).toBe("Sub");
        expect(h.querySelectorAll(".sl-title__subtitle").length).toBe(2);
        expect(h.querySelector(".sl-title__body img.sl-img")).not.toBeNull();
      },
    ],
    [
      "two-column: an ordered list counts on in the second column",
      `## Steps\n\n${Array.from({ length: 11 }, (_, i) => `${i + 1}. Step`).join("\n")}`,
      (h) => {
        const lists = [...h.querySelectorAll<HTMLOListElement>(".sl-two-col__col ol.sl-list")];
        expect(lists.map((ol) => [ol.start, ol.children.length])).toEqual([[1, 6], [7, 5]]);
      },
    ],
    [
      "section with body content shows only the title",
      "<!-- layout: section -->\n## Part\n\nhidden text",
      (h) => {
        expect(children(h.querySelector(".sl-section"))).toEqual(["sl-section__text"]);
        expect(h.textContent).toBe("Part");
      },
    ],
    [
      "title-content: heading and an auto-fitted body",
      "## Agenda\n\nOne\n\nTwo",
      (h) => {
        expect(children(h.querySelector(".sl-title-content"))).toEqual(["sl-heading", "sl-body"]);
        expect(h.querySelectorAll(".sl-body > div > p.sl-para").length).toBe(2);
      },
    ],
    [
      "title-image keeps its heading even untitled",
      "<!-- layout: title-image -->\n![a](https://x.example/a.png)\n\ntext",
      (h) => {
        expect(children(h.querySelector(".sl-title-image"))).toEqual(["sl-heading", "sl-ti-img"]);
        expect(h.querySelector(".sl-ti-img img.sl-img-fill")?.getAttribute("src")).toBe("https://x.example/a.png");
        expect(h.querySelector(".sl-para")).toBeNull();
      },
    ],
    [
      "split with the text first draws the text pane on the left",
      "## S\n\nWords\n\n![a](https://x.example/a.png)",
      (h) => {
        expect(children(h.querySelector(".sl-split"))).toEqual(["sl-heading sl-split__title", "sl-split__body"]);
        expect(children(h.querySelector(".sl-split__body"))).toEqual(["sl-split__right", "sl-split__left"]);
      },
    ],
    [
      "split without image: an empty image pane on the left",
      "<!-- layout: split -->\n## S\n\nWords",
      (h) => {
        expect(children(h.querySelector(".sl-split__body"))).toEqual(["sl-split__left", "sl-split__right"]);
        expect(h.querySelector(".sl-split__left")?.children.length).toBe(0);
      },
    ],
    [
      "full-bleed",
      "![a](https://x.example/a.png)",
      (h) => expect(h.querySelector(".sl-full-bleed > img.sl-img-cover")).not.toBeNull(),
    ],
    [
      "quote with attribution",
      "> Less is more\n> — Mies",
      (h) => {
        expect(children(h.querySelector(".sl-quote"))).toEqual(["sl-quote__mark", "sl-quote__text", "sl-quote__attr"]);
        expect(h.querySelector(".sl-quote__mark")?.textContent).toBe('"');
        expect(h.querySelector(".sl-quote__attr")?.textContent).toBe("— Mies");
      },
    ],
    [
      "quote forced on a slide without a quote",
      "<!-- layout: quote -->\ntext",
      (h) => expect(h.querySelector(".sl-quote")?.children.length).toBe(0),
    ],
    [
      "two-column around the first column break; text after a second break stays right",
      "## Two\n\nLeft\n\n<!-- column-break -->\n\nRight\n\n<!-- column-break -->\n\nKept",
      (h) => {
        expect(children(h.querySelector(".sl-two-col__body"))).toEqual([
          "sl-two-col__col",
          "sl-two-col__divider",
          "sl-two-col__col",
        ]);
        const cols = h.querySelectorAll(".sl-two-col__col");
        expect([cols[0].textContent, cols[1].textContent]).toEqual(["Left", "RightKept"]);
      },
    ],
    [
      "two-column split by size",
      `## Many\n\n${Array.from({ length: 12 }, (_, i) => `- item ${i}`).join("\n")}`,
      (h) => {
        const cols = h.querySelectorAll(".sl-two-col__col");
        expect([cols[0].querySelectorAll("li").length, cols[1].querySelectorAll("li").length]).toEqual([6, 6]);
      },
    ],
    [
      "bsp with the image first: the paragraph is the main pane",
      "<!-- layout: bsp -->\n## B\n\n![a](https://x.example/a.png)\n\nWords",
      (h) => {
        expect(children(h.querySelector(".sl-bsp__body"))).toEqual([
          "sl-bsp__pane sl-bsp__pane--text",
          "sl-bsp__divider",
          "sl-bsp__pane",
        ]);
        expect(h.querySelector(".sl-bsp__pane--text")?.textContent).toBe("Words");
      },
    ],
    [
      "bsp with three groups stacks the others on the right; progress bars are one group",
      "## B\n\nWords\n\n```js\nx\n```\n\n!progress[a](1)\n!progress[b](2)",
      (h) => {
        expect(children(h.querySelector(".sl-bsp__body"))).toEqual([
          "sl-bsp__pane sl-bsp__pane--text",
          "sl-bsp__divider",
          "sl-bsp__right",
        ]);
        expect(children(h.querySelector(".sl-bsp__right"))).toEqual([
          "sl-bsp__subpane",
          "sl-bsp__subpane sl-bsp__pane--text",
        ]);
        expect(h.querySelectorAll(".sl-bsp__right .sl-progress").length).toBe(2);
      },
    ],
    [
      "bsp with one group draws as title-content",
      "<!-- layout: bsp -->\n## B\n\nWords",
      (h) => expect(h.querySelector(".sl-title-content .sl-body")).not.toBeNull(),
    ],
    [
      "grid with five groups",
      "## G\n\n![a](https://x.example/1.png)\n\n![b](https://x.example/2.png)\n\n![c](https://x.example/3.png)\n\n![d](https://x.example/4.png)\n\n![e](https://x.example/5.png)",
      (h) => expect(h.querySelectorAll(".sl-grid__cells > .sl-grid__cell").length).toBe(5),
    ],
    [
      "media with a poll and a YouTube line: YouTube first",
      "## M\n\n!poll[p](https://poll.example)\n\n!youtube[y](https://youtu.be/abc)\n\n!youtube[z](https://youtu.be/def)",
      (h) => expect(children(h.querySelector(".sl-media__body"))).toEqual(["sl-youtube sl-youtube--clickable", "sl-poll sl-poll--clickable"]),
    ],
    [
      "code blocks and diagrams",
      "## C\n\n```py\nprint(1)\n```\n\n```mermaid\ngraph TD\n```",
      (h) => {
        const blocks = h.querySelectorAll(".sl-code > .sl-code__block");
        expect(children(blocks[0])).toEqual(["sl-code__lang", "pre"]);
        expect(blocks[1].querySelector("[data-mermaid-src='graph TD']")).not.toBeNull();
        expect(h.querySelector(".sl-code__title")?.textContent).toBe("C");
      },
    ],
    [
      "math",
      "## M\n\n$$\nx^2\n$$",
      (h) => expect(h.querySelector(".sl-math-layout__body .sl-math.sl-math--display .katex")).not.toBeNull(),
    ],
    ["blank", "<!-- layout: blank -->\ntext", (h) => expect(h.innerHTML).toBe('<div class="sl-blank"></div>')],
    [
      "an unknown layout name draws as title-content",
      "<!-- layout: nonsense -->\n## T\n\ntext",
      (h) => expect(children(h)).toEqual(["sl-title-content"]),
    ],
  ])("%s", (_name, md, check) => {
    check(draw(md));
  });
});

describe("two-column content", () => {
  const p = (text: string): SlideElement => ({ type: "paragraph", text, html: text });
  const brk: SlideElement = { type: "column-break" };
  const texts = (cols: SlideElement[][]) => cols.map((c) => c.map((e) => (e.type === "paragraph" ? e.text : e.type)));
  it.each<[string, SlideElement[], string[][]]>([
    ["one break", [p("a"), brk, p("b")], [["a"], ["b"]]],
    ["a second break keeps what follows on the right", [p("a"), brk, p("b"), brk, p("c")], [["a"], ["b", "c"]]],
    ["a break at the end", [p("a"), brk], [["a"], []]],
  ])("%s", (_name, elements, want) => {
    expect(texts(twoColumnContent(elements))).toEqual(want);
  });
});

// The heights a browser would lay out, per auto-fitted region: [content, box].
let layoutOf: (region: Element) => [number, number] | undefined = () => undefined;
// The laid-out width of an element; 0 where a test does not say.
let widthOf: (el: Element) => number = () => 0;

describe("auto-fit", () => {
  beforeAll(() => {
    Object.defineProperty(HTMLElement.prototype, "scrollHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return (this.parentElement && layoutOf(this.parentElement)?.[0]) ?? 0;
      },
    });
    Object.defineProperty(HTMLElement.prototype, "clientHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return layoutOf(this)?.[1] ?? 0;
      },
    });
    Object.defineProperty(HTMLElement.prototype, "offsetWidth", {
      configurable: true,
      get(this: HTMLElement) {
        return widthOf(this);
      },
    });
  });
  afterAll(() => {
    // The engine's own getters live further up the prototype chain.
    delete (HTMLElement.prototype as { scrollHeight?: number }).scrollHeight;
    delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
    delete (HTMLElement.prototype as { offsetWidth?: number }).offsetWidth;
    layoutOf = () => undefined;
    widthOf = () => 0;
  });

  const elements: SlideElement[] = [{ type: "paragraph", text: "x", html: "x" }];
  const fit = (content: number, box: number, ctx = {}) => {
    layoutOf = (el) => (el.className === "region" ? [content, box] : undefined);
    const m = mount(<AutoFit className="region" elements={elements} />, ctx);
    mounted.push(m);
    const inner = m.host.querySelector<HTMLElement>(".region > div")!;
    return { transform: inner.style.transform, badge: m.host.querySelector(".sl-overflow-badge")?.textContent ?? null };
  };

  it.each([
    ["2 px taller: not scaled", 302, 300, {}, "", null],
    ["3 px taller: scaled", 303, 300, {}, `scale(${300 / 303})`, null],
    ["three times taller: the floor", 900, 300, {}, "scale(0.4)", "rescaled to fit"],
    ["a box not laid out never scales", 500, 0, {}, "", null],
    ["0.992: scaled without badge", 1000, 992, {}, "scale(0.992)", null],
    ["0.98: badge", 1000, 980, {}, "scale(0.98)", "rescaled to fit"],
    ["thumbnail: shrunk without badge", 600, 300, { isThumbnail: true }, "scale(0.5)", null],
    ["hidden badge: shrunk without badge", 600, 300, { hideOverflowBadge: true }, "scale(0.5)", null],
  ])("%s", (_name, content, box, ctx, transform, badge) => {
    expect(fit(content, box, ctx)).toEqual({ transform, badge });
  });

  // Bullets of `chars` characters, 10 px each, on 30 px lines: the height a
  // browser would lay out at a given width.
  const bulletHeight = (bullets: number, chars: number) => (width: number) =>
    bullets * Math.ceil((chars * 10) / width) * 30;

  it("reflows a shrunk region across its whole width, so a 28-bullet slide fits", () => {
    const region = { width: 800, height: 540 };
    const height = bulletHeight(28, 100);
    layoutOf = (el) => {
      if (el.className !== "region") return undefined;
      const inner = el.firstElementChild as HTMLElement;
      const width = inner.style.width ? parseFloat(inner.style.width) : region.width;
      return [height(width), region.height];
    };
    widthOf = (el) => (el.parentElement?.className === "region" ? region.width : 0);
    const bullets: SlideElement[] = [{ type: "list", ordered: false, items: [] } as unknown as SlideElement];
    const m = mount(<AutoFit className="region" elements={bullets} />);
    mounted.push(m);
    const inner = m.host.querySelector<HTMLElement>(".region > div")!;
    const scale = Number(/scale\((.*)\)/.exec(inner.style.transform)?.[1]);
    // The text fills the region's width at that scale and every line shows.
    expect(parseFloat(inner.style.width) * scale).toBeCloseTo(region.width, 6);
    expect(height(region.width / scale) * scale).toBeLessThanOrEqual(region.height);
    // Not shrunk further than needed: one division (540 / 1680) would have
    // taken the floor and, without the reflow, cut the last six bullets.
    expect(scale).toBeGreaterThan(0.6);
    expect(height(region.width / (scale + 0.01)) * (scale + 0.01)).toBeGreaterThan(region.height);
  });

  it.each<[string, (scale: number) => number, number, (s: number) => boolean]>([
    ["text that does not reflow: the plain division", () => 500, 400, (s) => s === 0.8],
    ["reflowing text: larger than the division, still fits", (s) => bulletHeight(20, 100)(800 / s), 400, (s) => s > 0.6 && bulletHeight(20, 100)(800 / s) * s <= 400],
    ["content that grows with its width never fits: the floor", (s) => 600 / s, 300, (s) => s === autoFitFloor],
    ["three times taller at any width: the floor", () => 900, 300, (s) => s === autoFitFloor],
    ["2 px over the box: not scaled", () => 302, 300, (s) => s === 1],
  ])("%s", (_name, heightAt, box, ok) => {
    const s = reflowedFitScale(heightAt, box);
    expect(ok(s), `scale ${s}`).toBe(true);
  });

  it("content far past what the floor can fit takes the floor after one layout", () => {
    const heights: number[] = [];
    const s = reflowedFitScale((scale) => {
      heights.push(scale);
      return 20_000 * 30;
    }, 500);
    expect(s).toBe(autoFitFloor);
    expect(heights).toEqual([1]);
  });

  const item = (text: string, children: { text: string; html: string; children: never[] }[] = []) => ({ text, html: text, children });
  const manyItems = (n: number) => Array.from({ length: n }, (_, i) => item(`item ${i}`));
  it.each<[string, SlideElement[], (els: readonly SlideElement[]) => void, boolean]>([
    ["a short list passes as it is", [{ type: "list", ordered: false, items: manyItems(10) }], () => {}, false],
    [
      "20,000 list items keep the budget",
      [{ type: "list", ordered: true, items: manyItems(20_000) }],
      (els) => expect(els[0]).toMatchObject({ type: "list", ordered: true, items: { length: contentLineBudget } }),
      true,
    ],
    [
      "nested items count too",
      [{ type: "list", ordered: false, items: [item("a", manyItems(contentLineBudget) as never[]), item("b")] }],
      (els) => {
        const items = (els[0] as { items: { children: unknown[] }[] }).items;
        expect([items.length, items[0].children.length]).toEqual([1, contentLineBudget - 1]);
      },
      true,
    ],
    [
      "20,000 table rows keep the header and the budget",
      [{ type: "table", headers: ["h"], rows: Array.from({ length: 20_000 }, (_, i) => [`${i}`]), align: [null] }],
      (els) => expect(els[0]).toMatchObject({ headers: ["h"], rows: { length: contentLineBudget - 1 } }),
      true,
    ],
    [
      "a long code block keeps its first lines",
      [{ type: "code", lang: "", value: Array.from({ length: 5_000 }, (_, i) => `line ${i}`).join("\n") }],
      (els) => expect((els[0] as { value: string }).value.split("\n")).toHaveLength(contentLineBudget),
      true,
    ],
    [
      "elements after the budget is spent are left out",
      [{ type: "list", ordered: false, items: manyItems(contentLineBudget) }, { type: "paragraph", text: "p", html: "p" }],
      (els) => expect(els.map((e) => e.type)).toEqual(["list"]),
      true,
    ],
  ])("%s", (_name, elements, check, trimmed) => {
    const out = trimToLineBudget(elements);
    expect(out.trimmed).toBe(trimmed);
    if (!trimmed) expect(out.elements).toBe(elements);
    check(out.elements);
  });

  it("draws a slide of 20,000 list items at the floor with its badge, without laying all of them out", () => {
    let layouts = 0;
    layoutOf = (el) => {
      if (el.className !== "region") return undefined;
      layouts += 1;
      return [el.querySelectorAll("li").length * 30, 500];
    };
    const list: SlideElement[] = [{ type: "list", ordered: false, items: manyItems(20_000) }];
    const m = mount(<AutoFit className="region" elements={list} />);
    mounted.push(m);
    expect(m.host.querySelectorAll("li").length).toBe(contentLineBudget);
    expect(m.host.querySelector<HTMLElement>(".region > div")!.style.transform).toBe(`scale(${autoFitFloor})`);
    expect(m.host.querySelector(".sl-overflow-badge")?.textContent).toBe("rescaled to fit");
    expect(layouts).toBeLessThanOrEqual(2);
  });

  it.each([
    ["a list", `- item 0\n${Array.from({ length: 20_000 }, (_, i) => `- item ${i + 1}`).join("\n")}`, "li"],
    ["a table", `| h |\n|---|\n${Array.from({ length: 20_000 }, (_, i) => `| ${i} |`).join("\n")}`, "tbody tr"],
  ])("draws %s of 20,000 lines read from the deck's text at the floor with its badge at once", (_name, body, line) => {
    let layouts = 0;
    layoutOf = (el) => {
      if (!el.classList.contains("sl-body")) return undefined;
      layouts += 1;
      return [el.querySelectorAll(line).length * 30, 500];
    };
    const h = draw(`<!-- layout: title-content -->\n## Long\n\n${body}`);
    expect(h.querySelectorAll(line).length).toBe(contentLineBudget - (line === "li" ? 0 : 1));
    expect(h.querySelector<HTMLElement>(".sl-body > div")!.style.transform).toBe(`scale(${autoFitFloor})`);
    expect(h.querySelector(".sl-overflow-badge")?.textContent).toBe("rescaled to fit");
    expect(layouts).toBeLessThanOrEqual(2);
  });

  it("draws both columns at the smaller scale, each with the badge", () => {
    layoutOf = (el) =>
      el.className === "sl-two-col__col" ? (el.textContent?.startsWith("Left") ? [1000, 700] : [500, 700]) : undefined;
    const h = draw("## Two\n\nLeft\n\n<!-- column-break -->\n\nRight");
    const cols = [...h.querySelectorAll<HTMLElement>(".sl-two-col__col")];
    expect(cols.map((c) => c.querySelector<HTMLElement>(":scope > div")!.style.transform)).toEqual([
      "scale(0.7)",
      "scale(0.7)",
    ]);
    expect(h.querySelectorAll(".sl-two-col__col > .sl-overflow-badge").length).toBe(2);
  });

  // The region's inner height holds its padding: 20 px above, 30 px below,
  // so the content has 300 of its 350 px. Fitted to all 350, the text ran
  // past the region's bottom by the padding above it.
  it.each([
    ["taller than the room inside the padding: scaled to that room", 500, "scale(0.6)"],
    ["taller than the room but within the inner height: still scaled", 340, `scale(${300 / 340})`],
    ["within the room: not scaled", 301, ""],
  ])("a padded region: %s", (_name, content, transform) => {
    const sheet = document.createElement("style");
    sheet.textContent = ".padded { padding: 20px 0 30px; }";
    document.head.append(sheet);
    try {
      layoutOf = (el) => (el.className === "padded" ? [content, 350] : undefined);
      const m = mount(<AutoFit className="padded" elements={elements} />);
      mounted.push(m);
      expect(m.host.querySelector<HTMLElement>(".padded > div")!.style.transform).toBe(transform);
    } finally {
      sheet.remove();
    }
  });
});
