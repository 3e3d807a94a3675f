import { useTranslator } from "../i18n";
import { openFileDialog } from "../shell";
import type { LogoPosition, Theme, ThemeOverrides } from "../themes";

export const logoPositions: readonly { key: LogoPosition; labelKey: string }[] = [
  { key: "top-left", labelKey: "inspector.positionTopLeft" },
  { key: "top-right", labelKey: "inspector.positionTopRight" },
  { key: "bottom-left", labelKey: "inspector.positionBottomLeft" },
  { key: "bottom-right", labelKey: "inspector.positionBottomRight" },
];

export const logoFilter = { name: "Images", extensions: ["png", "jpg", "jpeg", "svg", "gif"] };

// A header or footer text, reported on every keystroke. A ";" is refused
// where the text is stored; refusing the keystroke here keeps the field and
// the slides showing the same text.
function BarTextField(props: { placeholder: string; value: string; onText(text: string): void }) {
  return (
    <input
      type="text"
      className="inspector-text"
      placeholder={props.placeholder}
      value={props.value}
      onChange={(e) => {
        if (!e.target.value.includes(";")) props.onText(e.target.value);
      }}
    />
  );
}

type Change = (partial: Partial<ThemeOverrides>) => void;

export function DocumentSection({ theme, onThemeChange }: { theme: Theme; onThemeChange: Change }) {
  const t = useTranslator();
  const chooseLogo = async () => {
    let path: string | null = null;
    try {
      path = await openFileDialog({ filters: [logoFilter] });
    } catch (e) {
      console.error("[wexa] logo dialog failed:", e);
    }
    if (path) onThemeChange({ logo: path });
  };
  const { header, footer } = theme;

  return (
    <>
      <div className="inspector-group-label">{t("inspector.logoLabel")}</div>
      {theme.logo ? (
        <>
          <div className="inspector-logo-row">
            <img className="inspector-logo-preview" src={theme.logo} alt="logo preview" />
            <button type="button" className="btn" onClick={() => void chooseLogo()}>
              {t("inspector.logoChange")}
            </button>
            <button type="button" className="btn" onClick={() => onThemeChange({ logo: null })}>
              {t("common.remove")}
            </button>
          </div>
          <div className="inspector-logo-positions">
            {logoPositions.map((p) => (
              <button
                key={p.key}
                type="button"
                className={p.key === theme.logo_position ? "inspector-position inspector-position--active" : "inspector-position"}
                aria-pressed={p.key === theme.logo_position}
                onClick={() => onThemeChange({ logo_position: p.key })}
              >
                {t(p.labelKey)}
              </button>
            ))}
          </div>
          <label className="inspector-opacity">
            <span className="inspector-label">{t("inspector.opacityLabel")}</span>
            <span className="inspector-opacity-value">{Math.round(theme.logo_opacity * 100)}%</span>
            <input
              type="range"
              min={0}
              max={100}
              value={Math.round(theme.logo_opacity * 100)}
              onChange={(e) => onThemeChange({ logo_opacity: Number(e.target.value) / 100 })}
            />
          </label>
        </>
      ) : (
        <button type="button" className="btn" onClick={() => void chooseLogo()}>
          {t("inspector.logoChoose")}
        </button>
      )}

      <label className="inspector-check-row">
        <input type="checkbox" checked={header.show} onChange={(e) => onThemeChange({ header: { ...header, show: e.target.checked } })} />
        {t("inspector.showHeader")}
      </label>
      {header.show && (
        <BarTextField
          placeholder={t("inspector.headerPlaceholder")}
          value={header.text}
          onText={(text) => onThemeChange({ header: { ...header, text } })}
        />
      )}

      <label className="inspector-check-row">
        <input
          type="checkbox"
          checked={footer.show}
          onChange={(e) => {
            const show = e.target.checked;
            const text = show && footer.text.trim() === "" ? "{title}" : footer.text;
            onThemeChange({ footer: { ...footer, show, text } });
          }}
        />
        {t("inspector.showFooter")}
      </label>
      {footer.show && (
        <>
          <BarTextField
            placeholder={t("inspector.footerPlaceholder")}
            value={footer.text}
            onText={(text) => onThemeChange({ footer: { ...footer, text } })}
          />
          <label className="inspector-check-row">
            <input
              type="checkbox"
              checked={footer.show_slide_number}
              onChange={(e) => onThemeChange({ footer: { ...footer, show_slide_number: e.target.checked } })}
            />
            {t("inspector.slideNumberLabel")}
          </label>
        </>
      )}

      <div className="inspector-group-label">{t("inspector.tocSectionLabel")}</div>
      <label className="inspector-check-row">
        <input type="checkbox" checked={theme.toc.numbered} onChange={(e) => onThemeChange({ toc: { ...theme.toc, numbered: e.target.checked } })} />
        {t("inspector.tocNumberedLabel")}
      </label>
    </>
  );
}
