import { createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const shell = vi.hoisted(() => ({ invoke: vi.fn(async (_name: string, _args?: unknown): Promise<unknown> => null) }));
vi.mock("../shell", () => shell);

import { builtInThemes } from "../themes";
import { installedIds } from "./themeState";
import { MissingThemePrompt, ThemeLibraryModal } from "./ThemeLibrary";
import { actUntil } from "../testing/waitFor";
import { button, cleanup, click, render } from "./toolbar/testing/render";
import { downloadVerifiedTheme, loadCatalogue, readThemeIndex, sortEntries, themeFileUrl, type Fetch } from "./themeLibrary";

const oceanYaml = "name: Ocean\ncolors:\n  primary: \"#003355\"\n";
const digest = (text: string) => createHash("sha256").update(text).digest("hex");

function entry(id: string, extra: Record<string, unknown> = {}) {
  return { id, name: id[0].toUpperCase() + id.slice(1), sha256: digest(oceanYaml), colors: { primary: "#003355" }, ...extra };
}

/** A fetch over a table of addresses; anything else is a 404. */
function fakeFetch(routes: Record<string, string | (() => Promise<Response>)>): Fetch & { calls: string[] } {
  const calls: string[] = [];
  const f = (async (url: string) => {
    calls.push(url);
    const key = Object.keys(routes).find((k) => url.startsWith(k));
    if (key === undefined) return new Response("missing", { status: 404 });
    const route = routes[key];
    return typeof route === "string" ? new Response(route) : route();
  }) as Fetch & { calls: string[] };
  f.calls = calls;
  return f;
}

const index = "https://raw.githubusercontent.com/wexa-app/themes/main/themes.json";
const file = (id: string) => `https://themes.wexa.dev/themes/${id}.yaml`;


beforeEach(() => shell.invoke.mockClear());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the catalogue", () => {
  it("keeps only text as text and CSS colours as colours", () => {
    const entries = readThemeIndex(
      JSON.stringify([
        { id: "a", name: "<img src=x onerror=alert(1)>", colors: { primary: "url(javascript:alert(1))", accent: "#fff" } },
        { name: "no id" },
        "text",
        { id: "b", colors: null },
      ]),
    );
    expect(entries).toEqual([
      { id: "a", name: "<img src=x onerror=alert(1)>", colors: { accent: "#fff" } },
      { id: "b", name: "b", colors: {} },
    ]);
    expect(readThemeIndex("{}")).toBeNull();
    expect(readThemeIndex("not json")).toBeNull();
  });

  it("is given up after ten seconds", async () => {
    vi.useFakeTimers();
    const hanging: Fetch = (_url, init) =>
      new Promise((_, reject) => init?.signal?.addEventListener("abort", () => reject(new Error("aborted"))));
    const loading = loadCatalogue(hanging);
    await vi.advanceTimersByTimeAsync(9_999);
    let settled = false;
    void loading.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await loading).toBeNull();
  });

  it("file addresses carry the version only for the dialog", () => {
    expect(themeFileUrl("ocean", "0123456789abcdef0123")).toBe(file("ocean") + "?v=0123456789abcdef");
    expect(themeFileUrl("ocean")).toBe(file("ocean"));
  });

  const texts = { missingHash: "hash", downloadFailed: "download", integrityFailed: "integrity" };

  it.each([
    ["lower-case digest", digest(oceanYaml), oceanYaml],
    ["byte-order mark dropped", digest("\ufeff" + oceanYaml), "\ufeff" + oceanYaml],
  ])("installs with a %s", async (_, sha, body) => {
    const text = await downloadVerifiedTheme(fakeFetch({ [file("ocean")]: body }), file("ocean"), sha, texts);
    expect(text).toBe(oceanYaml);
  });

  it.each([
    ["in upper case", digest(oceanYaml).toUpperCase()],
    ["with white space around it", ` ${digest(oceanYaml)}\n`],
  ])("refuses a digest written %s: only the exact lower-case form names the file", async (_, sha) => {
    await expect(downloadVerifiedTheme(fakeFetch({ [file("ocean")]: oceanYaml }), file("ocean"), sha, texts)).rejects.toThrow(
      "integrity",
    );
  });

  it.each([["auto"], ["de"], ["sl"], ["not a tag!"], [undefined]])("sorts by name with the locale setting %s", (locale) => {
    const sorted = sortEntries([entry("zeta"), entry("alpha"), entry("mid")], locale);
    expect(sorted.map((e) => e.id)).toEqual(["alpha", "mid", "zeta"]);
  });
});

