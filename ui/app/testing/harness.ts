import { defaultSettings, type Settings } from "../../settings";
import { createAppController, type AppController } from "../controller";
import type { MarpHooks } from "../document";

/** A controller over the fake shell, with settings the test may change in place. */
export function makeApp(overrides: Partial<Settings> = {}, marp?: MarpHooks): { app: AppController; settings: Settings } {
  const settings: Settings = { ...defaultSettings(), ...overrides };
  const app = createAppController({
    settings: () => settings,
    media: { imageMimeType: (p) => (p.endsWith(".svg") ? "image/svg+xml" : "image/png") },
    marp,
  });
  return { app, settings };
}

/** Lets every queued promise callback run. */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}
