import { useState, type ReactNode } from 'react';
import { ChevronDown, Monitor, RotateCcw, Settings } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card } from '@/components/ui/card';
import { Slider } from '@/components/ui/slider';
import { Switch } from '@/components/ui/switch';
import { formatClock, formatFixed, formatRounded } from '@/lib/format';
import type { PerformanceMetrics, StreamStatus, VideoInfo, VirtualCameraStatus } from '@/lib/types';
import { cn } from '@/lib/utils';
import { LOOP_FOREVER } from '@/features/loop/loop-count';
import type { Notice } from '@/lib/notice';
import { NoticeText } from '@/components/NoticeText';

interface AdvancedPanelProps {
  virtualCameraStatus: VirtualCameraStatus;
  isVirtualCameraActive: boolean;
  isVirtualCameraBusy: boolean;
  /** Why the last start failed; with no loopback device the switch cannot work. */
  virtualCameraError: Notice | null;
  onVirtualCameraChange: (on: boolean) => void;
  loopSetting: number;
  onLoopSettingChange: (value: number) => void;
  autoPlay: boolean;
  onAutoPlayChange: (on: boolean) => void;
  videoInfo: VideoInfo | null;
  showPerformanceMetrics: boolean;
  onShowPerformanceMetricsChange: (on: boolean) => void;
  performanceMetrics: PerformanceMetrics;
  streamStatus: StreamStatus;
  isLoopPlaying: boolean;
  /** The last card, after the performance figures. */
  debugLog?: ReactNode;
}

function SwitchRow({
  id,
  label,
  description,
  ...props
}: { id: string; label: string; description?: ReactNode } & React.ComponentProps<typeof Switch>) {
  return (
    <div className="flex items-center justify-between gap-3">
      <div className="min-w-0 space-y-1">
        <label htmlFor={id} className="text-sm">
          {label}
        </label>
        {description && (
          <div id={`${id}-desc`} className="text-xs text-red-300">
            {description}
          </div>
        )}
      </div>
      <Switch id={id} aria-describedby={description ? `${id}-desc` : undefined} {...props} />
    </div>
  );
}

function Row({ label, value, mono }: { label: string; value: ReactNode; mono?: boolean }) {
  return (
    <>
      <dt className="text-muted-foreground">{label}</dt>
      <dd className={cn(mono && 'font-mono')}>{value}</dd>
    </>
  );
}

