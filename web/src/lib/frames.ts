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

// Converted in slices: spreading a whole frame into String.fromCharCode would
// overflow the argument limit of the engine for large pictures.
const SLICE = 0x8000;

export function bytesToBase64(bytes: ArrayLike<number>): string {
  let binary = '';
  for (let start = 0; start < bytes.length; start += SLICE) {
    const end = Math.min(start + SLICE, bytes.length);
    const slice = bytes instanceof Uint8Array ? bytes.subarray(start, end) : Array.prototype.slice.call(bytes, start, end);
    binary += String.fromCharCode.apply(null, slice as number[]);
  }
  return btoa(binary);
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
