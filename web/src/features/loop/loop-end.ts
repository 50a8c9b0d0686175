import type { StreamStatus } from '@/lib/types';

// How a loop that the native side stopped ended: its count used up, cut short
// with the native side's reason (the clip went away, its decoder failed), or
// cut short without one.
export type LoopEnd = { kind: 'ended' } | { kind: 'failed'; reason: string } | { kind: 'stopped' };

export function loopEndOf(status: StreamStatus): LoopEnd {
  if (status.end_reason) return { kind: 'failed', reason: status.end_reason };
  return status.loop_count !== 0 && status.current_loop >= status.loop_count ? { kind: 'ended' } : { kind: 'stopped' };
}
