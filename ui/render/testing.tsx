// Mounting helpers for the renderer's tests: a slide view in a plain page.
import { act, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { defaultSlideRenderContext, parseSlide, SlideRenderContext, type SlideRenderContextValue } from "../deck";
import { LayoutView } from "./layouts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  host: HTMLElement;
  rerender(node: ReactNode, ctx?: Partial<SlideRenderContextValue>): void;
  unmount(): void;
}

export function mount(node: ReactNode, ctx: Partial<SlideRenderContextValue> = {}): Mounted {
  const host = document.createElement("div");
  host.className = "slide-frame";
  document.body.append(host);
  const root = createRoot(host);
  const draw = (n: ReactNode, c: Partial<SlideRenderContextValue>) =>
    act(() => {
      root.render(
        <SlideRenderContext.Provider value={{ ...defaultSlideRenderContext, ...c }}>{n}</SlideRenderContext.Provider>,
      );
    });
  draw(node, ctx);
  return {
    host,
    rerender: (n, c = ctx) => draw(n, c),
    unmount: () => {
      act(() => root.unmount());
      host.remove();
    },
  };
}

/** Draws the slide written as Markdown with its layout view. */
export function mountSlide(markdown: string, ctx: Partial<SlideRenderContextValue> = {}): Mounted {
  return mount(<LayoutView slide={parseSlide(markdown, 0)} />, ctx);
}
