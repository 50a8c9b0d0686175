const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const CODES = Uint8Array.from(ALPHABET, (c) => c.charCodeAt(0));
const PAD = '='.charCodeAt(0);
const ascii = new TextDecoder('latin1');

// Standard Base64 straight from the byte values: a frame arrives as a JSON
// array of numbers and is encoded 30 times a second, so this avoids building
// an intermediate binary string; any length works.
export function bytesToBase64(bytes: ArrayLike<number>): string {
  const length = bytes.length;
  const out = new Uint8Array(Math.ceil(length / 3) * 4);
  let o = 0;
  let i = 0;
  for (; i + 2 < length; i += 3) {
    const v = ((bytes[i] & 255) << 16) | ((bytes[i + 1] & 255) << 8) | (bytes[i + 2] & 255);
    out[o++] = CODES[v >> 18];
    out[o++] = CODES[(v >> 12) & 63];
    out[o++] = CODES[(v >> 6) & 63];
    out[o++] = CODES[v & 63];
  }
  const rest = length - i;
  if (rest > 0) {
    const v = ((bytes[i] & 255) << 16) | (rest === 2 ? (bytes[i + 1] & 255) << 8 : 0);
    out[o++] = CODES[v >> 18];
    out[o++] = CODES[(v >> 12) & 63];
    out[o++] = rest === 2 ? CODES[(v >> 6) & 63] : PAD;
    out[o++] = PAD;
  }
  return ascii.decode(out);
}

// For each ASCII code its 6-bit value, 64 for "=", 255 for anything else.
const VALUES = new Uint8Array(256).fill(255);
CODES.forEach((code, value) => {
  VALUES[code] = value;
});
VALUES[PAD] = 64;

// Standard Base64 given as ASCII bytes (from `start` to `end`) decoded without
// a text in between; null when it is not plain padded standard Base64, so the
// caller can take the lenient way.
export function asciiBase64ToBytes(ascii: Uint8Array, start = 0, end = ascii.length): Uint8Array | null {
  const length = end - start;
  if (length % 4 !== 0) return null;
  if (length === 0) return new Uint8Array(0);
  const padding = ascii[end - 1] === PAD ? (ascii[end - 2] === PAD ? 2 : 1) : 0;
  const out = new Uint8Array((length / 4) * 3 - padding);
  const whole = end - (padding > 0 ? 4 : 0);
  let o = 0;
  let i = start;
  for (; i < whole; i += 4) {
    const a = VALUES[ascii[i]];
    const b = VALUES[ascii[i + 1]];
    const c = VALUES[ascii[i + 2]];
    const d = VALUES[ascii[i + 3]];
    if ((a | b | c | d) > 63) return null;
    const v = (a << 18) | (b << 12) | (c << 6) | d;
    out[o++] = v >> 16;
    out[o++] = (v >> 8) & 255;
    out[o++] = v & 255;
  }
  if (padding > 0) {
    const a = VALUES[ascii[i]];
    const b = VALUES[ascii[i + 1]];
    const c = padding === 1 ? VALUES[ascii[i + 2]] : 0;
    if ((a | b | c) > 63) return null;
    const v = (a << 18) | (b << 12) | (c << 6);
    out[o++] = v >> 16;
    if (padding === 1) out[o++] = (v >> 8) & 255;
  }
  return out;
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
