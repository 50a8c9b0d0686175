import { Circle, Square } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '@/components/ui/button';
import { formatClock } from '@/lib/format';
import type { Notice } from '@/lib/notice';
import { type BusyFlow, Working } from './step-buttons';
import { Heading } from './step-heading';
import { NoticeBoxes } from './notice-boxes';

export interface RecordStepProps {
  isRecording: boolean;
  recordingSeconds: number;
  busyFlow: BusyFlow;
  notices: (Notice | null)[];
  onStartRecording: () => void;
  onStopRecording: () => void;
  onBack: () => void;
}

export function RecordStep({ isRecording, recordingSeconds, busyFlow, notices, ...on }: RecordStepProps) {
  const { t } = useTranslation();
  return (
    <>
      <Heading title={t('step2.title')} desc={t('step2.desc')} />
      {isRecording ? (
        <Button variant="hero" className="w-full" onClick={on.onStopRecording} disabled={busyFlow !== null}>
          <Working busy={busyFlow === 'stopRecording'} icon={<Square aria-hidden="true" />} />
          {t('step2.stop', { time: formatClock(recordingSeconds) })}
        </Button>
      ) : (
        <Button variant="destructive" className="w-full" onClick={on.onStartRecording} disabled={busyFlow !== null}>
          <Working busy={busyFlow === 'startRecording'} icon={<Circle className="fill-current" aria-hidden="true" />} />
          {t('step2.start')}
        </Button>
      )}
      <Button
        variant="link"
        size="sm"
        className="w-full text-muted-foreground"
        onClick={on.onBack}
        disabled={isRecording || busyFlow !== null}
      >
        {t('step2.back')}
      </Button>
      <NoticeBoxes notices={notices} />
    </>
  );
}
