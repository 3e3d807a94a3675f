import { createContext } from "react";

/** What every view inside one slide shares; the slide frame provides it. */
export interface SlideRenderContextValue {
  isThumbnail: boolean;
  hideOverflowBadge: boolean;
  textColor: string;
  /** Diagram theme directive put in front of every diagram source. */
  mermaidInit: string;
  tocNumbered: boolean;
  /**
   * A diagram the page has drawn already under the same directive is taken
   * from the diagram cache rather than drawn again (the exports' slides).
   */
  diagramsFromCache?: boolean;
  onDiagramReady?: () => void;
  onNavigateTo?: (slideIndex: number) => void;
}

export const defaultSlideRenderContext: SlideRenderContextValue = Object.freeze({
  isThumbnail: false,
  hideOverflowBadge: false,
  textColor: "#1a1a1a",
  mermaidInit: "",
  tocNumbered: true,
});

export const SlideRenderContext = createContext<SlideRenderContextValue>(defaultSlideRenderContext);