export function AdvancedPanel(props: AdvancedPanelProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const onToggle = () => setOpen(!open);
  const { virtualCameraStatus, videoInfo, performanceMetrics, streamStatus } = props;
  const active = virtualCameraStatus.is_active;
  const cameraError = props.virtualCameraError;
  const noDevice = cameraError?.key === 'errors.noLoopbackDevice';
  return (
    <div>
      <Button variant="ghost" className="w-full" onClick={onToggle} aria-expanded={open}>
        <Settings aria-hidden="true" />
        {t('advanced.toggle')}
        <ChevronDown className={cn('transition-transform', open && 'rotate-180')} aria-hidden="true" />
      </Button>
      {open && (
        <div className="mt-4 space-y-4">
          <Card className="space-y-3 p-4" data-testid="virtual-camera-card">
            <div className="flex items-center justify-between">
              <h3 className="flex items-center gap-2 font-semibold">
                <Monitor className="h-4 w-4" aria-hidden="true" />
                {t('advanced.virtualCamera')}
              </h3>
              {active ? (
                <Badge variant="active">{t('advanced.active')}</Badge>
              ) : (
                <Badge variant="secondary">{t('advanced.inactive')}</Badge>
              )}
            </div>
            <SwitchRow
              id="virtual-camera-switch"
              label={t('advanced.enable')}
              checked={props.isVirtualCameraActive}
              disabled={props.isVirtualCameraBusy || (noDevice && !props.isVirtualCameraActive)}
              onCheckedChange={props.onVirtualCameraChange}
              description={cameraError && <NoticeText notice={cameraError} />}
            />
            <div className="space-y-1 rounded-md bg-secondary/50 p-3 text-sm">
              <p>{t('advanced.statusLine', { status: active ? t('advanced.statusReady') : t('advanced.statusDisabled') })}</p>
              {active && (
                <>
                  <p>{t('advanced.resolutionLine', { value: virtualCameraStatus.resolution })}</p>
                  <p>{t('advanced.fpsLine', { value: virtualCameraStatus.fps })}</p>
                  <p>{t('advanced.framesLine', { value: virtualCameraStatus.frame_count })}</p>
                </>
              )}
            </div>
          </Card>

          <Card className="space-y-3 p-4">
            <h3 className="flex items-center gap-2 font-semibold">
              <RotateCcw className="h-4 w-4" aria-hidden="true" />
              {t('advanced.loopSettings')}
            </h3>
            <div className="flex items-center justify-between text-sm">
              <span id="loop-count-label">{t('advanced.numberOfLoops')}</span>
              <span data-testid="loop-count-value">
                {props.loopSetting === LOOP_FOREVER
                  ? t('advanced.forever')
                  : t('advanced.loopTimes', { count: props.loopSetting })}
              </span>
            </div>
            <Slider
              min={1}
              max={10}
              step={1}
              value={[props.loopSetting]}
              onValueChange={([value]) => props.onLoopSettingChange(value)}
              thumbLabel={t('advanced.numberOfLoops')}
            />
            <div className="flex justify-between gap-3 text-xs text-muted-foreground">
              <span data-testid="slider-min-label">{t('advanced.once')}</span>
              <span data-testid="slider-max-label" className="text-end">
                {t('advanced.forever')}
              </span>
            </div>
            <SwitchRow
              id="autoplay-switch"
              label={t('advanced.autoplay')}
              checked={props.autoPlay}
              onCheckedChange={props.onAutoPlayChange}
            />
          </Card>

          {videoInfo && (
            <Card className="space-y-3 p-4" data-testid="video-info-card">
              <h3 className="font-semibold">{t('advanced.videoInfo')}</h3>
              <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
                <Row label={t('advanced.videoName')} value={videoInfo.filename} />
                <Row label={t('advanced.videoDuration')} value={formatClock(videoInfo.duration)} />
                <Row label={t('advanced.videoResolution')} value={`${videoInfo.width}x${videoInfo.height}`} />
                <Row label={t('advanced.videoFps')} value={formatRounded(videoInfo.fps)} />
                <Row label={t('advanced.videoFormat')} value={videoInfo.format} />
              </dl>
            </Card>
          )}

          <Card className="space-y-3 p-4">
            <SwitchRow
              id="performance-switch"
              label={t('advanced.perfMetrics')}
              checked={props.showPerformanceMetrics}
              onCheckedChange={props.onShowPerformanceMetricsChange}
            />
            {props.showPerformanceMetrics && (
              <dl className="grid grid-cols-2 gap-x-4 gap-y-1 text-sm" data-testid="performance-figures">
                <Row mono label={t('advanced.framesProcessed')} value={performanceMetrics.frames_processed} />
                {/* The stream counts the pictures it could not deliver in time. */}
                <Row mono label={t('advanced.framesDropped')} value={streamStatus.frames_dropped} />
                <Row mono label={t('advanced.encodeTime')} value={`${formatFixed(performanceMetrics.average_encode_time, 2)}ms`} />
                <Row mono label={t('advanced.currentQuality')} value={`${performanceMetrics.current_quality}%`} />
                <Row mono label={t('advanced.statusLabel')} value={props.isLoopPlaying ? t('advanced.playing') : t('advanced.stopped')} />
                <Row
                  mono
                  label={t('advanced.videoFps')}
                  value={`${formatFixed(streamStatus.actual_fps, 1)}/${formatFixed(streamStatus.target_fps, 0)}`}
                />
              </dl>
            )}
          </Card>

          {props.debugLog}
        </div>
      )}
    </div>
  );
}
