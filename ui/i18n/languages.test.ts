import { afterEach, describe, expect, it, vi } from "vitest";
import {
  detectUiLanguage,
  formatLocalDate,
  formatLocalNumber,
  messagesFor,
  resolveLocaleTag,
  uiLanguageOptions,
} from "./languages";
import { germanMessages } from "./messages/de";

afterEach(() => vi.restoreAllMocks());

const withSystemLanguage = (tag: string | undefined) =>
  vi.spyOn(navigator, "language", "get").mockReturnValue(tag as string);

describe("languages", () => {
  it.each([
    ["sl-SI", "sl"],
    ["de", "de"],
    ["en-GB", "en"],
    ["fr-FR", "en"],
    [undefined, "en"],
  ])("system %s reads %s", (tag, code) => {
    withSystemLanguage(tag);
    expect(detectUiLanguage()).toBe(code);
  });

  it("resolves auto to the system's full tag", () => {
    withSystemLanguage("de-AT");
    expect(resolveLocaleTag("auto")).toBe("de-AT");
    expect(resolveLocaleTag("sl")).toBe("sl");
    withSystemLanguage(undefined);
    expect(resolveLocaleTag("auto")).toBe("en-US");
  });

  it("offers auto then the three languages", () => {
    expect(uiLanguageOptions.map((o) => `${o.code} ${o.label}`)).toEqual([
      "auto System default", "en English", "de Deutsch", "sl Slovenščina",
    ]);
    expect(messagesFor("de")).toBe(germanMessages);
    expect(messagesFor("en")).toBeUndefined();
    expect(messagesFor("fr")).toBeUndefined();
  });
});

describe("formatLocalDate", () => {
  const date = new Date(2024, 2, 5, 12);
  it.each([
    ["en-GB", "05/03/2024"],
    ["en-US", "03/05/2024"],
    ["de", "05.03.2024"],
    ["not a tag", "2024-03-05"],
    ["", "2024-03-05"],
  ])("%s gives %s", (locale, expected) => {
    expect(formatLocalDate(locale, date)).toBe(expected);
  });

  it("formats auto with the system's tag", () => {
    withSystemLanguage("de-DE");
    expect(formatLocalDate("auto", date)).toBe("05.03.2024");
  });

  it("gives the UTC calendar date on fallback", () => {
    expect(formatLocalDate("x y", new Date(Date.UTC(2023, 11, 31, 23, 30)))).toBe("2023-12-31");
  });
});

describe("formatLocalNumber", () => {
  it.each([
    ["en", "12,345"],
    ["de", "12.345"],
    ["not a tag", "12,345"],
    ["", "12,345"],
  ])("%s gives %s", (locale, expected) => {
    expect(formatLocalNumber(locale, 12345)).toBe(expected);
  });
});
