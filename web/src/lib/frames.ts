import type { VideoFrame } from './types';
import { bytesToBase64 } from './base64';
import { ValueStore } from './value-store';

// The newest frame of the loop stream, readable only while the stream plays.
// Whether the loop plays is kept here and nowhere else: the frame poll asks it
// for every batch, and the view draws from it through `subscribe`.
export class LatestFrameHolder {
  private readonly playing = new ValueStore(false);
  latestFrame: VideoFrame | null = null;

  readonly subscribe = this.playing.subscribe;
  readonly playingNow = this.playing.get;

  get isPlaying(): boolean {
    return this.playing.get();
  }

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
    this.playing.set(true);
  }

  stop(): void {
    this.playing.set(false);
  }
}

// The looping frame the stage shows (`currentFrame` of the main view). It
// changes 30 times a second, so it lives outside the view's state: a new
// frame redraws the stage's picture, not the whole main view.
export class CurrentFrame extends ValueStore<VideoFrame | null> {
  constructor() {
    super(null);
  }
}

export const JPEG_DATA_URL_PREFIX = 'data:image/jpeg;base64,';

export function frameDataUrl(frame: VideoFrame): string {
  return JPEG_DATA_URL_PREFIX + bytesToBase64(frame.data);
}
