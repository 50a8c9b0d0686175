import type { StreamStatus } from '@/lib/types';

// The slider's right end: loop forever.
export const LOOP_FOREVER = 10;

export function loopCountFor(setting: number): number {
  return setting === LOOP_FOREVER ? 0 : setting;
}

export function loopTotal(loopCount: number): string {
  return loopCount === 0 || loopCount === LOOP_FOREVER ? '∞' : String(loopCount);
}

// How a loop that the native side stopped ended: its count used up, or cut
// short (its decoder failed, the clip went away).
export type LoopEnd = 'ended' | 'stopped';

export function loopEndOf(status: StreamStatus): LoopEnd {
  return status.loop_count !== 0 && status.current_loop >= status.loop_count ? 'ended' : 'stopped';
}
