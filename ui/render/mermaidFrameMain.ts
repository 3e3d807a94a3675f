// The page of the hidden frame the exports draw their diagrams in: a copy of
// the diagram library of its own, whose drawings are laid out and measured
// in this small document rather than in the application's.
import mermaid from "mermaid";
import { mermaidConfig, removeScratch } from "./mermaid";
import type { FrameLibrary } from "./mermaidFrame";
import { applyStyles } from "./mirroredStyles";

mermaid.initialize({ ...mermaidConfig });

const library: FrameLibrary = {
  // A failed render leaves its scratch behind; as a view of its own, this
  // page is the only one that can take it out.
  render: (id, text) =>
    mermaid.render(id, text).then(
      ({ svg }) => ({ svg }),
      (error: unknown) => {
        removeScratch(id, document);
        throw error;
      },
    ),
  // Asked by the program when this page is the hidden view of its own.
  mirror: (styles) => applyStyles(document, styles).then(() => null),
};
(window as { wexaDiagrams?: FrameLibrary }).wexaDiagrams = library;
