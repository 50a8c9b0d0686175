import { Monitor } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { NoticeText } from '@/components/notice-text';
import { SwitchRow } from '@/components/switch-row';
import { Badge } from '@/components/ui/badge';
import { Card } from '@/components/ui/card';
import type { useVirtualCamera } from './use-virtual-camera';

type VirtualCamera = Pick<
  ReturnType<typeof useVirtualCamera>,
  'status' | 'isActive' | 'isBusy' | 'error' | 'start' | 'stop'
>;

export function VirtualCameraCard({ camera }: { camera: VirtualCamera }) {
  const { t } = useTranslation();
  const { status, error } = camera;
  const active = status.is_active;
  // With no loopback device the switch cannot work.
  const noDevice = error?.key === 'errors.noLoopbackDevice';
  return (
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
        checked={camera.isActive}
        disabled={camera.isBusy || (noDevice && !camera.isActive)}
        onCheckedChange={(on) => void (on ? camera.start() : camera.stop())}
        description={error && <NoticeText notice={error} />}
      />
      <div className="space-y-1 rounded-md bg-secondary/50 p-3 text-sm">
        <p>{t('advanced.statusLine', { status: active ? t('advanced.statusReady') : t('advanced.statusDisabled') })}</p>
        {active && (
          <>
            <p>{t('advanced.resolutionLine', { value: status.resolution })}</p>
            <p>{t('advanced.fpsLine', { value: status.fps })}</p>
            <p>{t('advanced.framesLine', { value: status.frame_count })}</p>
          </>
        )}
      </div>
    </Card>
  );
}
