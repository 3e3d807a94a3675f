// The main window's body: slide strip, editor and inspector side by side,
// resizable, with their sizes remembered between runs.
import { useEffect, useMemo, useRef, type ReactNode } from "react";
import { Group, Panel, Separator, useDefaultLayout, usePanelRef } from "react-resizable-panels";
import { createPanelStorage, pageStorage, panelGroupId } from "./panelStorage";
import "./strip.css";

export interface MainPanelsProps {
  /** The slide strip (a `SlidesPanel`). */
  strip: ReactNode;
  /** The editor. */
  editor: ReactNode;
  /** The inspector; only drawn while `inspectorVisible`. */
  inspector?: ReactNode;
  inspectorVisible: boolean;
  focusMode: boolean;
  /** Where the sizes are kept; the page's local storage unless a test gives another. */
  storage?: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
}

export const panelSizes = {
  thumb: { defaultSize: "22%", minSize: "8%" },
  editor: { defaultSize: "64%", minSize: "20%" },
  inspector: { defaultSize: "14%", minSize: "8%" },
} as const;

export function MainPanels({ strip, editor, inspector, inspectorVisible, focusMode, storage }: MainPanelsProps) {
  const focusRef = useRef(focusMode);
  // Read by the storage at write time: it must already hold the new mode when
  // the collapse that focus mode starts below is committed.
  focusRef.current = focusMode;
  const backing = storage === undefined ? pageStorage() : storage;
  const layoutStorage = useMemo(() => createPanelStorage(backing, () => focusRef.current), [backing]);

  const panelIds = useMemo(
    () => (inspectorVisible ? ["thumb", "editor", "inspector"] : ["thumb", "editor"]),
    [inspectorVisible],
  );
  const { defaultLayout, onLayoutChanged } = useDefaultLayout({ id: panelGroupId, panelIds, storage: layoutStorage });

  const thumbRef = usePanelRef();
  const inspectorRef = usePanelRef();
  const shownMode = useRef(focusMode);
  useEffect(() => {
    if (shownMode.current === focusMode) return;
    shownMode.current = focusMode;
    if (focusMode) {
      thumbRef.current?.collapse();
      inspectorRef.current?.collapse();
    } else {
      thumbRef.current?.expand();
      inspectorRef.current?.expand();
    }
  }, [focusMode, thumbRef, inspectorRef]);

  return (
    <Group
      id={panelGroupId}
      className="wexa-panels"
      orientation="horizontal"
      defaultLayout={defaultLayout}
      onLayoutChanged={onLayoutChanged}
    >
      <Panel id="thumb" panelRef={thumbRef} collapsible {...panelSizes.thumb}>
        {strip}
      </Panel>
      <Separator className="wexa-panel-separator" />
      <Panel id="editor" {...panelSizes.editor}>
        {editor}
      </Panel>
      {inspectorVisible && <Separator className="wexa-panel-separator" />}
      {inspectorVisible && (
        <Panel id="inspector" panelRef={inspectorRef} collapsible {...panelSizes.inspector}>
          {inspector}
        </Panel>
      )}
    </Group>
  );
}
