import { useEffect, useRef, useState } from 'react';
import { AdBanner } from '@/features/ads/ad-banner';
import { useAdPopup } from '@/features/ads/use-ad-popup';
import { useClipUpload } from '@/features/clip-upload/use-clip-upload';
import { VideoInfoCard } from '@/features/clip-upload/video-info-card';
import { DebugLogCard } from '@/features/debug-log/debug-log-card';
import { useDebugLog } from '@/features/debug-log/use-debug-log';
import { useLiveCamera } from '@/features/live-camera/use-live-camera';
import { LoopSettingsCard } from '@/features/loop/loop-settings-card';
import { PerformanceCard } from '@/features/loop/performance-card';
import { useLoop } from '@/features/loop/use-loop';
import { useVirtualCamera } from '@/features/virtual-camera/use-virtual-camera';
import { VirtualCameraCard } from '@/features/virtual-camera/virtual-camera-card';
import { ScreenFrame } from '@/main-view/screen-frame';
import { afterFirstPaint } from '@/hooks/use-after-first-paint';
import { useDocumentTitle } from '@/main-view/use-document-title';
import { useExclusive } from '@/main-view/use-exclusive';
import { useRecordingClock } from '@/features/live-camera/use-recording-clock';
import { AdvancedPanel } from './advanced-panel';
import { ClipFileInput } from './clip-file-input';
import { notice, type Notice } from '@/lib/notice';
import { workStoppedForThisPage } from '@/lib/page-reset';
import { Stage } from './stage';
import { StepCard } from './step-card';
import { LiveStep } from './steps/live-step';
import { LoopStep } from './steps/loop-step';
import { RecordStep } from './steps/record-step';
import { ReviewStep } from './steps/review-step';
import { STEP_POSITION, type Step } from './step';

const STOPPED_ITEMS = { camera: 'pageReset.camera', recording: 'pageReset.recording', loop: 'pageReset.loop' } as const;

function pageResetNotice(): Notice | null {
  const stopped = workStoppedForThisPage();
  return stopped.length ? { key: 'pageReset.stopped', items: stopped.map((work) => STOPPED_ITEMS[work]) } : null;
}