describe("the theme library dialog", () => {
  it("shows the error line when the catalogue fails, and Retry loads it again", async () => {
    let attempt = 0;
    const fetcher = fakeFetch({
      [index]: async () => (++attempt === 1 ? new Response("down", { status: 503 }) : new Response(JSON.stringify([entry("ocean")]))),
    });
    render(<ThemeLibraryModal installedIds={[]} onThemesChanged={() => {}} onClose={() => {}} fetcher={fetcher} />);
    await actUntil(() => expect(document.body.textContent).toContain("Could not reach themes.wexa.dev"));
    click(button("Retry"));
    await actUntil(() => expect(document.body.textContent).toContain("Ocean"));
    expect(button("Install")).toBeTruthy();
  });

  it("opens on the catalogue with the default locale auto", async () => {
    const fetcher = fakeFetch({ [index]: JSON.stringify([entry("ocean"), entry("amber")]) });
    render(<ThemeLibraryModal installedIds={[]} onThemesChanged={() => {}} onClose={() => {}} fetcher={fetcher} locale="auto" />);
    await actUntil(() => expect([...document.querySelectorAll(".theme-library-name")].map((n) => n.textContent)).toEqual(["Amber", "Ocean"]));
    expect(document.body.textContent).not.toContain("Loading…");
  });

  it("a catalogue whose body cannot be read ends in the error line, not in Loading…", async () => {
    const broken = () => Promise.resolve({ ok: true, text: () => Promise.reject(new TypeError("body stream")) } as unknown as Response);
    render(<ThemeLibraryModal installedIds={[]} onThemesChanged={() => {}} onClose={() => {}} fetcher={fakeFetch({ [index]: broken })} locale="auto" />);
    await actUntil(() => expect(button("Retry")).toBeTruthy());
    expect(document.body.textContent).not.toContain("Loading…");
  });

  it("installs a verified theme and lists it as installed once the themes reload", async () => {
    const fetcher = fakeFetch({ [index]: JSON.stringify([entry("ocean"), entry("amber")]), [file("ocean")]: oceanYaml });
    const onThemesChanged = vi.fn();
    const { rerender } = render(
      <ThemeLibraryModal installedIds={[]} onThemesChanged={onThemesChanged} onClose={() => {}} fetcher={fetcher} />,
    );
    const names = () => [...document.querySelectorAll(".theme-library-name")].map((n) => n.textContent);
    await actUntil(() => expect(names()).toEqual(["Amber", "Ocean"]));
    click(document.querySelectorAll(".theme-library-item")[1].querySelector("button")!);
    await actUntil(() => expect(onThemesChanged).toHaveBeenCalledTimes(1));
    expect(shell.invoke).toHaveBeenCalledWith("save_theme", { id: "ocean", yaml: oceanYaml });
    expect(fetcher.calls).toContain(themeFileUrl("ocean", digest(oceanYaml)));
    rerender(<ThemeLibraryModal installedIds={["ocean"]} onThemesChanged={onThemesChanged} onClose={() => {}} fetcher={fetcher} />);
    expect(button("Remove")).toBeTruthy();
  });

  it.each([
    ["a tampered file", { [file("ocean")]: oceanYaml + "# changed\n" }, entry("ocean"), "Integrity check failed — file may have been tampered with"],
    ["no digest", { [file("ocean")]: oceanYaml }, entry("ocean", { sha256: undefined }), "Cannot install: theme is missing its integrity hash"],
    ["a failed download", {}, entry("ocean"), "Download failed"],
  ])("never saves %s and says why on the row", async (_, files, indexEntry, message) => {
    const fetcher = fakeFetch({ [index]: JSON.stringify([indexEntry]), ...files });
    render(<ThemeLibraryModal installedIds={[]} onThemesChanged={() => {}} onClose={() => {}} fetcher={fetcher} />);
    await actUntil(() => void button("Install"));
    click(button("Install"));
    await actUntil(() => expect(document.querySelector(".theme-library-error")?.textContent).toBe(message));
    expect(shell.invoke).not.toHaveBeenCalled();
    expect(document.querySelector(".theme-library-item")?.getAttribute("data-state")).toBe("error");
  });

  it("a save the native side refuses reads Install failed", async () => {
    shell.invoke.mockRejectedValueOnce("disk full");
    const fetcher = fakeFetch({ [index]: JSON.stringify([entry("ocean")]), [file("ocean")]: oceanYaml });
    render(<ThemeLibraryModal installedIds={[]} onThemesChanged={() => {}} onClose={() => {}} fetcher={fetcher} />);
    await actUntil(() => void button("Install"));
    click(button("Install"));
    await actUntil(() => expect(document.querySelector(".theme-library-error")?.textContent).toBe("Install failed"));
  });

  it("a theme named like a built-in is never shown as installed, and remote names stay text", async () => {
    const ids = installedIds([...builtInThemes, { ...builtInThemes[0], id: "light" }, { ...builtInThemes[0], id: "ocean" }]);
    expect(ids).toEqual(["ocean"]);
    const fetcher = fakeFetch({ [index]: JSON.stringify([entry("light", { name: "<b>Light</b>" })]) });
    render(<ThemeLibraryModal installedIds={ids} onThemesChanged={() => {}} onClose={() => {}} fetcher={fetcher} />);
    await actUntil(() => expect(button("Install")).toBeTruthy());
    expect(document.querySelector(".theme-library-name")?.textContent).toBe("<b>Light</b>");
    expect(document.querySelector(".theme-library-name b")).toBeNull();
  });
});

