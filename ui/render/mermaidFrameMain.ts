// The page of the hidden frame the exports draw their diagrams in: a copy of
// the diagram library of its own, whose drawings are laid out and measured
// in this small document rather than in the application's.
import mermaid from "mermaid";
import { mermaidConfig } from "./mermaid";
import type { FrameLibrary } from "./mermaidFrame";

mermaid.initialize({ ...mermaidConfig });

const library: FrameLibrary = {
  render: (id, text) => mermaid.render(id, text).then(({ svg }) => ({ svg })),
};
(window as { wexaDiagrams?: FrameLibrary }).wexaDiagrams = library;
