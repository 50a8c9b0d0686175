import { ArrowRight, LoaderCircle, RotateCcw } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '@/components/ui/button';
import type { Notice } from '@/lib/notice';
import { BUTTON_ROW, type BusyFlow } from './step-buttons';
import { Heading } from './step-heading';
import { NoticeBoxes } from './notice-boxes';

export interface ReviewStepProps {
  busyFlow: BusyFlow;
  // False once the player has shown the clip cannot be played: only Retake helps.
  canUse: boolean;
  notices: (Notice | null)[];
  onRetake: () => void;
  onUseClip: () => void;
}

export function ReviewStep({ busyFlow, canUse, notices, onRetake, onUseClip }: ReviewStepProps) {
  const { t } = useTranslation();
  return (
    <>
      <Heading title={t('review.title')} desc={t('review.desc')} />
      <div className={BUTTON_ROW}>
        <Button variant="outline" onClick={onRetake} disabled={busyFlow !== null}>
          <RotateCcw aria-hidden="true" />
          {t('review.retake')}
        </Button>
        <Button
          variant="hero"
          onClick={onUseClip}
          disabled={busyFlow !== null || !canUse}
          aria-busy={busyFlow === 'useClip'}
        >
          {busyFlow === 'useClip' && <LoaderCircle className="animate-spin" aria-hidden="true" />}
          {t('review.use')}
          <ArrowRight className="rtl:-scale-x-100" aria-hidden="true" />
        </Button>
      </div>
      <NoticeBoxes notices={notices} />
    </>
  );
}
