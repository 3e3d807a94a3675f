// The status bar's aspect-ratio button. The front matter writes happen in the
// theme state; this only names what the button shows and offers next.

export const aspectRatioLabels = ["16:9", "4:3", "16:10"] as const;
export type AspectRatioLabel = (typeof aspectRatioLabels)[number];

/** The ratio a front matter `aspect_ratio` value stands for; anything unknown is 16:9. */
export function aspectRatioLabel(value: unknown): AspectRatioLabel {
  const text = typeof value === "string" ? value.trim() : "";
  return (aspectRatioLabels as readonly string[]).includes(text) ? (text as AspectRatioLabel) : "16:9";
}

/** The ratio one click on the button leads to. */
export function nextAspectRatioLabel(current: string): AspectRatioLabel {
  const at = (aspectRatioLabels as readonly string[]).indexOf(current);
  return aspectRatioLabels[(at + 1) % aspectRatioLabels.length];
}
