import { ArrowRight, Camera, Upload } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '@/components/ui/button';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui/select';
import type { Notice } from '@/lib/notice';
import { devicePath } from '@/features/live-camera/devices';
import { type BusyFlow, Working } from './step-buttons';
import { Heading } from './step-heading';
import { NoticeBoxes } from './notice-boxes';

export interface LiveStepProps {
  devices: string[];
  selectedDevice: string;
  isLiveCameraOn: boolean;
  isLiveCameraBusy: boolean;
  isUploading: boolean;
  busyFlow: BusyFlow;
  notices: (Notice | null)[];
  onSelectDevice: (entry: string) => void;
  onStartCamera: () => void;
  onNext: () => void;
  onChooseFile: () => void;
}

export function LiveStep(props: LiveStepProps) {
  const { t } = useTranslation();
  const { devices, selectedDevice, isLiveCameraOn, isLiveCameraBusy, isUploading, busyFlow } = props;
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
            onValueChange={props.onSelectDevice}
            disabled={isLiveCameraOn || isLiveCameraBusy}
          >
            <SelectTrigger
              aria-labelledby="camera-select-label"
              className="h-auto min-h-10 text-start [&>span]:line-clamp-none [&>span]:break-all"
            >
              <SelectValue placeholder={t('step1.cameraPlaceholder')} />
            </SelectTrigger>
            <SelectContent>
              {/* A device's path and names read left to right in every
                  language; the trigger shows this same text. */}
              {devices.map((entry) => (
                <SelectItem key={entry} value={entry}>
                  <bdi dir="ltr">{entry}</bdi>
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
        <Button variant="hero" className="w-full" onClick={props.onNext}>
          {t('step1.next')}
          <ArrowRight className="rtl:-scale-x-100" aria-hidden="true" />
        </Button>
      ) : (
        <Button
          variant="hero"
          className="w-full"
          onClick={props.onStartCamera}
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
        onClick={props.onChooseFile}
        disabled={busyFlow !== null}
      >
        <Working busy={isUploading} icon={<Upload aria-hidden="true" />} />
        {t('step1.loopExisting')}
      </Button>
      <NoticeBoxes notices={props.notices} />
    </>
  );
}
