import { afterEach, describe, expect, it, vi } from "vitest";
import { germanMessages } from "./messages/de";
import { slovenianMessages } from "./messages/sl";
import { createTranslator, type MessageTable, type TranslationValues } from "./translator";
import { translatorForLocale } from "./languages";

const en = createTranslator();
const de = createTranslator(germanMessages, "de");
const sl = createTranslator(slovenianMessages, "sl");
const translators = { en, de, sl };

describe("translate", () => {
  const cases: [keyof typeof translators, string, TranslationValues | undefined, string][] = [
    // own table, then English for what it lacks
    ["de", "common.cancel", undefined, "Abbrechen"],
    ["de", "editor.findNext", undefined, "Next"],
    ["sl", "preview.pollQrUnavailable", undefined, "QR code unavailable"],
    ["de", "app.untitledFilename", undefined, "unbenannt.md"],
    ["sl", "app.untitledFilename", undefined, "Neimenovano.md"],
    ["sl", "layout.wexaVersion", { version: "0.6.17" }, "wexa v0.6.17"],
    // placeholders
    ["en", "presentation.slideAnnounce", { current: 2, total: 9 }, "Slide 2 of 9"],
    ["en", "layout.wordCount", { words: 3 }, "{{count}} words"],
    ["en", "layout.wordCount", undefined, "{{count}} words"],
    ["en", "preview.openInBrowserTitle", { url: "{{url}}" }, "Open in browser: {{url}}"],
    ["en", "app.pdfExportFailed", { error: "disk full" }, "PDF export failed:\ndisk full"],
    // English plurals, zero form first
    ["en", "layout.estimatedMinutes", { count: 0 }, "Est. 0 min"],
    ["en", "layout.estimatedMinutes", { count: 1 }, "Est. 1 min"],
    ["en", "layout.estimatedMinutes", { count: 2 }, "Est. 2 mins"],
    ["en", "layout.estimatedMinutes", {}, "Est. {{count}} min"],
    ["en", "layout.estimatedMinutes", undefined, "Est. {{count}} min"],
    ["en", "layout.estimatedMinutes", { count: "3" }, "Est. 3 min"],
    ["en", "layout.externalImageBadge", { count: 0 }, "⚠ 0 external images"],
    // German plurals
    ["de", "layout.externalImageBadge", { count: 1 }, "⚠ 1 externes Bild"],
    ["de", "layout.externalImageBadge", { count: 2 }, "⚠ 2 externe Bilder"],
    ["de", "modals.importPptxSlidesImported", { count: 1 }, "1 Folie importiert"],
    ["de", "modals.importPptxSlidesImported", { count: 7 }, "7 Folien importiert"],
    // Slovenian: one, two, few, other by the language's rules
    ["sl", "layout.externalImageBadge", { count: 1 }, "⚠ 1 zunanja slika"],
    ["sl", "layout.externalImageBadge", { count: 2 }, "⚠ 2 zunanji sliki"],
    ["sl", "layout.externalImageBadge", { count: 3 }, "⚠ 3 zunanje slike"],
    ["sl", "layout.externalImageBadge", { count: 4 }, "⚠ 4 zunanje slike"],
    ["sl", "layout.externalImageBadge", { count: 5 }, "⚠ 5 zunanjih slik"],
    ["sl", "layout.externalImageBadge", { count: 101 }, "⚠ 101 zunanja slika"],
    ["sl", "layout.externalImageBadge", { count: 102 }, "⚠ 102 zunanji sliki"],
    // an entry without a `two` form falls to `other`
    ["sl", "modals.importPptxSlidesImported", { count: 1 }, "Uvožena je 1 prosojnica"],
    ["sl", "modals.importPptxSlidesImported", { count: 2 }, "Število uvoženih prosojnic: 2"],
    ["sl", "modals.importPptxSlidesImported", { count: 3 }, "Število uvoženih prosojnic: 3"],
    // missing keys and namespaces answer the key
    ["en", "common", undefined, "common"],
    ["de", "common", undefined, "common"],
    ["en", "app.nope", undefined, "app.nope"],
    ["en", "common.cancel.more", undefined, "common.cancel.more"],
    ["en", "common.constructor", undefined, "common.constructor"],
    ["sl", "nope", { count: 1 }, "nope"],
  ];
  it.each(cases)("%s %s %j", (lang, key, values, expected) => {
    expect(translators[lang](key, values)).toBe(expected);
  });
});

describe("plural fallbacks", () => {
  it("takes the English entry when a form and `other` are both missing", () => {
    const table: MessageTable = { layout: { externalImageBadge: { few: "nur wenige" } } };
    const t = createTranslator(table, "de");
    expect(t("layout.externalImageBadge", { count: 1 })).toBe("⚠ 1 external image");
  });

  it("answers the key when no entry anywhere has a form", () => {
    const t = createTranslator({ x: { y: { few: "few" } } }, "de");
    expect(t("x.y", { count: 1 })).toBe("x.y");
  });

  it("uses English rules for a code the platform refuses", () => {
    const t = createTranslator(slovenianMessages, "not a tag");
    expect(t("layout.externalImageBadge", { count: 2 })).toBe("⚠ 2 zunanjih slik");
  });
});

describe("translatorForLocale", () => {
  afterEach(() => vi.restoreAllMocks());
  const cases: [string, string | undefined, string][] = [
    ["auto", "sl-SI", "Prekliči"],
    ["auto", "fr-FR", "Cancel"],
    ["auto", "DE-AT", "Abbrechen"],
    ["auto", "", "Cancel"],
    ["de", "sl-SI", "Abbrechen"],
    ["fr", "de-DE", "Cancel"],
    ["en", "de-DE", "Cancel"],
    ["x y", "de-DE", "Cancel"],
  ];
  it.each(cases)("locale %s on system %s", (locale, system, expected) => {
    vi.spyOn(navigator, "language", "get").mockReturnValue(system as string);
    expect(translatorForLocale(locale)("common.cancel")).toBe(expected);
  });
});
