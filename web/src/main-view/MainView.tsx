import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AdBanner } from '@/features/ads/AdBanner';
import { useAdPopup } from '@/features/ads/use-ad-popup';
import { DebugLogCard } from '@/features/debug-log/DebugLogCard';
import { useDebugLog } from '@/features/debug-log/use-debug-log';
import { ScreenFrame } from '@/components/ScreenFrame';
import { afterFirstPaint } from '@/hooks/use-after-first-paint';
import { useFramePolling } from '@/hooks/use-frame-polling';
import { useExclusive } from '@/hooks/use-exclusive';
import { useInterval } from '@/hooks/use-interval';
import { usePreviewPolling } from '@/hooks/use-preview-polling';
import { useRecordingClock } from '@/hooks/use-recording-clock';
import { useRefState } from '@/hooks/use-ref-state';
import { invoke, invokeForBase64Bytes } from '@/lib/bridge';
import { fileFromBytes } from '@/lib/file-bytes';
import { formatClock, formatRounded } from '@/lib/format';
import { CurrentFrame, LatestFrameHolder } from '@/lib/frames';
import { unlessSame } from '@/lib/value-store';
import type { PerformanceMetrics, StreamStatus, VideoInfo, VirtualCameraStatus } from '@/lib/types';
import { AdvancedPanel } from './AdvancedPanel';
import {
  devicePath,
  errorMessage,
  INITIAL_PERFORMANCE_METRICS,
  INITIAL_STREAM_STATUS,
  INITIAL_VIRTUAL_CAMERA_STATUS,
  isOwnCamera,
  loadNotice,
  loopCountFor,
  loopEndOf,
  notice,
  RetryableLoadError,
  STATUS_POLL_MS,
  type LoopEnd,
  type Notice,
  STEP_POSITION,
  VIRTUAL_CAMERA_CONFIG,
  virtualCameraNotice,
  type Step,
} from './constants';
import { Stage } from './Stage';
import { StepCard } from './StepCard';

export const VIDEO_FILE_INPUT_ID = 'video-file-input';

