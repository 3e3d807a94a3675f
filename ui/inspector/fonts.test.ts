import { describe, expect, it } from "vitest";
import { colorInputValue } from "./display";
import { createFontAvailability, firstFamily, fontButtonLabel, fontPickerGroups, sansChoices } from "./fonts";

// A context that measures each family at a width of its own; "default"
// widths equal the fallback's.
function fakeContext(widths: Record<string, number>) {
  const seen: string[] = [];
  const ctx = {
    font: "",
    measureText(this: { font: string }) {
      seen.push(this.font);
      const family = /"([^"]*)"/.exec(this.font)?.[1];
      return { width: family === undefined ? 100 : (widths[family] ?? 100) };
    },
  };
  return { ctx, seen };
}

describe("isFontAvailable", () => {
  it.each([
    ["a family that measures wider", "DejaVu Sans, sans-serif", { "DejaVu Sans": 130 }, true],
    ["a family whose metrics equal the fallback, installed or not", "Liberation Sans", { "Liberation Sans": 100 }, false],
    ["quotes around the family are dropped", `"Noto Serif", serif`, { "Noto Serif": 90 }, true],
    ["only the first family counts", "Missing, DejaVu Sans", { "DejaVu Sans": 130 }, false],
  ])("%s", (_, value, widths, available) => {
    const { ctx, seen } = fakeContext(widths);
    const isAvailable = createFontAvailability(() => ctx);
    expect(isAvailable(value)).toBe(available);
    expect(seen).toEqual(["14px sans-serif", `14px "${firstFamily(value)}", sans-serif`]);
  });

  it("measures each value once and makes its context once", () => {
    const { ctx, seen } = fakeContext({ A: 120 });
    let made = 0;
    const isAvailable = createFontAvailability(() => (made++, ctx));
    expect([isAvailable("A"), isAvailable("A"), isAvailable("B"), isAvailable("A")]).toEqual([true, true, false, true]);
    expect([made, seen.length]).toEqual([1, 4]);
  });

  it.each([
    ["no context", () => null],
    ["a context that throws", () => {
      throw new Error("no canvas");
    }],
  ])("answers not available with %s", (_, make) => {
    expect(createFontAvailability(make)("Arial")).toBe(false);
  });
});

describe("font picker groups", () => {
  const titles = (value: string, installed: string[]) => fontPickerGroups(value, sansChoices, installed).map((g) => g.title);
  it.each([
    ["a fixed choice", "Arial, Helvetica, sans-serif", [], ["Common"]],
    ["an unknown value", "Fancy, serif", ["Noto"], ["Current", "Common", "System Fonts"]],
    ["an installed name", "Noto", ["Noto"], ["Common", "System Fonts"]],
    ["an empty value", "", [], ["Common"]],
  ])("%s", (_, value, installed, want) => {
    expect(titles(value, installed)).toEqual(want);
  });

  it.each([
    ["Arial, Helvetica, sans-serif", [], "Arial"],
    ["Noto", ["Noto"], "Noto"],
    [" 'Fancy Font' , serif", [], "Fancy Font"],
  ])("the button for %j shows its label", (value, installed, label) => {
    expect(fontButtonLabel(value, fontPickerGroups(value, sansChoices, installed))).toBe(label);
  });
});

describe("colour input value", () => {
  it.each([
    ["#1B3A5C", "#1b3a5c"],
    ["#abc", "#aabbcc"],
    ["#11223344", "#112233"],
    [" #FFF ", "#ffffff"],
    ["rgb(1, 2, 3)", "#000000"],
  ])("%s shows as %s", (color, shown) => {
    expect(colorInputValue(color)).toBe(shown);
  });
});
