import { useTranslation } from 'react-i18next';
import { DefinitionRow as Row } from '@/components/definition-row';
import { Card } from '@/components/ui/card';
import { formatClock, formatRounded } from '@/lib/format';
import type { VideoInfo } from '@/lib/types';

// What the native side read from the loaded clip.
export function VideoInfoCard({ info }: { info: VideoInfo }) {
  const { t } = useTranslation();
  return (
    <Card className="space-y-3 p-4" data-testid="video-info-card">
      <h3 className="font-semibold">{t('advanced.videoInfo')}</h3>
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
        {/* A file's name keeps its own direction, whatever the page's. */}
        <Row label={t('advanced.videoName')} value={<bdi>{info.filename}</bdi>} />
        <Row label={t('advanced.videoDuration')} value={formatClock(info.duration)} />
        <Row label={t('advanced.videoResolution')} value={`${info.width}x${info.height}`} />
        <Row label={t('advanced.videoFps')} value={formatRounded(info.fps)} />
        <Row label={t('advanced.videoFormat')} value={info.format} />
      </dl>
    </Card>
  );
}
