import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useFramePolling } from './use-frame-polling';
import { STATUS_POLL_MS, useInterval } from '@/hooks/use-interval';
import { useStore } from '@/hooks/use-store';
import { invoke } from '@/lib/bridge';
import { CurrentFrame } from './current-frame';
import { LoopPlayState } from './loop-play-state';
import type { PerformanceMetrics, StreamStatus, VideoInfo } from '@/lib/types';
import { unlessSame } from '@/lib/value-store';
import { notice, type ReportFailure } from '@/lib/notice';
import { LOOP_FOREVER, loopCountFor } from './loop-count';
import { loopEndOf, type LoopEnd } from './loop-end';

export { STATUS_POLL_MS };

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
  end_reason: null,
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

// The loaded clip's loop: whether it plays (held by the frame holder alone),
// its frames, its settings and the status polls while a clip is loaded.
export function useLoop(clip: VideoInfo | null, report: ReportFailure) {
  const [holder] = useState(() => new LoopPlayState());
  const [currentFrame] = useState(() => new CurrentFrame());
  const isPlaying = useSyncExternalStore(holder.subscribe, holder.playingNow);
  const { startFramePolling } = useFramePolling(holder, currentFrame.set);
  const [streamStatus, setStreamStatus] = useState<StreamStatus>(INITIAL_STREAM_STATUS);
  const [performanceMetrics, setPerformanceMetrics] = useState<PerformanceMetrics>(INITIAL_PERFORMANCE_METRICS);
  const [showPerformanceMetrics, setShowPerformanceMetrics] = useState(false);
  const [loopSetting, loopSettingStore] = useStore(LOOP_FOREVER);
  const [autoPlay, autoPlayStore] = useStore(true);
  // How the native side ended the loop the page had started.
  const [loopEnd, setLoopEnd] = useState<LoopEnd | null>(null);
  // Bumped at every start, so a status reply asked for before the start
  // cannot report the new run as finished.
  const generation = useRef(0);

  // The native side takes the loop count when a run starts, so every start
  // sends the settings the panel shows at that moment, and waits for them.
  const sendSettings = useCallback(
    () =>
      invoke('set_video_loop_settings', {
        loopCount: loopCountFor(loopSettingStore.get()),
        autoStart: autoPlayStore.get(),
      }),
    [autoPlayStore, loopSettingStore],
  );

  // `prepare` makes room first (the live camera off, the virtual camera on).
  const play = useCallback(
    async (prepare: () => Promise<void>) => {
      try {
        await prepare();
        generation.current += 1;
        setLoopEnd(null);
        // Nothing of the last run shows until the native side reports the new one.
        setStreamStatus((last) => ({ ...last, is_playing: false, current_time: 0, current_loop: 0 }));
        await sendSettings();
        await invoke('start_video_stream');
        generation.current += 1;
        startFramePolling();
      } catch (error) {
        console.error('Error starting loop playback:', error);
        holder.stop();
        report(notice('errors.loopFailed', error));
      }
    },
    [holder, report, sendSettings, startFramePolling],
  );

  const stop = useCallback(async () => {
    if (!clip) return;
    try {
      await invoke('stop_video_stream');
      holder.stop();
      currentFrame.set(null);
    } catch (error) {
      console.error('Error stopping video:', error);
    }
  }, [clip, currentFrame, holder]);

  const stopIfPlaying = useCallback(async () => {
    if (holder.isPlaying) await stop();
  }, [holder, stop]);

  // A new clip starts unplayed, and plays at once with auto-play on. The
  // native side starts no run while one plays, so the last clip's run is
  // stopped first: it would go on playing in place of the new one.
  const clipLoaded = useCallback(
    async (prepare: () => Promise<void>) => {
      await stopIfPlaying();
      holder.stop();
      setLoopEnd(null);
      if (!autoPlayStore.get()) return;
      console.log('Auto-starting video playback...');
      await play(prepare);
    },
    [autoPlayStore, holder, play, stopIfPlaying],
  );

  useEffect(() => () => holder.stop(), [holder]);

  // The settings reach the native side with every clip and every change
  // while a clip is loaded.
  useEffect(() => {
    if (!clip) return;
    sendSettings().catch((error) => console.error(error));
  }, [clip, loopSetting, autoPlay, sendSettings]);

  useInterval(clip !== null, STATUS_POLL_MS, () => {
    const asked = generation.current;
    void (async () => {
      try {
        const status = await invoke('get_video_stream_status');
        // A reply asked for before a start may be the last run's: its loop
        // count must not show as the new run's.
        if (asked !== generation.current) return;
        setStreamStatus(unlessSame(status));
        // The end of the loop is taken from the status itself, so a failing
        // figures call cannot keep a loop that has ended shown as playing.
        if (!status.is_playing && holder.isPlaying && asked === generation.current) {
          holder.stop();
          setLoopEnd(loopEndOf(status));
          if (status.end_reason) console.error('Loop playback ended:', status.end_reason);
        }
        if (showPerformanceMetrics) setPerformanceMetrics(await invoke('get_performance_metrics'));
      } catch (error) {
        console.error('Error getting stream status:', error);
      }
    })();
  });

  return {
    isPlaying,
    currentFrame,
    streamStatus,
    loopEnd,
    loopSetting,
    setLoopSetting: loopSettingStore.set,
    autoPlay,
    setAutoPlay: autoPlayStore.set,
    performanceMetrics,
    showPerformanceMetrics,
    setShowPerformanceMetrics,
    play,
    stop,
    stopIfPlaying,
    clipLoaded,
  };
}
