import type { ReactNode } from 'react';
import { ArrowRight, Camera, Circle, LoaderCircle, Radio, RotateCcw, ShieldCheck, Square, Upload } from 'lucide-react';
import { Trans, useTranslation } from 'react-i18next';
import { Button } from '@/components/ui/button';
import { Card } from '@/components/ui/card';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui/select';
import { Switch } from '@/components/ui/switch';
import { formatClock } from '@/lib/format';
import { cn } from '@/lib/utils';
import { devicePath, type Step } from './constants';

export interface StepActions {
  selectDevice: (entry: string) => void;
  startCamera: () => void;
  goRecord: () => void;
  chooseFile: () => void;
  startRecording: () => void;
  stopRecording: () => Promise<void>;
  backToLive: () => void;
  retake: () => void;
  useClip: () => Promise<void>;
  setLive: (on: boolean) => Promise<void>;
  recordNew: () => Promise<void>;
  stop: () => Promise<void>;
}

interface StepCardProps {
  step: Step;
  devices: string[];
  selectedDevice: string;
  isLiveCameraOn: boolean;
  isLiveCameraBusy: boolean;
  isRecording: boolean;
  recordingSeconds: number;
  uploadError: string | null;
  actions: StepActions;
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
  const { devices, selectedDevice, isLiveCameraOn, isLiveCameraBusy, uploadError, actions } = props;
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
            <SelectTrigger aria-labelledby="camera-select-label">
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
        <p className="text-sm text-muted-foreground">{t('step1.noCamera')}</p>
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
          disabled={isLiveCameraBusy || devices.length === 0}
        >
          {isLiveCameraBusy ? (
            <LoaderCircle className="animate-spin" aria-hidden="true" />
          ) : (
            <Camera aria-hidden="true" />
          )}
          {t('step1.startCamera')}
        </Button>
      )}
      <Button variant="link" size="sm" className="h-auto w-full whitespace-normal px-0 text-muted-foreground" onClick={actions.chooseFile}>
        <Upload aria-hidden="true" />
        {t('step1.loopExisting')}
      </Button>
      {uploadError && (
        <div role="alert" className="rounded-md border border-red-500/40 bg-red-500/20 p-3 text-sm text-red-300">
          {uploadError}
        </div>
      )}
    </>
  );
}

function RecordStep({ isRecording, recordingSeconds, actions }: StepCardProps) {
  const { t } = useTranslation();
  return (
    <>
      <Heading title={t('step2.title')} desc={t('step2.desc')} />
      {isRecording ? (
        <Button variant="hero" className="w-full" onClick={() => void actions.stopRecording()}>
          <Square aria-hidden="true" />
          {t('step2.stop', { time: formatClock(recordingSeconds) })}
        </Button>
      ) : (
        <Button variant="destructive" className="w-full" onClick={actions.startRecording}>
          <Circle className="fill-current" aria-hidden="true" />
          {t('step2.start')}
        </Button>
      )}
      <Button
        variant="link"
        size="sm"
        className="w-full text-muted-foreground"
        onClick={actions.backToLive}
        disabled={isRecording}
      >
        {t('step2.back')}
      </Button>
    </>
  );
}

function ReviewStep({ actions }: StepCardProps) {
  const { t } = useTranslation();
  return (
    <>
      <Heading title={t('review.title')} desc={t('review.desc')} />
      <div className="flex gap-2">
        <Button variant="outline" className="flex-1" onClick={actions.retake}>
          <RotateCcw aria-hidden="true" />
          {t('review.retake')}
        </Button>
        <Button variant="hero" className="flex-1" onClick={() => void actions.useClip()}>
          {t('review.use')}
          <ArrowRight className="rtl:-scale-x-100" aria-hidden="true" />
        </Button>
      </div>
    </>
  );
}

const EMPHASIS = <span className="font-medium text-foreground" />;

function LoopStep({ isLiveCameraOn, isLiveCameraBusy, actions }: StepCardProps) {
  const { t } = useTranslation();
  return (
    <>
      <div className="space-y-1.5">
        <h2 className="flex items-center gap-2 text-lg font-semibold">
          <ShieldCheck className="h-5 w-5 text-primary" aria-hidden="true" />
          {t('loop.title')}
        </h2>
        <p className="text-sm text-muted-foreground">
          <Trans i18nKey="loop.covered" components={{ apps: EMPHASIS, device: EMPHASIS }} />
        </p>
      </div>
      <div className="flex items-center justify-between gap-3 rounded-md border p-3">
        <div className="flex items-start gap-2">
          <Radio className={cn('mt-0.5 h-4 w-4 shrink-0', isLiveCameraOn ? 'text-red-400' : 'text-muted-foreground')} aria-hidden="true" />
          <div>
            <p className="text-sm font-medium" id="live-switch-label">
              {isLiveCameraOn ? t('loop.liveOn') : t('loop.liveOff')}
            </p>
            <p className="text-xs text-muted-foreground">{isLiveCameraOn ? t('loop.liveOnDesc') : t('loop.liveOffDesc')}</p>
          </div>
        </div>
        <Switch
          aria-labelledby="live-switch-label"
          checked={isLiveCameraOn}
          disabled={isLiveCameraBusy}
          onCheckedChange={(on) => void actions.setLive(on)}
        />
      </div>
      <div className="flex gap-2">
        <Button variant="outline" className="flex-1" onClick={() => void actions.recordNew()}>
          <RotateCcw aria-hidden="true" />
          {t('loop.recordNew')}
        </Button>
        <Button variant="ghost" onClick={() => void actions.stop()}>
          <Square aria-hidden="true" />
          {t('loop.stop')}
        </Button>
      </div>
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
