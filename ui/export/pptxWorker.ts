// Writes the PowerPoint file of a recorded presentation away from the
// page's thread: the library's XML for every slide, the zip and the second
// pass that adds the fades, none of which can be cut into turns.
import { writeRecording, type PptxClass, type PptxWriteAnswer, type PptxWriteRequest } from "./pptxFile";

self.onmessage = async (event: MessageEvent<PptxWriteRequest>) => {
  const post = (answer: PptxWriteAnswer) => (self as unknown as Worker).postMessage(answer);
  try {
    const Pptx = ((await import("pptxgenjs")) as unknown as { default: PptxClass }).default;
    post({ base64: await writeRecording(Pptx, event.data.recording) });
  } catch (error) {
    post({ error: String(error) });
  }
};
