import type { ReactNode } from 'react';
import type { ParseKeys as TranslationKey } from 'i18next';
import { ArrowRight, Camera, Circle, LoaderCircle, Play, Radio, RotateCcw, ShieldCheck, ShieldAlert, Square, Upload } from 'lucide-react';
import { Trans, useTranslation } from 'react-i18next';
import { Button } from '@/components/ui/button';
import { Card } from '@/components/ui/card';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui/select';
import { Switch } from '@/components/ui/switch';
import { formatClock } from '@/lib/format';
import { cn } from '@/lib/utils';
import { devicePath } from '@/features/live-camera/devices';
import type { LoopEnd } from '@/features/loop/loop-count';
import type { Notice } from '@/lib/notice';
import type { Step } from './steps';
import { NoticeText } from '@/components/NoticeText';

export interface StepActions {
  selectDevice: (entry: string) => void;
  startCamera: () => void;
  goRecord: () => void;
  chooseFile: () => void;
  startRecording: () => void;
  stopRecording: () => void;
  backToLive: () => void;
  retake: () => void;
  useClip: () => void;
  setLive: (on: boolean) => void;
  playLoop: () => void;
  recordNew: () => void;
  stop: () => void;
}

interface StepCardProps {
  step: Step;
  devices: string[];
  selectedDevice: string;
  isLiveCameraOn: boolean;
  /** The live camera's current session has sent a picture. */
  hasLivePicture: boolean;
  isLiveCameraBusy: boolean;
  isRecording: boolean;
  recordingSeconds: number;
  uploadError: Notice | null;
  isUploading: boolean;
  /** The card's flow under way, if any: its buttons wait for it. */
  busyFlow: string | null;
  cardError: Notice | null;
  virtualCameraError: Notice | null;
  isVirtualCameraActive: boolean;
  isLoopPlaying: boolean;
  loopEnd: LoopEnd | null;
  actions: StepActions;
}

// Marks the button of a flow under way.
function Working({ busy, icon }: { busy: boolean; icon: ReactNode }) {
  return busy ? <LoaderCircle className="animate-spin" aria-hidden="true" /> : <>{icon}</>;
}

function NoticeBox({ notice }: { notice: Notice | null }) {
  if (!notice) return null;
  return (
    <div role="alert" className="space-y-1 rounded-md border border-red-500/40 bg-red-500/20 p-3 text-sm text-red-300">
      <NoticeText notice={notice} />
    </div>
  );
}

function Heading({ title, desc }: { title: string; desc: ReactNode }) {
  return (
    <div className="space-y-1.5">
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="text-sm text-muted-foreground">{desc}</p>
    </div>
  );
}

