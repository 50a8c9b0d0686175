import type { VideoFrame } from '@/lib/types';
import { bytesToBase64 } from '@/lib/base64';
import { JPEG_DATA_URL_PREFIX } from '@/lib/jpeg';
import { ValueStore } from '@/lib/value-store';

// The looping frame the stage shows (`currentFrame` of the main view). It
// changes 30 times a second, so it lives outside the view's state: a new
// frame redraws the stage's picture, not the whole main view.
export class CurrentFrame extends ValueStore<VideoFrame | null> {
  constructor() {
    super(null);
  }
}

export function frameDataUrl(frame: VideoFrame): string {
  return JPEG_DATA_URL_PREFIX + bytesToBase64(frame.data);
}
