// A stand-in for ui/shell in the lifecycle tests: files in a map, dialogs
// answered from queues, every command call recorded, failures on request.

type Args = Record<string, unknown>;

interface Deferred {
  promise: Promise<void>;
  release(): void;
}

function deferred(): Deferred {
  let release = () => {};
  const promise = new Promise<void>((r) => (release = r));
  return { promise, release };
}

export const fake = {
  files: new Map<string, string>(),
  calls: [] as { name: string; args: Args }[],
  /** Command name to the error text it rejects with. */
  failures: new Map<string, string>(),
  // An answer still to come stands for a dialog the user has not closed yet.
  openAnswers: [] as (string | null | Promise<string | null>)[],
  saveAnswers: [] as (string | null)[],
  dialogOptions: [] as { kind: "open" | "save"; options: unknown }[],
  pendingOpen: [] as string[],
  userThemes: [] as [string, string][],
  // Theme files the listing left out, with why.
  themesLeftOut: [] as [string, string][],
  watched: null as string | null,
  titles: [] as string[],
  /** When set, write_file waits for it before it writes. */
  writeGate: null as Deferred | null,
  /** Paths whose read_file waits for its gate. */
  readGates: new Map<string, Deferred>(),
  listeners: new Map<string, Set<(e: { event: string; payload: unknown }) => void>>(),

  reset() {
    this.files.clear();
    this.calls = [];
    this.failures.clear();
    this.openAnswers = [];
    this.saveAnswers = [];
    this.dialogOptions = [];
    this.pendingOpen = [];
    this.userThemes = [];
    this.themesLeftOut = [];
    this.watched = null;
    this.titles = [];
    this.writeGate = null;
    this.readGates.clear();
    this.listeners.clear();
  },
  /** Holds the reads of `path` until the answer's release. */
  holdReads(path: string): Deferred {
    const gate = deferred();
    this.readGates.set(path, gate);
    return gate;
  },
  holdWrites(): Deferred {
    this.writeGate = deferred();
    return this.writeGate;
  },
  emit(event: string) {
    for (const h of [...(this.listeners.get(event) ?? [])]) h({ event, payload: null });
  },
  names(): string[] {
    return this.calls.map((c) => c.name);
  },
};

export async function invoke<T = unknown>(name: string, args: Args = {}): Promise<T> {
  fake.calls.push({ name, args });
  await Promise.resolve();
  const failure = fake.failures.get(name);
  if (failure !== undefined) throw failure;
  const path = args.path as string;
  switch (name) {
    case "read_file":
      await fake.readGates.get(path)?.promise;
      if (!fake.files.has(path)) throw "Failed to read file: No such file or directory (os error 2)";
      return fake.files.get(path) as T;
    case "write_file":
      if (fake.writeGate) await fake.writeGate.promise;
      fake.files.set(path, args.content as string);
      return null as T;
    case "rename_file": {
      const from = args.oldPath as string;
      const to = args.newPath as string;
      if (fake.files.has(to)) throw "A file with that name already exists";
      fake.files.set(to, fake.files.get(from) ?? "");
      fake.files.delete(from);
      return null as T;
    }
    case "start_watching":
      fake.watched = path;
      return null as T;
    case "stop_watching":
      fake.watched = null;
      return null as T;
    case "take_pending_open":
      return fake.pendingOpen.splice(0) as T;
    case "load_custom_themes":
      return ["/config/themes", fake.userThemes, fake.userThemes.map(([id]) => `${id}.yaml`), fake.themesLeftOut] as T;
    case "read_file_b64":
      if (!fake.files.has(path)) throw "Failed to read file: No such file or directory (os error 2)";
      return btoa(fake.files.get(path)!) as T;
    default:
      return null as T;
  }
}

export function listen(event: string, handler: (e: { event: string; payload: unknown }) => void): () => void {
  let set = fake.listeners.get(event);
  if (!set) fake.listeners.set(event, (set = new Set()));
  set.add(handler);
  return () => set!.delete(handler);
}

export async function openFileDialog(options: unknown): Promise<string | null> {
  fake.dialogOptions.push({ kind: "open", options });
  return (await fake.openAnswers.shift()) ?? null;
}

export async function saveFileDialog(options: unknown): Promise<string | null> {
  fake.dialogOptions.push({ kind: "save", options });
  return fake.saveAnswers.shift() ?? null;
}

export function currentWindow() {
  return {
    setTitle: async (title: string) => {
      fake.titles.push(title);
    },
  };
}

export function convertFileSrc(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}
