import type { StreamStatus } from '@/lib/types';

// The slider's right end: loop forever.
export const LOOP_FOREVER = 10;

export function loopCountFor(setting: number): number {
  return setting === LOOP_FOREVER ? 0 : setting;
}

export function loopTotal(loopCount: number): string {
  return loopCount === 0 || loopCount === LOOP_FOREVER ? '∞' : String(loopCount);
}

// How a loop that the native side stopped ended: its count used up, cut short
// with the native side's reason (the clip went away, its decoder failed), or
// cut short without one.
export type LoopEnd = { kind: 'ended' } | { kind: 'failed'; reason: string } | { kind: 'stopped' };

export function loopEndOf(status: StreamStatus): LoopEnd {
  if (status.end_reason) return { kind: 'failed', reason: status.end_reason };
  return status.loop_count !== 0 && status.current_loop >= status.loop_count ? { kind: 'ended' } : { kind: 'stopped' };
}
