// Draws the application icon (a rounded tile with a ring and a dot) at every
// size the client and its installer build need, and writes the files beside
// this script: 32x32.png, 128x128.png, 128x128@2x.png, icon.icns, icon.ico and
// 32x32.rgba (the raw 32 by 32 RGBA window icon, rows top to bottom).
// Deterministic: run it again and the files come out byte for byte the same.
//   node icons/make-icons.mjs
import { deflateSync } from 'node:zlib';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// Coverage of a pixel by a shape, from 4x4 samples, for smooth edges.
function coverage(size, x, y, inside) {
  let hits = 0;
  for (let sy = 0; sy < 4; sy++) {
    for (let sx = 0; sx < 4; sx++) {
      const u = (x + (sx + 0.5) / 4) / size;
      const v = (y + (sy + 0.5) / 4) / size;
      if (inside(u, v)) hits++;
    }
  }
  return hits / 16;
}

function insideRoundedTile(u, v) {
  const r = 0.22;
  const cx = Math.min(Math.max(u, r), 1 - r);
  const cy = Math.min(Math.max(v, r), 1 - r);
  return (u - cx) ** 2 + (v - cy) ** 2 <= r * r;
}
function insideRing(u, v) {
  const d = Math.hypot(u - 0.5, v - 0.5);
  return d >= 0.24 && d <= 0.33;
}
function insideDot(u, v) {
  return Math.hypot(u - 0.5, v - 0.5) <= 0.12;
}

// Straight (not premultiplied) RGBA, rows top to bottom.
export function drawIcon(size) {
  const rgba = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const tile = coverage(size, x, y, insideRoundedTile);
      const ring = coverage(size, x, y, insideRing);
      const dot = coverage(size, x, y, insideDot);
      // Tile: a vertical gradient from deep blue to violet.
      const t = y / Math.max(1, size - 1);
      let r = 26 + (58 - 26) * t, g = 26 + (32 - 26) * t, b = 46 + (96 - 46) * t;
      // Ring in a warm coral, dot in white.
      r = r * (1 - ring) + 255 * ring; g = g * (1 - ring) + 110 * ring; b = b * (1 - ring) + 90 * ring;
      r = r * (1 - dot) + 255 * dot; g = g * (1 - dot) + 255 * dot; b = b * (1 - dot) + 255 * dot;
      const i = (y * size + x) * 4;
      rgba[i] = Math.round(r);
      rgba[i + 1] = Math.round(g);
      rgba[i + 2] = Math.round(b);
      rgba[i + 3] = Math.round(255 * tile);
    }
  }
  return rgba;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
export function encodePng(size, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    rows[y * (size * 4 + 1)] = 0; // no filter
    rgba.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(rows, { level: 9 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// ICO with PNG-encoded images (allowed since Windows Vista).
function encodeIco(images) {
  const head = Buffer.alloc(6 + 16 * images.length);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(images.length, 4);
  let offset = head.length;
  images.forEach(({ size, png }, i) => {
    const e = 6 + 16 * i;
    head[e] = size >= 256 ? 0 : size;
    head[e + 1] = size >= 256 ? 0 : size;
    head.writeUInt16LE(1, e + 4); // planes
    head.writeUInt16LE(32, e + 6); // bits per pixel
    head.writeUInt32LE(png.length, e + 8);
    head.writeUInt32LE(offset, e + 12);
    offset += png.length;
  });
  return Buffer.concat([head, ...images.map((image) => image.png)]);
}

// ICNS with PNG-encoded members: ic07 128, ic08 256, ic09 512.
function encodeIcns(members) {
  const parts = members.map(({ type, png }) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, 'latin1');
    head.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([head, png]);
  });
  const body = Buffer.concat(parts);
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'latin1');
  head.writeUInt32BE(body.length + 8, 4);
  return Buffer.concat([head, body]);
}

const png = (size) => encodePng(size, drawIcon(size));

writeFileSync(join(here, '32x32.rgba'), drawIcon(32));
writeFileSync(join(here, '32x32.png'), png(32));
writeFileSync(join(here, '128x128.png'), png(128));
writeFileSync(join(here, '128x128@2x.png'), png(256));
writeFileSync(join(here, 'icon.ico'), encodeIco([16, 32, 48, 256].map((size) => ({ size, png: png(size) }))));
writeFileSync(join(here, 'icon.icns'), encodeIcns([
  { type: 'ic07', png: png(128) },
  { type: 'ic08', png: png(256) },
  { type: 'ic09', png: png(512) },
]));