function LiveStep(props: StepCardProps) {
  const { t } = useTranslation();
  const { devices, selectedDevice, isLiveCameraOn, isLiveCameraBusy, uploadError, isUploading, busyFlow, actions } = props;
  const selectedEntry = devices.find((entry) => devicePath(entry) === selectedDevice);
  return (
    <>
      <Heading title={t('step1.title')} desc={t('step1.desc')} />
      {devices.length > 0 ? (
        <div className="space-y-2">
          <label className="text-sm font-medium" id="camera-select-label">
            {t('step1.cameraLabel')}
          </label>
          <Select
            value={selectedEntry ?? ''}
            onValueChange={actions.selectDevice}
            disabled={isLiveCameraOn || isLiveCameraBusy}
          >
            <SelectTrigger
              aria-labelledby="camera-select-label"
              className="h-auto min-h-10 text-start [&>span]:line-clamp-none [&>span]:break-all"
            >
              <SelectValue placeholder={t('step1.cameraPlaceholder')} />
            </SelectTrigger>
            <SelectContent>
              {devices.map((entry) => (
                <SelectItem key={entry} value={entry}>
                  {entry}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
      ) : (
        <p className="text-sm text-muted-foreground" id="no-camera-text">
          {t('step1.noCamera')}
        </p>
      )}
      {isLiveCameraOn ? (
        <Button variant="hero" className="w-full" onClick={actions.goRecord}>
          {t('step1.next')}
          <ArrowRight className="rtl:-scale-x-100" aria-hidden="true" />
        </Button>
      ) : (
        <Button
          variant="hero"
          className="w-full"
          onClick={actions.startCamera}
          disabled={isLiveCameraBusy || devices.length === 0 || busyFlow !== null}
          aria-describedby={devices.length === 0 ? 'no-camera-text' : undefined}
        >
          <Working busy={isLiveCameraBusy} icon={<Camera aria-hidden="true" />} />
          {t('step1.startCamera')}
        </Button>
      )}
      <Button
        variant="link"
        size="sm"
        className="w-full px-0 text-muted-foreground"
        onClick={actions.chooseFile}
        disabled={busyFlow !== null}
      >
        <Working busy={isUploading} icon={<Upload aria-hidden="true" />} />
        {t('step1.loopExisting')}
      </Button>
      <NoticeBox notice={props.cardError} />
      <NoticeBox notice={props.virtualCameraError} />
      <NoticeBox notice={uploadError} />
    </>
  );
}

function RecordStep({ isRecording, recordingSeconds, busyFlow, cardError, actions }: StepCardProps) {
  const { t } = useTranslation();
  return (
    <>
      <Heading title={t('step2.title')} desc={t('step2.desc')} />
      {isRecording ? (
        <Button variant="hero" className="w-full" onClick={actions.stopRecording} disabled={busyFlow !== null}>
          <Working busy={busyFlow === 'stopRecording'} icon={<Square aria-hidden="true" />} />
          {t('step2.stop', { time: formatClock(recordingSeconds) })}
        </Button>
      ) : (
        <Button variant="destructive" className="w-full" onClick={actions.startRecording} disabled={busyFlow !== null}>
          <Working busy={busyFlow === 'startRecording'} icon={<Circle className="fill-current" aria-hidden="true" />} />
          {t('step2.start')}
        </Button>
      )}
      <Button
        variant="link"
        size="sm"
        className="w-full text-muted-foreground"
        onClick={actions.backToLive}
        disabled={isRecording || busyFlow !== null}
      >
        {t('step2.back')}
      </Button>
      <NoticeBox notice={cardError} />
    </>
  );
}

// Two buttons side by side while they fit, one above the other when a
// language's texts do not.
const BUTTON_ROW = 'flex flex-wrap gap-2 [&>*]:min-w-fit [&>*]:flex-1';

function ReviewStep({ busyFlow, cardError, uploadError, actions }: StepCardProps) {
  const { t } = useTranslation();
  return (
    <>
      <Heading title={t('review.title')} desc={t('review.desc')} />
      <div className={BUTTON_ROW}>
        <Button variant="outline" onClick={actions.retake} disabled={busyFlow !== null}>
          <RotateCcw aria-hidden="true" />
          {t('review.retake')}
        </Button>
        <Button variant="hero" onClick={actions.useClip} disabled={busyFlow !== null} aria-busy={busyFlow === 'useClip'}>
          {busyFlow === 'useClip' && <LoaderCircle className="animate-spin" aria-hidden="true" />}
          {t('review.use')}
          <ArrowRight className="rtl:-scale-x-100" aria-hidden="true" />
        </Button>
      </div>
      <NoticeBox notice={cardError} />
      <NoticeBox notice={uploadError} />
    </>
  );
}

const EMPHASIS = <span className="font-medium text-foreground" />;

type LoopState = 'live' | 'starting' | 'unseen' | 'covered' | 'ended' | 'failed' | 'stopped' | 'paused';

// What the loop card may claim, from what the native side last reported.
function loopState(props: StepCardProps): LoopState {
  const { isLiveCameraOn, hasLivePicture, isLoopPlaying, isVirtualCameraActive, loopEnd } = props;
  if (isLiveCameraOn || isLoopPlaying) {
    if (!isVirtualCameraActive) return 'unseen';
    if (isLiveCameraOn) return hasLivePicture ? 'live' : 'starting';
    return 'covered';
  }
  return loopEnd?.kind ?? 'paused';
}

const LOOP_TEXTS: Record<Exclude<LoopState, 'covered'>, { title: TranslationKey; desc?: TranslationKey }> = {
  live: { title: 'loop.titleLive' },
  starting: { title: 'stage.startingCamera' },
  unseen: { title: 'loop.titleUnseen', desc: 'loop.unseen' },
  ended: { title: 'loop.titleEnded', desc: 'loop.ended' },
  failed: { title: 'loop.titleFailed', desc: 'loop.failed' },
  stopped: { title: 'loop.titleStopped', desc: 'loop.stopped' },
  paused: { title: 'loop.titlePaused', desc: 'loop.paused' },
};

function LoopHeading({ state, reason }: { state: LoopState; reason?: string }) {
  const { t } = useTranslation();
  const texts = state === 'covered' ? null : LOOP_TEXTS[state];
  const Icon = state === 'covered' || state === 'live' ? ShieldCheck : ShieldAlert;
  return (
    <div className="space-y-1.5">
      <h2 className="flex items-center gap-2 text-lg font-semibold">
        <Icon
          className={cn('h-5 w-5 shrink-0', state === 'unseen' || state === 'failed' ? 'text-red-400' : 'text-primary')}
          aria-hidden="true"
        />
        {t(texts ? texts.title : 'loop.title')}
      </h2>
      {texts === null ? (
        <p className="text-sm text-muted-foreground">
          <Trans i18nKey="loop.covered" components={{ apps: EMPHASIS, device: EMPHASIS }} />
        </p>
      ) : (
        texts.desc && <p className="text-sm text-muted-foreground">{t(texts.desc)}</p>
      )}
      {/* The native side's own words, as the log has them. */}
      {reason && (
        <p className="break-words font-mono text-xs text-red-300" dir="ltr" data-testid="loop-end-reason">
          {reason}
        </p>
      )}
    </div>
  );
}

function LoopStep(props: StepCardProps) {
  const { t } = useTranslation();
  const { isLiveCameraOn, isLiveCameraBusy, devices, busyFlow, actions } = props;
  const state = loopState(props);
  const reason = state === 'failed' && props.loopEnd?.kind === 'failed' ? props.loopEnd.reason : undefined;
  // Without a webcam there is nothing to jump in with, nor to record with.
  const canGoLive = isLiveCameraOn || devices.length > 0;
  const liveDesc = isLiveCameraOn ? 'loop.liveOnDesc' : canGoLive ? 'loop.liveOffDesc' : 'loop.liveNoCameraDesc';
  return (
    <>
      <LoopHeading state={state} reason={reason} />
      {(state === 'paused' || state === 'ended' || state === 'failed' || state === 'stopped') && (
        <Button variant="hero" className="w-full" onClick={actions.playLoop} disabled={busyFlow !== null}>
          <Working busy={busyFlow === 'playLoop'} icon={<Play aria-hidden="true" />} />
          {t('loop.play')}
        </Button>
      )}
      <div className="flex items-center justify-between gap-3 rounded-md border p-3">
        <div className="flex items-start gap-2">
          <Radio className={cn('mt-0.5 h-4 w-4 shrink-0', isLiveCameraOn ? 'text-red-400' : 'text-muted-foreground')} aria-hidden="true" />
          <div>
            <p className="text-sm font-medium" id="live-switch-label">
              {isLiveCameraOn ? t('loop.liveOn') : t('loop.liveOff')}
            </p>
            <p className="text-xs text-muted-foreground" id="live-switch-desc">
              {t(liveDesc)}
            </p>
          </div>
        </div>
        <Switch
          aria-labelledby="live-switch-label"
          aria-describedby="live-switch-desc"
          checked={isLiveCameraOn}
          disabled={isLiveCameraBusy || !canGoLive || busyFlow !== null}
          onCheckedChange={actions.setLive}
        />
      </div>
      <div className={BUTTON_ROW}>
        <Button
          variant="outline"
          onClick={actions.recordNew}
          disabled={!canGoLive || busyFlow !== null}
          aria-describedby={canGoLive ? undefined : 'live-switch-desc'}
        >
          <Working busy={busyFlow === 'recordNew'} icon={<RotateCcw aria-hidden="true" />} />
          {t('loop.recordNew')}
        </Button>
        <Button variant="ghost" onClick={actions.stop} disabled={busyFlow !== null}>
          <Working busy={busyFlow === 'stop'} icon={<Square aria-hidden="true" />} />
          {t('loop.stop')}
        </Button>
      </div>
      <NoticeBox notice={props.cardError} />
      <NoticeBox notice={props.virtualCameraError} />
    </>
  );
}

const STEPS: Record<Step, (props: StepCardProps) => JSX.Element> = {
  live: LiveStep,
  record: RecordStep,
  review: ReviewStep,
  loop: LoopStep,
};

export function StepCard(props: StepCardProps) {
  const Content = STEPS[props.step];
  return (
    <Card className="space-y-4 p-6" data-step={props.step}>
      <Content {...props} />
    </Card>
  );
}
