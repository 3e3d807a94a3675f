import { createContext } from "react";

/** What every view inside one slide shares; the slide frame provides it. */
export interface SlideRenderContextValue {
  isThumbnail: boolean;
  hideOverflowBadge: boolean;
  textColor: string;
  /** Diagram theme directive put in front of every diagram source. */
  mermaidInit: string;
  tocNumbered: boolean;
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
