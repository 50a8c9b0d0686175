import { useTranslation } from 'react-i18next';
import { DefinitionRow as Row } from '@/components/definition-row';
import { SwitchRow } from '@/components/switch-row';
import { Card } from '@/components/ui/card';
import { formatFixed } from '@/lib/format';
import type { useLoop } from './use-loop';

type LoopFigures = Pick<
  ReturnType<typeof useLoop>,
  'showPerformanceMetrics' | 'setShowPerformanceMetrics' | 'performanceMetrics' | 'streamStatus' | 'isPlaying'
>;

export function PerformanceCard({ loop }: { loop: LoopFigures }) {
  const { t } = useTranslation();
  const { performanceMetrics, streamStatus } = loop;
  return (
    <Card className="space-y-3 p-4">
      <SwitchRow
        id="performance-switch"
        label={t('advanced.perfMetrics')}
        checked={loop.showPerformanceMetrics}
        onCheckedChange={loop.setShowPerformanceMetrics}
      />
      {loop.showPerformanceMetrics && (
        <dl className="grid grid-cols-2 gap-x-4 gap-y-1 text-sm" data-testid="performance-figures">
          <Row mono label={t('advanced.framesProcessed')} value={performanceMetrics.frames_processed} />
          {/* The stream counts the pictures it could not deliver in time. */}
          <Row mono label={t('advanced.framesDropped')} value={streamStatus.frames_dropped} />
          <Row
            mono
            label={t('advanced.encodeTime')}
            value={`${formatFixed(performanceMetrics.average_encode_time, 2)}ms`}
          />
          <Row mono label={t('advanced.currentQuality')} value={`${performanceMetrics.current_quality}%`} />
          <Row
            mono
            label={t('advanced.statusLabel')}
            value={loop.isPlaying ? t('advanced.playing') : t('advanced.stopped')}
          />
          <Row
            mono
            label={t('advanced.videoFps')}
            value={`${formatFixed(streamStatus.actual_fps, 1)}/${formatFixed(streamStatus.target_fps, 0)}`}
          />
        </dl>
      )}
    </Card>
  );
}
