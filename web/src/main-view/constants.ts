import type { PerformanceMetrics, StreamStatus, VirtualCameraConfig, VirtualCameraStatus } from '@/lib/types';

export type Step = 'live' | 'record' | 'review' | 'loop';

export const STEP_POSITION: Record<Step, number> = { live: 1, record: 2, review: 2, loop: 3 };

export const VIRTUAL_CAMERA_NAME = 'Quorvelle Virtual Camera';

export const VIRTUAL_CAMERA_CONFIG: VirtualCameraConfig = {
  width: 1920,
  height: 1080,
  fps: 30,
  camera_name: VIRTUAL_CAMERA_NAME,
};

export const INITIAL_VIRTUAL_CAMERA_STATUS: VirtualCameraStatus = {
  is_active: false,
  camera_name: VIRTUAL_CAMERA_NAME,
  resolution: '1920x1080',
  fps: 30,
  frame_count: 0,
};

export const INITIAL_STREAM_STATUS: StreamStatus = {
  is_playing: false,
  current_time: 0,
  duration: 0,
  loop_count: 10,
  current_loop: 0,
  buffer_health: 0,
  actual_fps: 0,
  target_fps: 30,
  frames_dropped: 0,
  average_processing_time: 0,
};

// The page starts from 85 % quality; the native side reports its own figure
// once the performance switch is on.
export const INITIAL_PERFORMANCE_METRICS: PerformanceMetrics = {
  frames_processed: 0,
  frames_dropped: 0,
  average_encode_time: 0,
  average_decode_time: 0,
  current_quality: 85,
  buffer_size: 0,
  memory_usage: 0,
};

// The slider's right end: loop forever.
export const LOOP_FOREVER = 10;

export const STATUS_POLL_MS = 100;

export function loopCountFor(setting: number): number {
  return setting === LOOP_FOREVER ? 0 : setting;
}

// The part of a device entry before the first ":" is its path.
export function devicePath(entry: string): string {
  const colon = entry.indexOf(':');
  return colon < 0 ? entry : entry.slice(0, colon);
}

export function isOwnCamera(entry: string): boolean {
  return entry.toLowerCase().includes('quorvelle');
}

export function isUnsupportedFormat(message: string): boolean {
  return /unsupported[\s\S]*format/i.test(message);
}

export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function loopTotal(loopCount: number): string {
  return loopCount === 0 || loopCount === LOOP_FOREVER ? '∞' : String(loopCount);
}

// A failure the card or the panel shows: a translated summary and, where the
// native side gave one, its own text, which says what a retry cannot change.
export type NoticeKey =
  | 'errors.unsupportedFormat'
  | 'errors.uploadFailed'
  | 'errors.loadFailed'
  | 'errors.cameraFailed'
  | 'errors.recordingFailed'
  | 'errors.loopFailed'
  | 'errors.virtualCameraFailed'
  | 'errors.noLoopbackDevice';

export interface Notice {
  key: NoticeKey;
  detail?: string;
}

export function notice(key: NoticeKey, error: unknown): Notice {
  return { key, detail: errorMessage(error) };
}

export function loadNotice(error: unknown): Notice {
  if (error instanceof RetryableLoadError) return { key: 'errors.uploadFailed' };
  return isUnsupportedFormat(errorMessage(error)) ? { key: 'errors.unsupportedFormat' } : notice('errors.loadFailed', error);
}

export function virtualCameraNotice(error: unknown): Notice {
  return /no v4l2loopback device/i.test(errorMessage(error))
    ? { key: 'errors.noLoopbackDevice' }
    : notice('errors.virtualCameraFailed', error);
}

// How a loop that the native side stopped ended: its count used up, or cut
// short (its decoder failed, the clip went away).
export type LoopEnd = 'ended' | 'stopped';

export function loopEndOf(status: StreamStatus): LoopEnd {
  return status.loop_count !== 0 && status.current_loop >= status.loop_count ? 'ended' : 'stopped';
}

// A load failure that is not the native side's answer, so a retry may mend it.
export class RetryableLoadError extends Error {}
