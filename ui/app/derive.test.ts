import { describe, expect, it } from "vitest";
import { parseDeck } from "../deck";
import { plainTextNotice } from "./derive";

describe("plainTextNotice", () => {
  // [deck text, notice]
  const cases: [string, string | null][] = [
    ["# One\n\n---\n\n## Two", null],
    [`# One\n\n---\n\n${"> ".repeat(500)}x`, "Slide 2 is shown as plain text: its quotes, lists, emphasis or brackets nest too deeply."],
    [`${"x".repeat(200_000)}\n\n---\n\n${"- ".repeat(500)}x`, "Slide 1 is shown as plain text: one of its lines is too long."],
  ];
  it.each(cases)("%#", (text, notice) => {
    expect(plainTextNotice(parseDeck(text).slides)).toBe(notice);
  });
});
