import type { VideoFrame } from './types';

// The newest frame of the loop stream, readable only while the stream plays.
export class LatestFrameHolder {
  latestFrame: VideoFrame | null = null;
  isPlaying = false;

  setLatestFrame(frame: VideoFrame): void {
    this.latestFrame = frame;
  }

  getLatestFrame(): VideoFrame | null {
    return this.isPlaying ? this.latestFrame : null;
  }

  clear(): void {
    this.latestFrame = null;
  }

  start(): void {
    this.isPlaying = true;
  }

  stop(): void {
    this.isPlaying = false;
  }
}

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

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export const JPEG_DATA_URL_PREFIX = 'data:image/jpeg;base64,';

export function frameDataUrl(frame: VideoFrame): string {
  return JPEG_DATA_URL_PREFIX + bytesToBase64(frame.data);
}
