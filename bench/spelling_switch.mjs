// Memory of switching the spelling language: the settings dialog's list is
// set to one language after another (ten switches over five languages, so
// each comes back), waiting each time until its dictionary is in use, and
// the resident memory of the program's web processes is read after each
// switch. Only the language in use should stay built, so the figure should
// level off instead of growing with every language ever chosen.
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/spelling_switch.mjs [--switches=10]
import { writeFileSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { makeHome, startWexa, waitFor } from "../tests/e2e/harness.mjs";
import { mb, numberArg, programProcesses, statusKb } from "./common.mjs";

const switches = numberArg("switches", 10);
const languages = ["Deutsch", "Français", "Hrvatski", "Slovenščina", "English (US)"];

const home = makeHome();
const deck = path.join(home.HOME, "spelling.md");
writeFileSync(deck, "# Spelling\n\nWrold Hauss maisonn kućaa hišaa houze\n");
const s = await startWexa({ home, args: [deck], env: { LANGUAGE: "en_US", LANG: "C.UTF-8" } });
try {
  await s.ready();
  const d = s.driver;
  const loading = () =>
    d.executeScript("return [...document.querySelectorAll('.status-bar-field')].some((f) => f.textContent.startsWith('Loading dictionary'))");
  const marks = () => d.executeScript("return document.querySelectorAll('.cm-spell-error').length");
  const webKb = () => programProcesses(s.driverProcess.pid).web.reduce((n, p) => n + statusKb(p, "VmRSS"), 0);
  await waitFor(async () => !(await loading()) && (await marks()) > 0, 120000, "the first dictionary in use");
  const start = webKb();
  console.log(`start (English (US)): web processes ${mb(start)}`);
  await d.findElement(By.css('button[title="Settings"]')).click();
  await waitFor(() => d.executeScript("return !!document.querySelector('.settings-dialog')"), 10000, "the settings dialog");
  let peak = start;
  for (let k = 0; k < switches; k++) {
    const label = languages[k % languages.length];
    const began = Date.now();
    await d.findElement(By.css('select[aria-label="Dictionary language"]')).sendKeys(label);
    await waitFor(loading, 10000, `the ${label} load to start`);
    await waitFor(async () => !(await loading()), 120000, `the ${label} dictionary`);
    const kb = webKb();
    peak = Math.max(peak, kb);
    console.log(`switch ${k + 1} to ${label}: in use after ${((Date.now() - began) / 1000).toFixed(1)} s; web processes ${mb(kb)}`);
  }
  const end = webKb();
  console.log(`\nafter ${switches} switches: web processes ${mb(end)} (start ${mb(start)}, largest ${mb(peak)}, growth ${mb(end - start)})`);
} finally {
  await s.close();
}
