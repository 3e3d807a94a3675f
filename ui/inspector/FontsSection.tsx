import { useEffect, useRef, useState } from "react";
import { useTranslator } from "../i18n";
import { invoke } from "../shell";
import type { Theme, ThemeOverrides } from "../themes";
import {
  firstFamily,
  fontButtonLabel,
  fontFields,
  fontPickerGroups,
  isFontAvailable,
  showsFontWarning,
  type FontChoice,
} from "./fonts";

/** The installed families, asked for each time the section opens; a failure leaves the list empty. */
function useInstalledFonts(): readonly string[] {
  const [installed, setInstalled] = useState<readonly string[]>([]);
  useEffect(() => {
    let live = true;
    invoke<string[]>("list_system_fonts").then(
      (names) => {
        if (live) setInstalled(Array.isArray(names) ? names.filter((n) => typeof n === "string") : []);
      },
      () => {
        if (live) setInstalled([]);
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return installed;
}

export function FontsSection({ theme, onThemeChange }: { theme: Theme; onThemeChange(partial: Partial<ThemeOverrides>): void }) {
  const t = useTranslator();
  const installed = useInstalledFonts();
  return (
    <>
      {fontFields.map((field) => {
        const value = theme.fonts[field.key];
        return (
          <div key={field.key} className="inspector-font-row">
            <span className="inspector-label">{t(field.labelKey)}</span>
            <FontPicker
              value={value}
              choices={field.choices}
              installed={installed}
              onChoose={(chosen) => onThemeChange({ fonts: { ...theme.fonts, [field.key]: chosen } })}
            />
            {showsFontWarning(value, field.choices, isFontAvailable) && (
              <span className="inspector-font-warning" title={t("inspector.fontUnavailableWarning", { font: firstFamily(value) })}>
                ⚠
              </span>
            )}
          </div>
        );
      })}
    </>
  );
}

function FontPicker(props: {
  value: string;
  choices: readonly FontChoice[];
  installed: readonly string[];
  onChoose(value: string): void;
}) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const groups = fontPickerGroups(props.value, props.choices, props.installed);

  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress, true);
    return () => document.removeEventListener("mousedown", onPress, true);
  }, [open]);

  const choose = (value: string) => {
    setOpen(false);
    props.onChoose(value);
    buttonRef.current?.focus();
  };

  return (
    <div className="inspector-font-picker" ref={root}>
      <button
        ref={buttonRef}
        type="button"
        className="inspector-font-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="inspector-font-button-label">{fontButtonLabel(props.value, groups)}</span>
        <span aria-hidden="true">▾</span>
      </button>
      {open && (
        <div
          className="inspector-font-list"
          role="listbox"
          onKeyDown={(e) => {
            if (e.key !== "Escape") return;
            e.stopPropagation();
            setOpen(false);
            buttonRef.current?.focus();
          }}
        >
          {groups.map((group) => (
            <div key={group.title} className="inspector-font-group" role="group" aria-label={group.title}>
              <div className="inspector-font-group-title">{group.title}</div>
              {group.options.map((option) => {
                const current = option.value === props.value;
                return (
                  <button
                    key={option.value}
                    type="button"
                    role="option"
                    aria-selected={current}
                    className={current ? "inspector-font-option inspector-font-option--current" : "inspector-font-option"}
                    // Chosen on the press; a keyboard's Enter or Space arrives as a click.
                    onMouseDown={(e) => {
                      if (e.button !== 0) return;
                      e.preventDefault();
                      choose(option.value);
                    }}
                    onClick={() => choose(option.value)}
                  >
                    <span>{option.label}</span>
                    {current && <span className="inspector-check">✓</span>}
                  </button>
                );
              })}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