describe("the missing-theme prompt", () => {
  const message = () => document.querySelector(".missing-theme-message")?.textContent;

  it("shows the id while checking, the name once found, and installs it", async () => {
    let answer!: (r: Response) => void;
    const fetcher = fakeFetch({
      [index]: () => new Promise<Response>((r) => (answer = r)),
      [file("ocean")]: oceanYaml,
    });
    const onInstalled = vi.fn();
    render(<MissingThemePrompt themeId="ocean" onInstalled={onInstalled} onDismiss={() => {}} fetcher={fetcher} />);
    await actUntil(() => expect(fetcher.calls).toContain(index));
    expect(message()).toBe("Checking for theme ocean…");
    answer(new Response(JSON.stringify([entry("ocean", { name: "Deep Ocean" })])));
    await actUntil(() => expect(message()).toBe("This file uses theme Deep Ocean which isn't installed."));
    click(button("Install"));
    await actUntil(() => expect(onInstalled).toHaveBeenCalledWith("ocean"));
    expect(fetcher.calls).toContain(file("ocean"));
    expect(shell.invoke).toHaveBeenCalledWith("save_theme", { id: "ocean", yaml: oceanYaml });
  });

  it("a theme the library lacks offers only Dismiss", async () => {
    const onDismiss = vi.fn();
    render(<MissingThemePrompt themeId="gone" onInstalled={() => {}} onDismiss={onDismiss} fetcher={fakeFetch({ [index]: "[]" })} />);
    await actUntil(() => expect(message()).toBe("This file uses theme gone which isn't in the Theme Library."));
    expect(document.querySelectorAll(".missing-theme-prompt button")).toHaveLength(1);
    click(document.querySelector('[title="Dismiss"]')!);
    expect(onDismiss).toHaveBeenCalled();
  });

  it("a tampered file is refused and the button offers a retry", async () => {
    const fetcher = fakeFetch({ [index]: JSON.stringify([entry("ocean")]), [file("ocean")]: "evil: true\n" });
    render(<MissingThemePrompt themeId="ocean" onInstalled={() => {}} onDismiss={() => {}} fetcher={fetcher} />);
    await actUntil(() => expect(message()).toBe("This file uses theme Ocean which isn't installed."));
    click(button("Install"));
    await actUntil(() => expect(message()).toBe("This file uses theme Ocean which isn't installed: Integrity check failed"));
    expect(shell.invoke).not.toHaveBeenCalled();
    expect(button("Retry").disabled).toBe(false);
  });
});
