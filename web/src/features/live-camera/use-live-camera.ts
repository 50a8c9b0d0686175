import { useCallback, useRef, useState } from 'react';
import { useObjectUrl } from './use-object-url';
import { isNoFrameYet, usePreviewPolling } from './use-preview-polling';
import { useStore } from '@/hooks/use-store';
import { invoke, invokeForBase64Bytes } from '@/lib/bridge';
import { fileFromBytes } from '@/lib/file-bytes';
import { notice, type ReportFailure } from '@/lib/notice';
import { devicePath, isOwnCamera } from './devices';

// A recording the native side handed back, and why it ended before its stop
// was asked for (the capture's failure), if it did.
export interface SavedRecording {
  path: string;
  stoppedEarly: unknown;
}

// The real camera: the devices offered, the preview and the recording.
// `onFailure` hears of a camera that failed after its start was accepted (no
// picture, or pictures that stopped), once the page has turned it off and
// shown why; when a recording was under way, `saved` tells whether its file
// was kept.
export function useLiveCamera(
  report: ReportFailure,
  onFailure: (error: unknown, saved?: Promise<string | null>) => void = () => {},
) {
  const [devices, setDevices] = useState<string[]>([]);
  const [selectedDevice, selectedStore] = useStore('');
  const [previewFrame, previewStore] = useStore<string | null>(null);
  const [isOn, onStore] = useStore(false);
  const [isBusy, setIsBusy] = useState(false);
  const [isRecording, recordingStore] = useStore(false);
  // Only flows read it; nothing shows it.
  const recordedPath = useRef<string | null>(null);
  const onFailureRef = useRef(onFailure);
  onFailureRef.current = onFailure;
  // The release of a failed session, which the next start waits for: sent
  // later, it would end the new session.
  const release = useRef<Promise<void>>(Promise.resolve());
  const [reviewUrl, setReview] = useObjectUrl();

  // A recording whose camera failed is stopped like any other: the native
  // side keeps its file when pictures reached it. The path, or null.
  const saveFailedRecording = useCallback(async (): Promise<string | null> => {
    try {
      const path = await invoke('stop_camera_recording');
      recordedPath.current = path;
      console.log('Live recording saved:', path);
      return path;
    } catch (failure) {
      console.error('Failed to stop live recording:', failure);
      report(notice('errors.recordingFailed', failure));
      return null;
    }
  }, [report]);

  // The capture failed: nothing of it is shown as live any more, a recording
  // under way is over (what it holds is kept), and the native session is
  // released.
  const failed = useCallback(
    (error: unknown) => {
      console.error('Live camera failed:', error);
      const hadPicture = previewStore.get() !== null;
      const wasRecording = recordingStore.get();
      previewStore.set(null);
      onStore.set(false);
      recordingStore.set(false);
      if (wasRecording) {
        // The stop ends the native session as well.
        const saved = saveFailedRecording();
        release.current = saved.then(() => {});
        onFailureRef.current(error, saved);
        return;
      }
      report(notice(hadPicture ? 'errors.cameraLost' : 'errors.cameraFailed', error));
      release.current = invoke('stop_camera_preview').then(
        () => {},
        (failure) => console.error('Failed to stop live camera:', failure),
      );
      onFailureRef.current(error);
    },
    [onStore, previewStore, recordingStore, report, saveFailedRecording],
  );
  const { startPreviewPolling, stopPreviewPolling } = usePreviewPolling(previewStore.set, failed);

  const deviceId = useCallback(() => selectedStore.get() || null, [selectedStore]);
  const selectDevice = useCallback((entry: string) => selectedStore.set(devicePath(entry)), [selectedStore]);

  const loadDevices = useCallback(async () => {
    try {
      const entries = await invoke('list_video_devices');
      const offered = entries.filter((entry) => !isOwnCamera(entry));
      setDevices(offered);
      if (offered.length > 0 && !selectedStore.get()) selectDevice(offered[0]);
    } catch (error) {
      console.error('Failed to list video devices:', error);
    }
  }, [selectDevice, selectedStore]);

  // Every session is a new capture: an older session's picture is not shown.
  const watchNewSession = useCallback(() => {
    previewStore.set(null);
    startPreviewPolling();
    onStore.set(true);
  }, [onStore, previewStore, startPreviewPolling]);

  // True when the preview came on; `prepare` runs first, inside the busy time.
  const start = useCallback(
    async (prepare: () => Promise<void>): Promise<boolean> => {
      setIsBusy(true);
      try {
        await prepare();
        await release.current;
        await invoke('start_camera_preview', { deviceId: deviceId() });
        watchNewSession();
        console.log('Live camera started');
        return true;
      } catch (error) {
        console.error('Failed to start live camera:', error);
        onStore.set(false);
        report(notice('errors.cameraFailed', error));
        return false;
      } finally {
        setIsBusy(false);
      }
    },
    [deviceId, onStore, report, watchNewSession],
  );

  // A recording is a capture session of its own, preview included.
  const startRecording = useCallback(async () => {
    try {
      stopPreviewPolling();
      await release.current;
      await invoke('start_camera_recording', { deviceId: deviceId() });
      recordingStore.set(true);
      watchNewSession();
      console.log('Live recording started (still streaming to virtual camera)');
    } catch (error) {
      console.error('Failed to start live recording:', error);
      if (onStore.get()) startPreviewPolling();
      report(notice('errors.recordingFailed', error));
    }
  }, [deviceId, onStore, recordingStore, report, startPreviewPolling, stopPreviewPolling, watchNewSession]);

  // Ending a recording ends the capture, whether or not a file came of it, so
  // the preview is started again either way; the recording comes back only
  // for a file the native side vouched for and a camera that came back.
  const stopRecording = useCallback(async (): Promise<SavedRecording | null> => {
    stopPreviewPolling();
    let path: string | null = null;
    let stoppedEarly: unknown = null;
    try {
      path = await invoke('stop_camera_recording');
      recordedPath.current = path;
      // A recording kept after its camera failed, or whose file was left
      // unfinished, says so as the capture's failure until the next start.
      stoppedEarly = await invoke('get_camera_preview_frame').then(
        () => null,
        (failure: unknown) => (isNoFrameYet(failure) ? null : failure),
      );
    } catch (error) {
      console.error('Failed to stop live recording:', error);
      report(notice('errors.recordingFailed', error));
    } finally {
      recordingStore.set(false);
    }
    try {
      await invoke('start_camera_preview', { deviceId: deviceId() });
      // A new session: the recording's last picture is not shown as its own.
      watchNewSession();
    } catch (error) {
      // The restart belongs to stopping: its failure is logged as the stop's.
      console.error('Failed to stop live recording:', error);
      previewStore.set(null);
      onStore.set(false);
      if (path) report(notice('errors.cameraFailed', error));
      return null;
    }
    if (!path) return null;
    console.log('Live recording saved:', path);
    return { path, stoppedEarly };
  }, [deviceId, onStore, previewStore, recordingStore, report, stopPreviewPolling, watchNewSession]);

  const stop = useCallback(async () => {
    setIsBusy(true);
    try {
      if (recordingStore.get()) await stopRecording();
      stopPreviewPolling();
      await invoke('stop_camera_preview');
      previewStore.set(null);
      onStore.set(false);
      console.log('Live camera stopped');
    } catch (error) {
      console.error('Failed to stop live camera:', error);
      // Its pictures stopped coming all the same: nothing is shown as live.
      previewStore.set(null);
      onStore.set(false);
    } finally {
      setIsBusy(false);
    }
  }, [onStore, previewStore, recordingStore, stopPreviewPolling, stopRecording]);

  const stopIfOn = useCallback(async () => {
    if (onStore.get()) await stop();
  }, [onStore, stop]);

  // The last recording as a file to load, or null when there is none or it
  // cannot be read back.
  const recordedFile = useCallback(async (): Promise<File | null> => {
    const path = recordedPath.current;
    if (!path) return null;
    await stopIfOn();
    try {
      const bytes = await invokeForBase64Bytes('get_recorded_video_base64', { path });
      return fileFromBytes(bytes, 'recording.webm', 'video/webm');
    } catch (error) {
      console.error('Failed to load recording as source:', error);
      return null;
    }
  }, [stopIfOn]);

  // The review player's source: the recording just saved, or nothing.
  const showReview = useCallback(
    async (path: string) => {
      try {
        const bytes = await invokeForBase64Bytes('get_recorded_video_base64', { path });
        setReview(new Blob([bytes], { type: 'video/webm' }));
      } catch (error) {
        console.error('Failed to build recording preview:', error);
      }
    },
    [setReview],
  );
  const clearReview = useCallback(() => setReview(null), [setReview]);

  return {
    devices,
    selectedDevice,
    selectDevice,
    previewFrame,
    isOn,
    isOnNow: onStore.get,
    isBusy,
    isRecording,
    loadDevices,
    start,
    stop,
    stopIfOn,
    startRecording,
    stopRecording,
    recordedFile,
    reviewUrl,
    showReview,
    clearReview,
  };
}
