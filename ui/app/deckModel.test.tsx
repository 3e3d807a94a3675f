import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { typesetter, type Deck } from "../deck";
import { actUntil } from "../testing/waitFor";
import { useDeckModel, type DeckModel } from "./deckModel";
import { cleanup, render } from "./toolbar/testing/render";

afterEach(cleanup);

// Each render's deck, in order, for the texts handed in.
function mountModel(text: string, generation = 1) {
  const seen: Deck[] = [];
  const models: DeckModel[] = [];
  function Probe({ text, generation }: { text: string; generation: number }) {
    const model = useDeckModel(text, generation);
    models.push(model);
    seen.push(model.deck);
    return null;
  }
  const view = render(<Probe text={text} generation={generation} />);
  return { seen, models, next: (t: string, g = generation) => view.rerender(<Probe text={t} generation={g} />) };
}

const firstText = (deck: Deck) => JSON.stringify(deck.slides[0]?.elements ?? []);

describe("the deck model follows edits", () => {
  const long = `${"word ".repeat(4000)}end`;
  // A slide that takes longer than its time budget to parse is drawn as
  // plain text, which a busy machine can make of this long one. These cases
  // are about when the model parses, not how long that takes: the clock
  // the budget reads stands still.
  beforeEach(() => void vi.spyOn(performance, "now").mockReturnValue(0));
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["a short slide", "# One\n\nshort", false],
    ["a slide of 20,000 characters", long, true],
    ["a deck of megabytes", "w".repeat(2_100_000), true],
  ])("%s: an edit shows in the same render, or one frame later when long", async (_, body, later) => {
    const model = mountModel(`${body}\n\n---\n\n# Two`);
    // A new document with a long slide is read after the editor's frame.
    await actUntil(() => expect(model.seen.at(-1)!.slides).toHaveLength(2));
    const before = model.seen.at(-1)!;
    model.next(`${body}X\n\n---\n\n# Two`);
    const right = model.seen.at(-1)!;
    expect(right.slides[0].raw === before.slides[0].raw).toBe(later);
    // The other slide is the same record either way.
    expect(right.slides[1]).toBe(before.slides[1]);
    await actUntil(() => expect(model.seen.at(-1)!.slides[0].raw).toContain("X"));
  });

  it("a long edit typed before its frame is parsed once, as its latest text", async () => {
    const model = mountModel(`${long}\n\n---\n\n# Two`);
    model.next(`${long}A\n\n---\n\n# Two`);
    model.next(`${long}AB\n\n---\n\n# Two`);
    await actUntil(() => expect(firstText(model.seen.at(-1)!)).toContain("endAB"));
    expect(model.seen.filter((d) => firstText(d).includes("endA") && !firstText(d).includes("endAB"))).toEqual([]);
  });

  it.each([
    ["a short one", "# New\n\nshort", false],
    ["one with a slide of 20,000 characters", `${long}\n\n---\n\n# New`, true],
  ])("a new document, %s, is read in the same render, or after the editor's frame when long", async (_, text, later) => {
    const model = mountModel("# Old\n\nslide");
    model.next(text, 2);
    expect(model.seen.at(-1)!.slides.length === 0).toBe(later);
    await actUntil(() => expect(model.seen.at(-1)!.slides.at(-1)!.title).toBe("New"));
  });

  it("a long deck opened while the one before is still read never shows a slide of that one", async () => {
    const deckOf = (name: string) => Array.from({ length: 120 }, (_, i) => `## ${name} ${i + 1}\n\ntext`).join("\n\n---\n\n");
    const model = mountModel("# Old\n\nslide");
    model.next(deckOf("A"), 2);
    // Let the first deck get as far as its first slices.
    await actUntil(() => expect(model.seen.at(-1)!.slides.length).toBeGreaterThan(0));
    const from = model.seen.length;
    model.next(deckOf("B"), 3);
    await actUntil(() => expect(model.seen.at(-1)!.slides).toHaveLength(120));
    const after = model.seen.slice(from).flatMap((d) => d.slides.map((s) => s.title));
    expect(after.filter((title) => !title.startsWith("B "))).toEqual([]);
    expect(model.seen.at(-1)!.slides[119].title).toBe("B 120");
  });

  it.each([
    ["12 slides, built after the frame", 10],
    ["60 slides, built in slices", 58],
  ])("a paste of %s: the deck says it is behind its text until they are in", async (_, pasted) => {
    const slide = (i: number) => `## Pasted ${i}\n\n${"Some words of the pasted slide. ".repeat(40)}`;
    const model = mountModel("# One\n\n---\n\n# Two");
    await actUntil(() => expect(model.seen.at(-1)!.slides).toHaveLength(2));
    const from = model.models.length;
    const text = ["# One", ...Array.from({ length: pasted }, (_, i) => slide(i + 1)), "# Two"].join("\n\n---\n\n");
    model.next(text);
    await actUntil(() => expect(model.seen.at(-1)!.slides).toHaveLength(pasted + 2));
    const after = model.models.slice(from);
    // Every deck handed out before the pasted slides are in says so.
    expect(after.filter((m) => m.deck.slides.length !== pasted + 2 && !m.behind)).toEqual([]);
    expect(after.some((m) => m.behind)).toBe(true);
    expect(model.models.at(-1)!.behind).toBe(false);
  });

  it("a new document is never shown as the old one while it waits", () => {
    const model = mountModel("# Old\n\nslide");
    model.next(`${long}\n\n---\n\n# New`, 2);
    expect(firstText(model.seen.at(-1)!)).not.toContain("Old");
  });
});

describe("the deck model and maths", () => {
  it("reads a text without maths at once, and one with maths only once the typesetter is there", async () => {
    // The typesetter loads on demand; nothing in this file has asked for it yet.
    expect(typesetter()).toBeNull();
    const model = mountModel("# Plain\n\ntext");
    expect(model.seen.at(-1)!.slides[0].title).toBe("Plain");
    model.next("# Plain\n\ntext with $x^2$");
    // Meanwhile the slide stays as it was, not with its TeX as code.
    expect(firstText(model.seen.at(-1)!)).not.toContain("x^2");
    await actUntil(() => expect(firstText(model.seen.at(-1)!)).toContain("katex"));
    expect(model.seen.map(firstText).filter((t) => t.includes("<code>"))).toEqual([]);
  });
});
