import { useState } from "react";
import { useTranslator } from "../i18n";
import { chartPalette, type Theme, type ThemeColorKey, type ThemeOverrides } from "../themes";
import { colorInputValue } from "./display";

export const colorFields: readonly { key: ThemeColorKey; labelKey: string }[] = [
  { key: "primary", labelKey: "inspector.colorPrimary" },
  { key: "accent", labelKey: "inspector.colorAccent" },
  { key: "background", labelKey: "inspector.colorBackground" },
  { key: "text", labelKey: "inspector.colorText" },
  { key: "title_text", labelKey: "inspector.colorTitleText" },
  { key: "section_bg", labelKey: "inspector.colorSectionBg" },
  { key: "code_bg", labelKey: "inspector.colorCodeBg" },
];

export function ThemeSection(props: {
  theme: Theme;
  allThemes: readonly Theme[];
  onThemeSelect(id: string): void;
  onOpenLibrary?: () => void;
}) {
  const t = useTranslator();
  return (
    <>
      <div className="inspector-theme-list" role="listbox" aria-label={t("inspector.sectionTheme")}>
        {props.allThemes.map((theme) => {
          const chosen = theme.id === props.theme.id;
          return (
            <button
              key={theme.id}
              type="button"
              role="option"
              aria-selected={chosen}
              className={chosen ? "inspector-theme-row inspector-theme-row--chosen" : "inspector-theme-row"}
              data-theme-id={theme.id}
              onClick={() => props.onThemeSelect(theme.id)}
            >
              <span className="inspector-swatch" style={{ background: theme.colors.primary }} />
              <span className="inspector-swatch inspector-swatch--bordered" style={{ background: theme.colors.background }} />
              <span className="inspector-swatch" style={{ background: theme.colors.accent }} />
              <span className="inspector-theme-name">{theme.name}</span>
              {chosen && <span className="inspector-check">✓</span>}
            </button>
          );
        })}
      </div>
      <button type="button" className="btn inspector-wide-btn" disabled={!props.onOpenLibrary} onClick={() => props.onOpenLibrary?.()}>
        {t("inspector.moreThemesButton")}
      </button>
    </>
  );
}

function ColorRow(props: { label: string; value: string; onChange(value: string): void }) {
  return (
    <label className="inspector-color-row">
      <span className="inspector-label">{props.label}</span>
      <input type="color" value={colorInputValue(props.value)} onChange={(e) => props.onChange(e.target.value)} />
      <code className="inspector-color-text">{props.value}</code>
    </label>
  );
}

export function ColoursSection({ theme, onThemeChange }: { theme: Theme; onThemeChange(partial: Partial<ThemeOverrides>): void }) {
  const t = useTranslator();
  const [paletteOpen, setPaletteOpen] = useState(false);
  const custom = theme.colors.chart_colors?.length === 8;
  const palette = custom ? theme.colors.chart_colors! : chartPalette(theme.colors.accent, 8);

  const setPaletteEntry = (i: number, value: string) => {
    const next = [...palette];
    next[i] = value;
    onThemeChange({ colors: { ...theme.colors, chart_colors: next } });
  };
  const resetPalette = () => {
    const { chart_colors: _dropped, ...rest } = theme.colors;
    onThemeChange({ colors: rest });
  };

  return (
    <>
      {colorFields.map((field) => (
        <ColorRow
          key={field.key}
          label={t(field.labelKey)}
          value={theme.colors[field.key]}
          onChange={(value) => onThemeChange({ colors: { ...theme.colors, [field.key]: value } })}
        />
      ))}
      <button type="button" className="inspector-palette-toggle" aria-expanded={paletteOpen} onClick={() => setPaletteOpen((o) => !o)}>
        {t("inspector.diagramPalette")}
        {custom ? " *" : ""} {paletteOpen ? "▲" : "▼"}
      </button>
      {paletteOpen && (
        <div className="inspector-palette">
          {palette.map((color, i) => (
            <ColorRow key={i} label={t("inspector.chartColorLabel", { n: i + 1 })} value={color} onChange={(v) => setPaletteEntry(i, v)} />
          ))}
          {custom && (
            <button type="button" className="inspector-link" onClick={resetPalette}>
              {t("inspector.resetToThemeDefaults")}
            </button>
          )}
        </div>
      )}
    </>
  );
}
