// Encodes a slide's picture as JPEG, or a diagram's as PNG, away from the
// page's thread: the engine encodes a canvas's picture in the task that asks
// for it, 60-120 ms a slide.
export interface JpegRequest {
  id: number;
  picture: ImageBitmap;
  quality: number;
  /** JPEG unless given. */
  type?: "image/jpeg" | "image/png";
}

export type JpegAnswer = { id: number; blob: Blob } | { id: number; error: string };

self.onmessage = async (event: MessageEvent<JpegRequest>) => {
  const { id, picture, quality, type = "image/jpeg" } = event.data;
  try {
    const canvas = new OffscreenCanvas(picture.width, picture.height);
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("no 2D context off the page");
    ctx.drawImage(picture, 0, 0);
    picture.close();
    const blob = await canvas.convertToBlob(type === "image/png" ? { type } : { type, quality });
    (self as unknown as Worker).postMessage({ id, blob } satisfies JpegAnswer);
  } catch (error) {
    (self as unknown as Worker).postMessage({ id, error: String(error) } satisfies JpegAnswer);
  }
};
