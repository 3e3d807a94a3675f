import { randomBytes } from "node:crypto";
import zlib from "node:zlib";

/**
 * An 8-bit RGB PNG of `width` x `height` from its scanlines, each a filter
 * byte (0) and three bytes a pixel.
 */
export function rgbPng(width, height, scanlines) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(zlib.crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(scanlines)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** A solid-colour PNG, so the fixture needs no binary file of its own. */
export function png(width, height, [r, g, b]) {
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  return rgbPng(width, height, Buffer.concat(Array.from({ length: height }, () => row)));
}

/** A PNG of random pixels: it hardly compresses, so it stays as large as a photo's screenshot. */
export function noisePng(width, height) {
  return rgbPng(width, height, Buffer.concat(Array.from({ length: height }, () => Buffer.concat([Buffer.of(0), randomBytes(3 * width)]))));
}
