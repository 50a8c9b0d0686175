import { useCallback, useRef, useState } from 'react';
import { useObjectUrl } from '@/hooks/use-object-url';
import { usePreviewPolling } from '@/hooks/use-preview-polling';
import { useStore } from '@/hooks/use-store';
import { invoke, invokeForBase64Bytes } from '@/lib/bridge';
import { fileFromBytes } from '@/lib/file-bytes';
import { notice, type ReportFailure } from '@/main-view/notice';
import { devicePath, isOwnCamera } from './devices';

// The real camera: the devices offered, the preview and the recording.
export function useLiveCamera(report: ReportFailure) {
  const [devices, setDevices] = useState<string[]>([]);
  const [selectedDevice, selectedStore] = useStore('');
  const [previewFrame, setPreviewFrame] = useState<string | null>(null);
  const [isOn, onStore] = useStore(false);
  const [isBusy, setIsBusy] = useState(false);
  const [isRecording, recordingStore] = useStore(false);
  // Only flows read it; nothing shows it.
  const recordedPath = useRef<string | null>(null);
  const { startPreviewPolling, stopPreviewPolling } = usePreviewPolling(setPreviewFrame);
  const [reviewUrl, setReview] = useObjectUrl();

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

  // True when the preview came on; `prepare` runs first, inside the busy time.
  const start = useCallback(
    async (prepare: () => Promise<void>): Promise<boolean> => {
      setIsBusy(true);
      try {
        await prepare();
        await invoke('start_camera_preview', { deviceId: deviceId() });
        startPreviewPolling();
        onStore.set(true);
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
    [deviceId, onStore, report, startPreviewPolling],
  );

  const startRecording = useCallback(async () => {
    try {
      await invoke('start_camera_recording', { deviceId: deviceId() });
      recordingStore.set(true);
      console.log('Live recording started (still streaming to virtual camera)');
    } catch (error) {
      console.error('Failed to start live recording:', error);
      report(notice('errors.recordingFailed', error));
    }
  }, [deviceId, recordingStore, report]);

  const stopRecording = useCallback(async (): Promise<string | null> => {
    try {
      const path = await invoke('stop_camera_recording');
      recordedPath.current = path;
      recordingStore.set(false);
      // Ending a recording ends the capture, so the preview is started again.
      await invoke('start_camera_preview', { deviceId: deviceId() });
      console.log('Live recording saved:', path);
      return path;
    } catch (error) {
      console.error('Failed to stop live recording:', error);
      recordingStore.set(false);
      report(notice('errors.recordingFailed', error));
      return null;
    }
  }, [deviceId, recordingStore, report]);

  const stop = useCallback(async () => {
    setIsBusy(true);
    try {
      if (recordingStore.get()) await stopRecording();
      stopPreviewPolling();
      await invoke('stop_camera_preview');
      setPreviewFrame(null);
      onStore.set(false);
      console.log('Live camera stopped');
    } catch (error) {
      console.error('Failed to stop live camera:', error);
    } finally {
      setIsBusy(false);
    }
  }, [onStore, recordingStore, stopPreviewPolling, stopRecording]);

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
