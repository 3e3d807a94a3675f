import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { invoke, startEarly } from "./index";

type Sent = { kind: string; name: string; args: unknown; early?: boolean };

let sent: Sent[];
let answers: Record<string, () => Promise<unknown>>;

beforeEach(() => {
  sent = [];
  answers = {};
  window.webkit = {
    messageHandlers: {
      wexa: {
        postMessage(message: string) {
          const m = JSON.parse(message) as Sent;
          sent.push(m);
          const answer = answers[m.name];
          return answer ? answer() : Promise.resolve(`${m.name} #${sent.length}`);
        },
      },
    },
  };
});

afterEach(() => {
  delete window.webkit;
});

describe("commands started early", () => {
  it("hands the early answer to the first call only; later calls ask again", async () => {
    startEarly(["take_pending_open"]);
    expect(sent).toEqual([{ kind: "cmd", name: "take_pending_open", args: {}, raw: false, early: true }]);
    expect(await invoke("take_pending_open")).toBe("take_pending_open #1");
    expect(await invoke("take_pending_open")).toBe("take_pending_open #2");
    expect(sent[1]).toEqual({ kind: "cmd", name: "take_pending_open", args: {}, raw: false });
  });

  it("answers what it started, for a look that leaves the answer to the first call", async () => {
    const early = startEarly(["take_pending_open"]);
    expect(await early.get("take_pending_open")).toBe("take_pending_open #1");
    expect(await invoke("take_pending_open")).toBe("take_pending_open #1");
    expect(sent).toHaveLength(1);
  });

  it("starts each command once, and a call with arguments never takes the early answer", async () => {
    startEarly(["load_keybindings", "load_keybindings"]);
    startEarly(["load_keybindings"]);
    expect(sent).toHaveLength(1);
    expect(await invoke("load_keybindings", { path: "x" })).toBe("load_keybindings #2");
    expect(await invoke("load_keybindings")).toBe("load_keybindings #1");
  });

  it("rejects the first call with the command's own error text", async () => {
    answers.load_custom_themes = () => Promise.reject(new Error("Failed to read themes"));
    startEarly(["load_custom_themes"]);
    await expect(invoke("load_custom_themes")).rejects.toBe("Failed to read themes");
  });

  it("leaves no unhandled rejection when nothing asks for a failed answer", async () => {
    const unhandled: unknown[] = [];
    const onUnhandled = (reason: unknown) => unhandled.push(reason);
    process.on("unhandledRejection", onUnhandled);
    try {
      answers.never_asked = () => Promise.reject(new Error("gone"));
      startEarly(["never_asked"]);
      // Unhandled rejections are reported after the microtasks and a macrotask.
      await new Promise((resolve) => setTimeout(resolve, 0));
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(unhandled).toEqual([]);
    } finally {
      process.off("unhandledRejection", onUnhandled);
    }
  });

  it("fails the call, not the page's start, without a bridge", async () => {
    delete window.webkit;
    expect(() => startEarly(["no_bridge"])).not.toThrow();
    await expect(invoke("no_bridge")).rejects.toBe("the native bridge is not available");
  });
});