export function MainView() {
  // First, so the console is captured before any other mount effect logs.
  const debugLog = useDebugLog();
  useAdPopup();
  const { i18n } = useTranslation();

  const [step, setStep] = useState<Step>('live');
  const [isLoopPlaying, setIsLoopPlaying, isLoopPlayingRef] = useRefState(false);
  const [isVirtualCameraActive, setIsVirtualCameraActive, isVirtualCameraActiveRef] = useRefState(false);
  const [virtualCameraStatus, setVirtualCameraStatus] = useState<VirtualCameraStatus>(INITIAL_VIRTUAL_CAMERA_STATUS);
  const [isVirtualCameraBusy, setIsVirtualCameraBusy] = useState(false);
  const [loopSetting, setLoopSetting] = useState(10);
  const [autoPlay, setAutoPlay, autoPlayRef] = useRefState(true);
  const [videoInfo, setVideoInfo, videoInfoRef] = useRefState<VideoInfo | null>(null);
  const [currentFrame] = useState(() => new CurrentFrame());
  const [streamStatus, setStreamStatus] = useState<StreamStatus>(INITIAL_STREAM_STATUS);
  const [performanceMetrics, setPerformanceMetrics] = useState<PerformanceMetrics>(INITIAL_PERFORMANCE_METRICS);
  const [showPerformanceMetrics, setShowPerformanceMetrics, showPerformanceMetricsRef] = useRefState(false);
  const [isUploading, setIsUploading] = useState(false);
  const [uploadProgress, setUploadProgress] = useState(0);
  const [uploadError, setUploadError] = useState<Notice | null>(null);
  const [isLiveCameraOn, setIsLiveCameraOn, isLiveCameraOnRef] = useRefState(false);
  const [isLiveCameraBusy, setIsLiveCameraBusy] = useState(false);
  const [isRecording, setIsRecording, isRecordingRef] = useRefState(false);
  const [, setRecordedPath, recordedPathRef] = useRefState<string | null>(null);
  const [reviewUrl, setReviewUrlState] = useState<string | null>(null);
  const [devices, setDevices] = useState<string[]>([]);
  const [selectedDevice, setSelectedDevice, selectedDeviceRef] = useRefState('');
  const [previewFrame, setPreviewFrame] = useState<string | null>(null);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  // Why the last start of the virtual camera failed, until one succeeds.
  const [virtualCameraError, setVirtualCameraError] = useState<Notice | null>(null);
  // The failure of the card's last flow, until the user starts another.
  const [cardError, setCardError] = useState<Notice | null>(null);
  // How the native side ended the loop the page had started.
  const [loopEnd, setLoopEnd] = useState<LoopEnd | null>(null);
  const [busyFlow, runExclusive] = useExclusive();

  // The clock stops while the recording is being closed, which takes a moment.
  const recordingSeconds = useRecordingClock(isRecording && busyFlow !== 'stopRecording');
  const [holder] = useState(() => new LatestFrameHolder());
  // Bumped at every start of the loop, so a status reply asked for before the
  // start cannot report the new run as finished.
  const loopGeneration = useRef(0);

  const { startFramePolling } = useFramePolling(holder, currentFrame.set);
  const { startPreviewPolling, stopPreviewPolling } = usePreviewPolling(setPreviewFrame);

  // The review player's object URL is revoked whenever it is replaced or
  // cleared, and when the view goes away.
  const reviewUrlRef = useRef<string | null>(null);
  const setReviewUrl = useCallback((next: string | null) => {
    if (reviewUrlRef.current && reviewUrlRef.current !== next) URL.revokeObjectURL(reviewUrlRef.current);
    reviewUrlRef.current = next;
    setReviewUrlState(next);
  }, []);

  const deviceId = () => selectedDeviceRef.current || null;

  const loadCameraList = useCallback(async () => {
    try {
      const entries = await invoke<string[]>('list_video_devices');
      const offered = entries.filter((entry) => !isOwnCamera(entry));
      setDevices(offered);
      if (offered.length > 0 && !selectedDeviceRef.current) setSelectedDevice(devicePath(offered[0]));
    } catch (error) {
      console.error('Failed to list video devices:', error);
    }
  }, [selectedDeviceRef, setSelectedDevice]);

  const takeVirtualCameraStatus = useCallback(
    (status: VirtualCameraStatus) => {
      setVirtualCameraStatus(unlessSame(status));
      setIsVirtualCameraActive(status.is_active);
    },
    [setIsVirtualCameraActive],
  );

  const refreshVirtualCameraStatus = useCallback(async () => {
    try {
      takeVirtualCameraStatus(await invoke<VirtualCameraStatus>('get_virtual_camera_status'));
    } catch (error) {
      console.error('Failed to get virtual camera status:', error);
    }
  }, [takeVirtualCameraStatus]);

  const startVirtualCamera = useCallback(async () => {
    setIsVirtualCameraBusy(true);
    try {
      takeVirtualCameraStatus(await invoke<VirtualCameraStatus>('start_virtual_camera', { config: VIRTUAL_CAMERA_CONFIG }));
      setVirtualCameraError(null);
      console.log('Virtual camera started successfully');
    } catch (error) {
      console.error('Failed to start virtual camera:', error);
      setIsVirtualCameraActive(false);
      setVirtualCameraError(virtualCameraNotice(error));
    } finally {
      setIsVirtualCameraBusy(false);
    }
  }, [setIsVirtualCameraActive, takeVirtualCameraStatus]);

  const stopVirtualCamera = useCallback(async () => {
    setIsVirtualCameraBusy(true);
    try {
      takeVirtualCameraStatus(await invoke<VirtualCameraStatus>('stop_virtual_camera'));
      console.log('Virtual camera stopped successfully');
    } catch (error) {
      console.error('Failed to stop virtual camera:', error);
    } finally {
      setIsVirtualCameraBusy(false);
    }
  }, [takeVirtualCameraStatus]);

  const stopLoopPlayback = useCallback(async () => {
    if (!videoInfoRef.current) return;
    try {
      await invoke('stop_video_stream');
      setIsLoopPlaying(false);
      holder.stop();
      currentFrame.set(null);
    } catch (error) {
      console.error('Error stopping video:', error);
    }
  }, [currentFrame, holder, setIsLoopPlaying, videoInfoRef]);

  const stopRecording = useCallback(async (): Promise<string | null> => {
    try {
      const path = await invoke<string>('stop_camera_recording');
      setRecordedPath(path);
      setIsRecording(false);
      // Ending a recording ends the capture, so the preview is started again.
      await invoke('start_camera_preview', { deviceId: deviceId() });
      console.log('Live recording saved:', path);
      return path;
    } catch (error) {
      console.error('Failed to stop live recording:', error);
      setIsRecording(false);
      setCardError(notice('errors.recordingFailed', error));
      return null;
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setIsRecording, setRecordedPath]);

  // True when the preview came on.
  const startLiveCamera = useCallback(async (): Promise<boolean> => {
    setIsLiveCameraBusy(true);
    try {
      if (isLoopPlayingRef.current) await stopLoopPlayback();
      if (!isVirtualCameraActiveRef.current) await startVirtualCamera();
      await invoke('start_camera_preview', { deviceId: deviceId() });
      startPreviewPolling();
      setIsLiveCameraOn(true);
      console.log('Live camera started');
      return true;
    } catch (error) {
      console.error('Failed to start live camera:', error);
      setIsLiveCameraOn(false);
      setCardError(notice('errors.cameraFailed', error));
      return false;
    } finally {
      setIsLiveCameraBusy(false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isLoopPlayingRef, isVirtualCameraActiveRef, setIsLiveCameraOn, startPreviewPolling, startVirtualCamera, stopLoopPlayback]);

  const stopLiveCamera = useCallback(async () => {
    setIsLiveCameraBusy(true);
    try {
      if (isRecordingRef.current) await stopRecording();
      stopPreviewPolling();
      await invoke('stop_camera_preview');
      setPreviewFrame(null);
      setIsLiveCameraOn(false);
      console.log('Live camera stopped');
    } catch (error) {
      console.error('Failed to stop live camera:', error);
    } finally {
      setIsLiveCameraBusy(false);
    }
  }, [isRecordingRef, setIsLiveCameraOn, stopPreviewPolling, stopRecording]);

  const startRecording = useCallback(async () => {
    try {
      await invoke('start_camera_recording', { deviceId: deviceId() });
      setIsRecording(true);
      console.log('Live recording started (still streaming to virtual camera)');
    } catch (error) {
      console.error('Failed to start live recording:', error);
      setCardError(notice('errors.recordingFailed', error));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setIsRecording]);

  const buildReviewPreview = useCallback(
    async (path: string) => {
      try {
        const bytes = await invokeForBase64Bytes('get_recorded_video_base64', { path });
        setReviewUrl(URL.createObjectURL(new Blob([bytes], { type: 'video/webm' })));
      } catch (error) {
        console.error('Failed to build recording preview:', error);
      }
    },
    [setReviewUrl],
  );

  const startLoopPlayback = useCallback(async () => {
    try {
      if (isLiveCameraOnRef.current) await stopLiveCamera();
      if (!isVirtualCameraActiveRef.current) await startVirtualCamera();
      loopGeneration.current += 1;
      setLoopEnd(null);
      await invoke('start_video_stream');
      loopGeneration.current += 1;
      setIsLoopPlaying(true);
      startFramePolling();
    } catch (error) {
      console.error('Error starting loop playback:', error);
      setIsLoopPlaying(false);
      setCardError(notice('errors.loopFailed', error));
    }
  }, [isLiveCameraOnRef, isVirtualCameraActiveRef, setIsLoopPlaying, startFramePolling, startVirtualCamera, stopLiveCamera]);

  const handleVideoFile = useCallback(
    async (file: File | null | undefined): Promise<boolean> => {
      if (!file || !file.type.startsWith('video/')) {
        console.log('Invalid file selected or no file selected');
        return false;
      }
      console.log('File selected:', file.name, 'Size:', file.size, 'Type:', file.type);
      setIsUploading(true);
      setUploadProgress(0);
      setUploadError(null);
      try {
        // A failed fetch of the upload client is the one load failure a
        // retry can mend; every other one carries the native side's reason.
        const { uploadVideoFileStream } = await import('@/lib/stream-upload').catch((error: unknown) => {
          throw new RetryableLoadError(errorMessage(error));
        });
        console.log('Starting video upload...');
        const info = await uploadVideoFileStream(file, (report) => {
          console.log('Upload progress:', `${report.progress}%`);
          setUploadProgress(report.progress);
        });
        console.log('Video uploaded successfully:', info);
        setVideoInfo(info);
        console.log('Video metadata updated:', {
          name: info.filename,
          duration: formatClock(info.duration),
          resolution: `${info.width}x${info.height}`,
          fps: `${formatRounded(info.fps)}fps`,
        });
        setUploadError(null);
        setIsLoopPlaying(false);
        setLoopEnd(null);
        if (autoPlayRef.current) {
          console.log('Auto-starting video playback...');
          await startLoopPlayback();
        }
        return true;
      } catch (error) {
        console.error('Error uploading video:', error);
        setUploadError(loadNotice(error));
        setVideoInfo(null);
        return false;
      } finally {
        setIsUploading(false);
        setUploadProgress(100);
      }
    },
    [autoPlayRef, setIsLoopPlaying, setVideoInfo, startLoopPlayback],
  );

  const useRecordingAsLoop = useCallback(async (): Promise<boolean> => {
    const path = recordedPathRef.current;
    if (!path) return false;
    if (isLiveCameraOnRef.current) await stopLiveCamera();
    let file: File;
    try {
      const bytes = await invokeForBase64Bytes('get_recorded_video_base64', { path });
      file = fileFromBytes(bytes, 'recording.webm', 'video/webm');
    } catch (error) {
      console.error('Failed to load recording as source:', error);
      return false;
    }
    return handleVideoFile(file);
  }, [handleVideoFile, isLiveCameraOnRef, recordedPathRef, stopLiveCamera]);

  // Mount: the document title follows the language; the first status and the
  // camera list are each read once, after the first paint: the first bridge
  // call sets up the page's request machinery, and the first frame should not
  // wait for that.
  useEffect(() => {
    const applyTitle = () => {
      document.title = i18n.t('app.title');
    };
    applyTitle();
    i18n.on('languageChanged', applyTitle);
    const cancelReads = afterFirstPaint(() => {
      void refreshVirtualCameraStatus();
      void loadCameraList();
    });
    return () => {
      cancelReads();
      i18n.off('languageChanged', applyTitle);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Tear-down: the loops stop through their own hooks; the holder and the
  // review URL are released here.
  useEffect(
    () => () => {
      holder.stop();
      if (reviewUrlRef.current) URL.revokeObjectURL(reviewUrlRef.current);
      reviewUrlRef.current = null;
    },
    [holder],
  );

  // The loop settings reach the native side with every clip and every change
  // while a clip is loaded.
  useEffect(() => {
    if (!videoInfo) return;
    invoke('set_video_loop_settings', { loopCount: loopCountFor(loopSetting), autoStart: autoPlay }).catch((error) =>
      console.error(error),
    );
  }, [videoInfo, loopSetting, autoPlay]);

  useInterval(videoInfo !== null, STATUS_POLL_MS, () => {
    const generation = loopGeneration.current;
    void (async () => {
      try {
        const status = await invoke<StreamStatus>('get_video_stream_status');
        setStreamStatus(unlessSame(status));
        if (showPerformanceMetricsRef.current) {
          setPerformanceMetrics(await invoke<PerformanceMetrics>('get_performance_metrics'));
        }
        void refreshVirtualCameraStatus();
        if (!status.is_playing && isLoopPlayingRef.current && generation === loopGeneration.current) {
          setIsLoopPlaying(false);
          setLoopEnd(loopEndOf(status));
          holder.stop();
        }
      } catch (error) {
        console.error('Error getting stream status:', error);
      }
    })();
  });

  const fileInputRef = useRef<HTMLInputElement>(null);

  const onFileChosen = async (input: HTMLInputElement) => {
    const file = input.files?.[0];
    input.value = '';
    await runExclusive('upload', async () => {
      setCardError(null);
      if (await handleVideoFile(file)) setStep('loop');
    });
  };

  // Every flow of the card runs alone and clears the last flow's failure.
  const flow = (name: string, run: () => Promise<void>) => () =>
    void runExclusive(name, async () => {
      setCardError(null);
      await run();
    });

  const actions = {
    selectDevice: (entry: string) => setSelectedDevice(devicePath(entry)),
    startCamera: flow('startCamera', async () => {
      await startLiveCamera();
    }),
    goRecord: () => {
      setCardError(null);
      setStep('record');
    },
    chooseFile: () => fileInputRef.current?.click(),
    startRecording: flow('startRecording', startRecording),
    stopRecording: flow('stopRecording', async () => {
      const path = await stopRecording();
      if (!path) return;
      await buildReviewPreview(path);
      setStep('review');
    }),
    backToLive: () => {
      setCardError(null);
      setStep('live');
    },
    retake: () => {
      setCardError(null);
      setReviewUrl(null);
      setStep('record');
    },
    useClip: flow('useClip', async () => {
      if (await useRecordingAsLoop()) {
        setReviewUrl(null);
        setStep('loop');
      }
    }),
    setLive: (on: boolean) =>
      flow('setLive', async () => {
        if (on) {
          // A camera that cannot start must not leave the loop stopped.
          if (!(await startLiveCamera()) && videoInfoRef.current) await startLoopPlayback();
        } else {
          await stopLiveCamera();
          await startLoopPlayback();
        }
      })(),
    playLoop: flow('playLoop', startLoopPlayback),
    recordNew: flow('recordNew', async () => {
      await stopLoopPlayback();
      setReviewUrl(null);
      await startLiveCamera();
      setStep('record');
    }),
    stop: flow('stop', async () => {
      await stopLoopPlayback();
      if (isLiveCameraOnRef.current) await stopLiveCamera();
      await stopVirtualCamera();
      setReviewUrl(null);
      setStep('live');
    }),
  };

  return (
    <>
      <ScreenFrame
        banner={<AdBanner />}
        currentStep={STEP_POSITION[step]}
        stage={
          <Stage
            step={step}
            reviewUrl={reviewUrl}
            isLiveCameraOn={isLiveCameraOn}
            previewFrame={previewFrame}
            currentFrame={currentFrame}
            isRecording={isRecording}
            recordingSeconds={recordingSeconds}
            isLoopPlaying={isLoopPlaying}
            streamStatus={streamStatus}
            isUploading={isUploading}
            uploadProgress={uploadProgress}
          />
        }
        stepCard={
          <StepCard
            step={step}
            devices={devices}
            selectedDevice={selectedDevice}
            isLiveCameraOn={isLiveCameraOn}
            isLiveCameraBusy={isLiveCameraBusy}
            isRecording={isRecording}
            recordingSeconds={recordingSeconds}
            uploadError={uploadError}
            isUploading={isUploading}
            busyFlow={busyFlow}
            cardError={cardError}
            virtualCameraError={virtualCameraError}
            isVirtualCameraActive={isVirtualCameraActive}
            isLoopPlaying={isLoopPlaying}
            loopEnd={loopEnd}
            actions={actions}
          />
        }
        advanced={
          <AdvancedPanel
            open={advancedOpen}
            onToggle={() => setAdvancedOpen(!advancedOpen)}
            virtualCameraStatus={virtualCameraStatus}
            isVirtualCameraActive={isVirtualCameraActive}
            isVirtualCameraBusy={isVirtualCameraBusy}
            virtualCameraError={virtualCameraError}
            onVirtualCameraChange={(on) => void (on ? startVirtualCamera() : stopVirtualCamera())}
            loopSetting={loopSetting}
            onLoopSettingChange={setLoopSetting}
            autoPlay={autoPlay}
            onAutoPlayChange={setAutoPlay}
            videoInfo={videoInfo}
            showPerformanceMetrics={showPerformanceMetrics}
            onShowPerformanceMetricsChange={setShowPerformanceMetrics}
            performanceMetrics={performanceMetrics}
            streamStatus={streamStatus}
            isLoopPlaying={isLoopPlaying}
            debugLog={<DebugLogCard log={debugLog} />}
          />
        }
      />
      <input
        ref={fileInputRef}
        id={VIDEO_FILE_INPUT_ID}
        type="file"
        accept="video/*"
        className="hidden"
        onChange={(event) => void onFileChosen(event.currentTarget)}
      />
    </>
  );
}
