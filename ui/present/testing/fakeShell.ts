// A stand-in for ui/shell in the presentation tests: monitors on request,
// windows by label, every event, command and window call recorded.
import type { Monitor, ShellEvent, WindowOptions } from "../../shell";

type Handler = (e: ShellEvent) => void;

export interface Sent {
  kind: "emit" | "emitTo" | "invoke" | "window";
  target: string;
  name: string;
  payload: unknown;
}

export const fake = {
  monitors: [] as Monitor[],
  current: null as Monitor | null,
  monitorsFail: false,
  /** Held, the monitor answer waits until it settles. */
  monitorsHeld: null as Promise<void> | null,
  /** Held, the window's full-screen change and the window creation wait until they settle. */
  fullscreenHeld: null as Promise<void> | null,
  createHeld: null as Promise<void> | null,
  createFails: false,
  /** Sends to a window fail, as when the audience window has gone. */
  emitToFails: false,
  /** Called with each event as it is sent, before the send settles. */
  onSend: null as ((name: string) => void) | null,
  /** What `invoke` answers per command; null for the rest. */
  answers: new Map<string, unknown>(),
  windows: new Set<string>(["main"]),
  created: [] as { label: string; options: WindowOptions }[],
  sent: [] as Sent[],
  listeners: new Map<string, Set<Handler>>(),

  reset() {
    this.monitors = [];
    this.current = null;
    this.monitorsFail = false;
    this.monitorsHeld = null;
    this.fullscreenHeld = null;
    this.createHeld = null;
    this.createFails = false;
    this.emitToFails = false;
    this.onSend = null;
    this.answers = new Map();
    this.windows = new Set(["main"]);
    this.created = [];
    this.sent = [];
    this.listeners.clear();
  },
  deliver(event: string, payload: unknown = null) {
    for (const h of [...(this.listeners.get(event) ?? [])]) h({ event, payload });
  },
  listening(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  },
  /** The window goes away as the shell reports it: a broadcast to every window. */
  destroy(label: string) {
    if (!this.windows.delete(label)) return;
    this.deliver("window:destroyed", { label });
  },
  of(kind: Sent["kind"], name?: string): Sent[] {
    return this.sent.filter((s) => s.kind === kind && (name === undefined || s.name === name));
  },
};

export function listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): () => void {
  let set = fake.listeners.get(event);
  if (!set) fake.listeners.set(event, (set = new Set()));
  const h = handler as Handler;
  set.add(h);
  return () => set!.delete(h);
}

export async function emit(event: string, payload: unknown = null): Promise<void> {
  fake.sent.push({ kind: "emit", target: "", name: event, payload });
  fake.onSend?.(event);
}

export async function emitTo(target: string, event: string, payload: unknown = null): Promise<void> {
  fake.sent.push({ kind: "emitTo", target, name: event, payload });
  fake.onSend?.(event);
  if (fake.emitToFails) throw `window not found: ${target}`;
}

export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  fake.sent.push({ kind: "invoke", target: "", name, payload: args });
  return (fake.answers.get(name) ?? null) as T;
}

class FakeWindow {
  constructor(readonly label: string) {}
  private record(name: string, payload: unknown = null) {
    fake.sent.push({ kind: "window", target: this.label, name, payload });
  }
  async close() {
    this.record("close");
    fake.destroy(this.label);
  }
  async setFullscreen(on: boolean) {
    this.record("setFullscreen", on);
    if (fake.fullscreenHeld) await fake.fullscreenHeld;
  }
  async setFocus() {
    this.record("setFocus");
  }
  async currentMonitor() {
    if (fake.monitorsFail) throw "no monitor information";
    return fake.current;
  }
}

export function currentWindow() {
  return new FakeWindow(window.location.hash === "#audience" ? "audience" : "main");
}

export async function getWindow(label: string) {
  return fake.windows.has(label) ? new FakeWindow(label) : null;
}

export async function createWindow(label: string, options: WindowOptions) {
  fake.created.push({ label, options });
  if (fake.createHeld) await fake.createHeld;
  if (fake.createFails) throw "window could not be created";
  fake.windows.add(label);
  return new FakeWindow(label);
}

export async function availableMonitors(): Promise<Monitor[]> {
  if (fake.monitorsHeld) await fake.monitorsHeld;
  if (fake.monitorsFail) throw "no monitor information";
  return fake.monitors;
}

export async function openUrl(): Promise<void> {}

export function convertFileSrc(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}
