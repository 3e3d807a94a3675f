// The spelling worker: builds one dictionary off the page's main thread (a
// large one takes seconds) and answers checks and suggestions for it.
import { buildSpellEngine, type SpellAnswer, type SpellEngine, type SpellRequest } from "./spellEngine";

let engine: SpellEngine | null = null;
const utf8 = new TextDecoder("utf-8");

function answer(msg: SpellAnswer): void {
  (self as unknown as Worker).postMessage(msg);
}

self.onmessage = (e: MessageEvent<SpellRequest>) => {
  const req = e.data;
  try {
    if (req.kind === "build") {
      engine = buildSpellEngine(req.code, utf8.decode(req.aff), utf8.decode(req.dic));
      answer({ id: req.id, ok: true, result: null });
    } else if (!engine) {
      answer({ id: req.id, ok: false, error: "no dictionary" });
    } else if (req.kind === "check") {
      answer({ id: req.id, ok: true, result: engine.check(req.words) });
    } else {
      answer({ id: req.id, ok: true, result: engine.suggest(req.word) });
    }
  } catch (err) {
    answer({ id: req.id, ok: false, error: err instanceof Error ? err.message : String(err) });
  }
};
