import { RotateCcw } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { SwitchRow } from '@/components/switch-row';
import { Card } from '@/components/ui/card';
import { Slider } from '@/components/ui/slider';
import { LOOP_FOREVER } from './loop-count';
import type { useLoop } from './use-loop';

type LoopSettings = Pick<ReturnType<typeof useLoop>, 'loopSetting' | 'setLoopSetting' | 'autoPlay' | 'setAutoPlay'>;

export function LoopSettingsCard({ loop }: { loop: LoopSettings }) {
  const { t } = useTranslation();
  return (
    <Card className="space-y-3 p-4">
      <h3 className="flex items-center gap-2 font-semibold">
        <RotateCcw className="h-4 w-4" aria-hidden="true" />
        {t('advanced.loopSettings')}
      </h3>
      <div className="flex items-center justify-between text-sm">
        <span id="loop-count-label">{t('advanced.numberOfLoops')}</span>
        <span data-testid="loop-count-value">
          {loop.loopSetting === LOOP_FOREVER
            ? t('advanced.forever')
            : t('advanced.loopTimes', { count: loop.loopSetting })}
        </span>
      </div>
      <Slider
        min={1}
        max={10}
        step={1}
        value={[loop.loopSetting]}
        onValueChange={([value]) => loop.setLoopSetting(value)}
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
        checked={loop.autoPlay}
        onCheckedChange={loop.setAutoPlay}
      />
    </Card>
  );
}
