// The two small dialogs of the context menu: the table size and the
// save-first question before media are picked. The frame is the
// application's modal, handed in by the application view.
import { useEffect, useRef, useState, type ComponentType, type CSSProperties, type ReactNode } from "react";
import { useTranslator } from "../i18n/react";

export interface DialogFrameProps {
  onClose: () => void;
  width: number;
  maxWidth: string;
  ariaLabel: string;
  cardStyle: CSSProperties;
  children: ReactNode;
}
export type DialogFrame = ComponentType<DialogFrameProps>;

export const tableColumnRange = [1, 20] as const;
export const tableRowRange = [2, 50] as const;

/** A typed value for a table field: not a number gives the minimum; every value is clamped. */
export function clampTableField(text: string, [min, max]: readonly [number, number]): number {
  const n = Number.parseInt(text, 10);
  if (!Number.isFinite(n)) return min;
  return Math.min(max, Math.max(min, n));
}

const cardStyle: CSSProperties = { padding: "24px 28px" };

function TableField(props: {
  label: string;
  range: readonly [number, number];
  value: string;
  onChange: (value: string) => void;
  onEnter: () => void;
  inputRef?: React.Ref<HTMLInputElement>;
}) {
  const { range, value, onChange } = props;
  return (
    <label>
      {props.label}
      <input
        ref={props.inputRef}
        type="number"
        min={range[0]}
        max={range[1]}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onBlur={() => onChange(String(clampTableField(value, range)))}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          e.preventDefault();
          props.onEnter();
        }}
      />
    </label>
  );
}

export function InsertTableDialog({ Frame, onInsert, onClose }: { Frame: DialogFrame; onInsert: (rows: number, columns: number) => void; onClose: () => void }) {
  const t = useTranslator();
  const [columns, setColumns] = useState("3");
  const [rows, setRows] = useState("3");
  const columnsRef = useRef<HTMLInputElement>(null);
  useEffect(() => columnsRef.current?.focus(), []);
  const insert = () => {
    onInsert(clampTableField(rows, tableRowRange), clampTableField(columns, tableColumnRange));
    onClose();
  };
  return (
    <Frame onClose={onClose} width={280} maxWidth="90vw" ariaLabel={t("editor.insertTableTitle")} cardStyle={cardStyle}>
      <div onMouseDown={(e) => e.stopPropagation()}>
        <h2 className="modal-title">{t("editor.insertTableTitle")}</h2>
        <div className="insert-table-fields">
          <TableField label={t("editor.insertTableColumns")} range={tableColumnRange} value={columns} onChange={setColumns} onEnter={insert} inputRef={columnsRef} />
          <TableField label={t("editor.insertTableRows")} range={tableRowRange} value={rows} onChange={setRows} onEnter={insert} />
        </div>
        <div className="modal-buttons">
          <button type="button" className="btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className="btn btn-primary" onClick={insert}>
            {t("editor.insertTableAction")}
          </button>
        </div>
      </div>
    </Frame>
  );
}

export function SaveFirstDialog({ Frame, onSave, onClose }: { Frame: DialogFrame; onSave: () => void; onClose: () => void }) {
  const t = useTranslator();
  return (
    <Frame onClose={onClose} width={320} maxWidth="90vw" ariaLabel={t("editor.saveDocumentFirstTitle")} cardStyle={cardStyle}>
      <div onMouseDown={(e) => e.stopPropagation()}>
        <h2 className="modal-title">{t("editor.saveDocumentFirstTitle")}</h2>
        <p className="modal-text">{t("editor.saveDocumentFirstMessage")}</p>
        <div className="modal-buttons">
          <button type="button" className="btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className="btn btn-primary" onClick={onSave}>
            {t("common.save")}
          </button>
        </div>
      </div>
    </Frame>
  );
}
