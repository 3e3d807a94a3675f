import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { makeHome, screenshot, waitFor, withWexa } from "./harness.mjs";

const T = { timeout: 180000 };

test("the settings dialog from the toolbar changes the app theme and the language at once, and they are kept", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "deck.md");
  writeFileSync(deck, "# Settings\n");
  await withWexa("settings-dialog", { home, args: [deck] }, async (s) => {
    await s.ready();
    const d = s.driver;
    await d.findElement(By.css('button[title="Settings"]')).click();
    await waitFor(() => d.executeScript("return !!document.querySelector('.settings-dialog')"), 10000, "the dialog");
    assert.equal(await d.executeScript("return document.activeElement?.closest('.modal-card') !== null"), true, "focus in the dialog");

    await d.findElement(By.xpath("//button[contains(@class,'settings-choice') and normalize-space()='Light']")).click();
    await waitFor(() => d.executeScript("return document.documentElement.classList.contains('theme-light')"), 5000, "the light theme");
    await d.findElement(By.xpath("//button[contains(@class,'settings-choice') and normalize-space()='Dark']")).click();
    await waitFor(() => d.executeScript("return !document.documentElement.classList.contains('theme-light')"), 5000, "the dark theme");

    const language = await d.findElement(By.css('select[aria-label="Display language"]'));
    await language.sendKeys("Deutsch");
    await waitFor(
      () => d.executeScript("return document.querySelector('.settings-dialog .modal-title')?.textContent === 'Einstellungen'"),
      5000,
      "the dialog in German",
    );
    const toolbarFile = await d.executeScript("return document.querySelector('.btn-group-anchor > button')?.textContent");
    assert.equal(toolbarFile, "Datei", "the whole page changed language");

    if (process.env.WEXA_SHOTS) await screenshot(s, path.join(process.env.WEXA_SHOTS, "settings.png"));
    await d.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(() => d.executeScript("return !document.querySelector('.settings-dialog')"), 5000, "Escape closes it");
    const stored = await d.executeScript("return JSON.parse(localStorage.getItem('wexa:settings'))");
    assert.equal(stored.uiTheme, "dark");
    assert.equal(stored.locale, "de");
  });
});
