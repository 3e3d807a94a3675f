import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { makeHome, screenshot, waitFor, withWexa } from "./harness.mjs";

const T = { timeout: 240000 };
const text = (d) => d.executeScript("return document.querySelector('.cm-content').textContent");

test("a misspelled word is underlined, its suggestion replaces it, and a pie chart goes in from the menu", T, async () => {
  const home = makeHome();
  const deck = path.join(home.HOME, "deck.md");
  writeFileSync(deck, "# Spelling\n\nThe first line\n");
  await withWexa("spelling-menu", { home, args: [deck], env: { LANGUAGE: "en_US", LANG: "C.UTF-8" } }, async (s) => {
    await s.ready();
    const d = s.driver;
    const endOfText = async () => {
      const lines = await d.findElements(By.css(".cm-line"));
      await lines[lines.length - 1].click();
      await d.actions().sendKeys(Key.END).perform();
    };
    await waitFor(async () => (await text(d)).includes("The first line"), 15000, "the deck in the editor");
    await endOfText();
    await d.actions().sendKeys("Anothr line").perform();

    // The dictionary loads in a worker; the mark follows the pause after typing.
    await waitFor(
      () => d.executeScript("return [...document.querySelectorAll('.cm-spell-error')].some((e) => e.textContent === 'Anothr')"),
      60000,
      "the underline under the misspelled word",
    );
    const marked = await d.executeScript("return [...document.querySelectorAll('.cm-spell-error')].map((e) => e.textContent)");
    assert.deepEqual(marked, ["Anothr"], "only the misspelled word is marked");
    const mark = await d.findElement(By.css(".cm-spell-error"));
    await d.actions().contextClick(mark).perform();
    await waitFor(() => d.executeScript("return !!document.querySelector('.context-menu')"), 15000, "the context menu");
    assert.equal(await d.executeScript("return document.querySelector('.context-menu-header')?.textContent"), '"Anothr"');
    if (process.env.WEXA_SHOTS) await screenshot(s, path.join(process.env.WEXA_SHOTS, "spelling-menu.png"));
    // The menu opens at once; the suggestions fill in when the worker has them.
    const another = "//div[contains(@class,'context-menu-row')][normalize-space()='Another']";
    await waitFor(async () => (await d.findElements(By.xpath(another))).length === 1, 60000, "the suggestion in the menu");
    await d.findElement(By.xpath(another)).click();
    await waitFor(async () => (await text(d)).includes("Another line"), 10000, "the suggestion in the text");
    assert.equal(await d.executeScript("return !!document.querySelector('.context-menu')"), false, "the menu closed");
    await waitFor(() => d.executeScript("return document.querySelectorAll('.cm-spell-error').length === 0"), 15000, "the mark gone");

    // A pie chart at the end of the text, from the Charts submenu.
    await endOfText();
    await d.actions().sendKeys(Key.ENTER).perform();
    const lines = await d.findElements(By.css(".cm-line"));
    await d.actions().contextClick(lines[lines.length - 1]).perform();
    await waitFor(() => d.executeScript("return !!document.querySelector('.context-menu')"), 15000, "the context menu again");
    const charts = await d.findElement(By.xpath("//div[contains(@class,'context-menu-row')][span[normalize-space()='Charts']]"));
    await d.actions().move({ origin: charts }).perform();
    await waitFor(() => d.executeScript("return document.querySelectorAll('.context-menu').length === 2"), 10000, "the Charts submenu");
    await d.findElement(By.xpath("//div[contains(@class,'context-menu-row')][normalize-space()='Pie Chart']")).click();
    await waitFor(async () => (await text(d)).includes("pie title Distribution"), 10000, "the chart's text");
    await waitFor(
      () => d.executeScript("return !!document.querySelector('.slide-thumb .sl-mermaid svg')"),
      60000,
      "the diagram in the thumbnail",
    );
    // The cursor sits at the chart's title, ready to overwrite it.
    await d.actions().sendKeys("votes ").perform();
    await waitFor(async () => (await text(d)).includes("pie title votes Distribution"), 10000, "typing at the title");
    if (process.env.WEXA_SHOTS) await screenshot(s, path.join(process.env.WEXA_SHOTS, "pie-chart.png"));
  });
});
