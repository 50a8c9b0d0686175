import { useCallback } from 'react';
import { invoke } from '@/lib/bridge';
import type { LoopPlayState } from './loop-play-state';
import type { VideoFrame } from '@/lib/types';
import { usePollingLoop } from '@/hooks/use-polling-loop';

// The native side numbers a pass's batches from 0, and the page has always
// skipped the one numbered 999 (the 1000th frame of a pass that long)
// without showing it or pausing; the virtual camera still gets that frame.
export const SKIPPED_SEQUENCE = 999;
export const AFTER_BATCH_MS = 10;
export const WHEN_EMPTY_MS = 33;
export const AFTER_ERROR_MS = 100;

// Drains the native frame queue and, while the loop plays, hands the newest
// frame of each batch to the stage.
export function useFramePolling(holder: LoopPlayState, onFrame: (frame: VideoFrame) => void) {
  const loop = usePollingLoop(async () => {
    try {
      const batch = await invoke('get_video_frame_batch');
      if (!batch) return WHEN_EMPTY_MS;
      console.log('Received video frame batch:', batch.frames.length, 'frames, sequence:', batch.sequence_id);
      if (batch.sequence_id === SKIPPED_SEQUENCE) {
        console.log('Received test event - event system is working!');
        return 0;
      }
      // Batches still queued when the loop stopped are fetched and thrown
      // away: shown, they would bring the stopped loop back onto the stage.
      if (!holder.isPlaying) return AFTER_BATCH_MS;
      const last = batch.frames[batch.frames.length - 1];
      if (last) onFrame(last);
      return AFTER_BATCH_MS;
    } catch (error) {
      console.error('Error getting video frame batch:', error);
      return AFTER_ERROR_MS;
    }
  });

  const { start } = loop;
  const startFramePolling = useCallback(() => {
    holder.start();
    start();
    console.log('Video frame polling loop started successfully');
  }, [holder, start]);

  return { startFramePolling, stopFramePolling: loop.stop };
}