export function MainView() {
  // First, so the console is captured before any other mount effect logs.
  const debugLog = useDebugLog();
  useAdPopup();
  useDocumentTitle();

  const [step, setStep] = useState<Step>('live');
  // The failure of the card's last flow, until the user starts another.
  // It starts with what the native side stopped because this page replaced
  // one that had left it running, said once.
  const [cardError, setCardError] = useState<Notice | null>(pageResetNotice);
  const [busyFlow, runExclusive, runAfterFlow] = useExclusive();

  // A camera shown live from the loop step that then fails gives the loop
  // back, with the user's settings, and says why.
  const afterCameraFailure = useRef<(error: unknown, saved?: Promise<string | null>) => void>(() => {});
  const camera = useLiveCamera(setCardError, (error, saved) => afterCameraFailure.current(error, saved));
  // The review's player could not play the recording.
  const [reviewUnplayable, setReviewUnplayable] = useState(false);
  useEffect(() => setReviewUnplayable(false), [camera.reviewUrl]);
  const clip = useClipUpload();
  const virtualCamera = useVirtualCamera(clip.videoInfo !== null);
  const loop = useLoop(clip.videoInfo, setCardError);
  // The clock stops while the recording is being closed, which takes a moment.
  const recordingSeconds = useRecordingClock(camera.isRecording && busyFlow !== 'stopRecording');
  const fileInputRef = useRef<HTMLInputElement>(null);

  // The camera and the loop take turns; each needs the virtual camera on.
  const goLive = () => camera.start(() => loop.stopIfPlaying().then(virtualCamera.ensureStarted));
  const makeRoomForLoop = () => camera.stopIfOn().then(virtualCamera.ensureStarted);
  const playLoop = () => loop.play(makeRoomForLoop);
  const load = (file: File | null | undefined) => clip.upload(file, () => loop.clipLoaded(makeRoomForLoop));
  const stepNow = useRef(step);
  stepNow.current = step;
  // The review of a recording, with why it ended early when it did.
  const review = async (path: string, stoppedEarly: unknown) => {
    await camera.showReview(path);
    if (stoppedEarly) setCardError(notice('errors.recordingCutShort', stoppedEarly));
    setStep('review');
  };
  afterCameraFailure.current = (error: unknown, saved?: Promise<string | null>) => {
    if (saved) {
      // A recording its camera cut short holds what came before: reviewed.
      void runAfterFlow('stopRecording', async () => {
        const path = await saved;
        if (path && stepNow.current === 'record') await review(path, error);
      });
      return;
    }
    if (step !== 'loop' || !clip.videoInfo) return;
    setCardError(notice('errors.liveFailed', error));
    // After a flow still under way, unless that flow has left the loop step.
    void runAfterFlow('playLoop', async () => {
      if (stepNow.current === 'loop' && !camera.isOnNow()) await playLoop();
    });
  };

  // The first status and the camera list are each read once, after the first
  // paint: the first bridge call sets up the page's request machinery, and
  // the first frame should not wait for that.
  const { refresh: refreshVirtualCamera } = virtualCamera;
  const { loadDevices } = camera;
  useEffect(
    () =>
      afterFirstPaint(() => {
        void refreshVirtualCamera();
        void loadDevices();
      }),
    [loadDevices, refreshVirtualCamera],
  );

  // Every flow of the card runs alone and clears the last flow's failure.
  const flow = (name: string, run: () => Promise<unknown>) => () =>
    void runExclusive(name, async () => {
      setCardError(null);
      await run();
    });
  const goTo = (next: Step) => () => {
    setCardError(null);
    setStep(next);
  };

  const actions = {
    selectDevice: camera.selectDevice,
    startCamera: flow('startCamera', goLive),
    goRecord: goTo('record'),
    chooseFile: () => fileInputRef.current?.click(),
    fileChosen: (file: File | undefined) =>
      flow('upload', async () => {
        if (await load(file)) setStep('loop');
      })(),
    startRecording: flow('startRecording', camera.startRecording),
    stopRecording: flow('stopRecording', async () => {
      const recording = await camera.stopRecording();
      if (recording) await review(recording.path, recording.stoppedEarly);
    }),
    backToLive: goTo('live'),
    retake: () => {
      camera.clearReview();
      goTo('record')();
    },
    useClip: flow('useClip', async () => {
      const file = await camera.recordedFile();
      if (!file || !(await load(file))) return;
      camera.clearReview();
      setStep('loop');
    }),
    setLive: (on: boolean) =>
      flow('setLive', async () => {
        if (on) {
          // A camera that cannot start must not leave the loop stopped.
          if (!(await goLive()) && clip.videoInfo) await playLoop();
        } else {
          await camera.stop();
          await playLoop();
        }
      })(),
    playLoop: flow('playLoop', playLoop),
    recordNew: flow('recordNew', async () => {
      await loop.stop();
      camera.clearReview();
      // A camera that cannot start must not leave the loop stopped.
      if (!(await goLive())) {
        if (clip.videoInfo) await playLoop();
        return;
      }
      setStep('record');
    }),
    stop: flow('stop', async () => {
      await loop.stop();
      await camera.stopIfOn();
      await virtualCamera.stop();
      camera.clearReview();
      setStep('live');
    }),
  };

  const stepScreen = () => {
    switch (step) {
      case 'live':
        return (
          <LiveStep
            devices={camera.devices}
            selectedDevice={camera.selectedDevice}
            isLiveCameraOn={camera.isOn}
            isLiveCameraBusy={camera.isBusy}
            isUploading={clip.isUploading}
            busyFlow={busyFlow}
            notices={[cardError, virtualCamera.error, clip.error]}
            onSelectDevice={actions.selectDevice}
            onStartCamera={actions.startCamera}
            onNext={actions.goRecord}
            onChooseFile={actions.chooseFile}
          />
        );
      case 'record':
        return (
          <RecordStep
            isRecording={camera.isRecording}
            recordingSeconds={recordingSeconds}
            busyFlow={busyFlow}
            notices={[cardError]}
            onStartRecording={actions.startRecording}
            onStopRecording={actions.stopRecording}
            onBack={actions.backToLive}
          />
        );
      case 'review':
        return (
          <ReviewStep
            busyFlow={busyFlow}
            canUse={!reviewUnplayable}
            notices={[cardError, reviewUnplayable ? { key: 'errors.reviewUnplayable' } : null, clip.error]}
            onRetake={actions.retake}
            onUseClip={actions.useClip}
          />
        );
      case 'loop':
        return (
          <LoopStep
            isLiveCameraOn={camera.isOn}
            hasLivePicture={camera.previewFrame !== null}
            isLiveCameraBusy={camera.isBusy}
            hasCamera={camera.devices.length > 0}
            isLoopPlaying={loop.isPlaying}
            isVirtualCameraActive={virtualCamera.isActive}
            isVirtualCameraFeeding={virtualCamera.isFeeding}
            loopEnd={loop.loopEnd}
            busyFlow={busyFlow}
            notices={[cardError, virtualCamera.error]}
            onPlayLoop={actions.playLoop}
            onSetLive={actions.setLive}
            onRecordNew={actions.recordNew}
            onStop={actions.stop}
          />
        );
    }
  };

  return (
    <>
      <ScreenFrame
        banner={<AdBanner />}
        currentStep={STEP_POSITION[step]}
        stage={
          <Stage
            step={step}
            reviewUrl={camera.reviewUrl}
            onReviewUnplayable={() => setReviewUnplayable(true)}
            isLiveCameraOn={camera.isOn}
            previewFrame={camera.previewFrame}
            currentFrame={loop.currentFrame}
            isRecording={camera.isRecording}
            recordingSeconds={recordingSeconds}
            isLoopPlaying={loop.isPlaying}
            streamStatus={loop.streamStatus}
            isUploading={clip.isUploading}
            uploadProgress={clip.progress}
          />
        }
        stepCard={<StepCard step={step}>{stepScreen()}</StepCard>}
        advanced={
          <AdvancedPanel>
            <VirtualCameraCard camera={virtualCamera} />
            <LoopSettingsCard loop={loop} />
            {clip.videoInfo && <VideoInfoCard info={clip.videoInfo} />}
            <PerformanceCard loop={loop} />
            <DebugLogCard log={debugLog} />
          </AdvancedPanel>
        }
      />
      <ClipFileInput ref={fileInputRef} onFile={actions.fileChosen} />
    </>
  );
}
