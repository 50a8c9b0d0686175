import type { ParseKeys as TranslationKey } from 'i18next';
import { Play, Radio, RotateCcw, ShieldAlert, ShieldCheck, Square } from 'lucide-react';
import { Trans, useTranslation } from 'react-i18next';
import { Button } from '@/components/ui/button';
import { Switch } from '@/components/ui/switch';
import type { Notice } from '@/lib/notice';
import { cn } from '@/lib/utils';
import type { LoopEnd } from '@/features/loop/loop-end';
import { BUTTON_ROW, type BusyFlow, Working } from './step-buttons';
import { NoticeBoxes } from './notice-boxes';

export interface LoopStepProps {
  isLiveCameraOn: boolean;
  /** The live camera's current session has sent a picture. */
  hasLivePicture: boolean;
  isLiveCameraBusy: boolean;
  /** A webcam is there to jump in and record with. */
  hasCamera: boolean;
  isLoopPlaying: boolean;
  isVirtualCameraActive: boolean;
  /** The virtual camera's device has been taking pictures, as the native side counts them. */
  isVirtualCameraFeeding: boolean;
  loopEnd: LoopEnd | null;
  busyFlow: BusyFlow;
  notices: (Notice | null)[];
  onPlayLoop: () => void;
  onSetLive: (on: boolean) => void;
  onRecordNew: () => void;
  onStop: () => void;
}

const EMPHASIS = <span className="font-medium text-foreground" />;

type LoopState =
  'live' | 'starting' | 'connecting' | 'stopping' | 'unseen' | 'covered' | 'ended' | 'failed' | 'stopped' | 'paused';

// What the loop card may claim, from what the native side last reported.
function loopState(props: LoopStepProps): LoopState {
  const { isLiveCameraOn, hasLivePicture, isLoopPlaying, isVirtualCameraActive, isVirtualCameraFeeding, loopEnd } =
    props;
  // The Stop flow ends the loop first and the cameras after it: nothing is
  // ready to play meanwhile.
  if (props.busyFlow === 'stop') return 'stopping';
  if (isLiveCameraOn || isLoopPlaying) {
    if (!isVirtualCameraActive) return 'unseen';
    if (isLiveCameraOn) return hasLivePicture ? 'live' : 'starting';
    // Covered only once the device has been seen taking the pictures.
    return isVirtualCameraFeeding ? 'covered' : 'connecting';
  }
  return loopEnd?.kind ?? 'paused';
}

const LOOP_TEXTS: Record<Exclude<LoopState, 'covered'>, { title: TranslationKey; desc?: TranslationKey }> = {
  live: { title: 'loop.titleLive' },
  starting: { title: 'stage.startingCamera' },
  connecting: { title: 'loop.titleConnecting' },
  stopping: { title: 'loop.titleStopping' },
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

export function LoopStep(props: LoopStepProps) {
  const { t } = useTranslation();
  const { isLiveCameraOn, isLiveCameraBusy, hasCamera, busyFlow } = props;
  const state = loopState(props);
  const reason = state === 'failed' && props.loopEnd?.kind === 'failed' ? props.loopEnd.reason : undefined;
  // Without a webcam there is nothing to jump in with, nor to record with.
  const canGoLive = isLiveCameraOn || hasCamera;
  const liveDesc = isLiveCameraOn ? 'loop.liveOnDesc' : canGoLive ? 'loop.liveOffDesc' : 'loop.liveNoCameraDesc';
  return (
    <>
      <LoopHeading state={state} reason={reason} />
      {(state === 'paused' || state === 'ended' || state === 'failed' || state === 'stopped') && (
        <Button variant="hero" className="w-full" onClick={props.onPlayLoop} disabled={busyFlow !== null}>
          <Working busy={busyFlow === 'playLoop'} icon={<Play aria-hidden="true" />} />
          {t('loop.play')}
        </Button>
      )}
      <div className="flex items-center justify-between gap-3 rounded-md border p-3">
        <div className="flex items-start gap-2">
          <Radio
            className={cn('mt-0.5 h-4 w-4 shrink-0', isLiveCameraOn ? 'text-red-400' : 'text-muted-foreground')}
            aria-hidden="true"
          />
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
          onCheckedChange={props.onSetLive}
        />
      </div>
      <div className={BUTTON_ROW}>
        <Button
          variant="outline"
          onClick={props.onRecordNew}
          disabled={!canGoLive || busyFlow !== null}
          aria-describedby={canGoLive ? undefined : 'live-switch-desc'}
        >
          <Working busy={busyFlow === 'recordNew'} icon={<RotateCcw aria-hidden="true" />} />
          {t('loop.recordNew')}
        </Button>
        <Button variant="ghost" onClick={props.onStop} disabled={busyFlow !== null}>
          <Working busy={busyFlow === 'stop'} icon={<Square aria-hidden="true" />} />
          {t('loop.stop')}
        </Button>
      </div>
      <NoticeBoxes notices={props.notices} />
    </>
  );
}
