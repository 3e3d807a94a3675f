import type { Theme } from "./types";

const SANS = "Inter, Helvetica Neue, Arial, sans-serif";
const SERIF = "Georgia, Times New Roman, serif";
const MONO = "JetBrains Mono, Fira Code, monospace";

interface Row {
  id: string;
  name: string;
  // primary, accent, background, text, code_bg, title_text, section_bg
  colors: [string, string, string, string, string, string, string];
  fonts: [string, string, string];
  title_align: string;
  decoration: string;
  logo_position: string;
  header_show: boolean;
  footer_show: boolean;
  footer_text: string;
  show_slide_number: boolean;
}

const rows: Row[] = [
  {
    id: "light", name: "Light",
    colors: ["#1B3A5C", "#2563EB", "#FFFFFF", "#1a1a1a", "#1B3A5C", "#FFFFFF", "#1B3A5C"],
    fonts: [SANS, SANS, "JetBrains Mono, Fira Code, Cascadia Code, monospace"],
    title_align: "center", decoration: "none", logo_position: "top-right",
    header_show: false, footer_show: false, footer_text: "{title}", show_slide_number: true,
  },
  {
    id: "dark", name: "Dark",
    colors: ["#111827", "#C07A30", "#1F2937", "#F3F4F6", "#111827", "#F3F4F6", "#374151"],
    fonts: [SANS, SANS, "JetBrains Mono, Fira Code, Cascadia Code, monospace"],
    title_align: "center", decoration: "none", logo_position: "top-right",
    header_show: false, footer_show: false, footer_text: "{title}", show_slide_number: true,
  },
  {
    id: "institutional", name: "Institutional",
    colors: ["#003366", "#CC0000", "#FFFFFF", "#111111", "#003366", "#FFFFFF", "#003366"],
    fonts: [SERIF, "Arial, Helvetica, sans-serif", "Courier New, Courier, monospace"],
    title_align: "center", decoration: "none", logo_position: "top-right",
    header_show: true, footer_show: true, footer_text: "{title}", show_slide_number: true,
  },
  {
    id: "minimal", name: "Minimal",
    colors: ["#222222", "#444444", "#FAFAFA", "#222222", "#1a1a1a", "#FAFAFA", "#222222"],
    fonts: [SERIF, SERIF, "Menlo, Monaco, Consolas, monospace"],
    title_align: "center", decoration: "none", logo_position: "bottom-right",
    header_show: false, footer_show: false, footer_text: "", show_slide_number: false,
  },
  {
    id: "editorial", name: "Editorial",
    colors: ["#1A1A2E", "#E94560", "#F7F3EE", "#1A1A2E", "#1A1A2E", "#F7F3EE", "#E94560"],
    fonts: [SERIF, "Georgia, Charter, serif", "Menlo, Monaco, monospace"],
    title_align: "center", decoration: "none", logo_position: "top-right",
    header_show: false, footer_show: true, footer_text: "{title}", show_slide_number: true,
  },
  {
    id: "slate", name: "Slate",
    colors: ["#1E293B", "#38BDF8", "#F8FAFC", "#1E293B", "#0f172a", "#F8FAFC", "#334155"],
    fonts: [SANS, SANS, MONO],
    title_align: "left", decoration: "none", logo_position: "top-left",
    header_show: false, footer_show: true, footer_text: "{title}", show_slide_number: true,
  },
  {
    id: "pitch", name: "Pitch",
    colors: ["#0A0A0A", "#FF4500", "#FFFFFF", "#0A0A0A", "#111111", "#FFFFFF", "#111111"],
    fonts: [SANS, SANS, MONO],
    title_align: "bottom-left", decoration: "none", logo_position: "top-left",
    header_show: false, footer_show: false, footer_text: "", show_slide_number: false,
  },
  {
    id: "cosmos", name: "Cosmos",
    colors: ["#0D0D2B", "#8B5CF6", "#F9FAFB", "#111827", "#0D0D2B", "#F9FAFB", "#1E1B4B"],
    fonts: [SANS, SANS, MONO],
    title_align: "center", decoration: "dots", logo_position: "top-right",
    header_show: false, footer_show: true, footer_text: "{title}", show_slide_number: true,
  },
  {
    id: "forge", name: "Forge",
    colors: ["#1C1917", "#F97316", "#FAFAF9", "#1C1917", "#1C1917", "#FAFAF9", "#292524"],
    fonts: [SANS, SANS, MONO],
    title_align: "bottom-left", decoration: "grid", logo_position: "top-left",
    header_show: false, footer_show: false, footer_text: "", show_slide_number: false,
  },
  {
    id: "grove", name: "Grove",
    colors: ["#14532D", "#10B981", "#F0FDF4", "#14532D", "#14532D", "#F0FDF4", "#166534"],
    fonts: [SERIF, SERIF, MONO],
    title_align: "left", decoration: "diagonal", logo_position: "top-left",
    header_show: false, footer_show: true, footer_text: "{title}", show_slide_number: true,
  },
  {
    id: "horizon", name: "Horizon",
    colors: ["#164E63", "#06B6D4", "#F0FDFA", "#164E63", "#164E63", "#F0FDFA", "#155E75"],
    fonts: [SANS, SANS, MONO],
    title_align: "left", decoration: "bar-left", logo_position: "top-left",
    header_show: false, footer_show: true, footer_text: "{title}", show_slide_number: true,
  },
];

function deepFreeze<T>(value: T): T {
  if (value && typeof value === "object") {
    for (const inner of Object.values(value)) deepFreeze(inner);
    Object.freeze(value);
  }
  return value;
}

function toTheme(r: Row): Theme {
  const [primary, accent, background, text, code_bg, title_text, section_bg] = r.colors;
  const [title, body, code] = r.fonts;
  return {
    id: r.id,
    name: r.name,
    colors: { primary, accent, background, text, code_bg, title_text, section_bg },
    fonts: { title, body, code },
    layout: { title_align: r.title_align, heading_align: "left", decoration: r.decoration },
    logo_position: r.logo_position,
    logo_opacity: 0.85,
    header: { show: r.header_show, text: "" },
    footer: { show: r.footer_show, text: r.footer_text, show_slide_number: r.show_slide_number },
    toc: { numbered: true },
  };
}

// Shared by every theme list and normalisation, so nobody may change them.
export const builtInThemes: readonly Theme[] = deepFreeze(rows.map(toTheme));

export const defaultTheme: Theme = builtInThemes[0];
