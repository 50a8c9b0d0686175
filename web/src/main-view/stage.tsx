import { memo, useMemo, useState, useSyncExternalStore } from 'react';
import { Camera, Circle, Radio, RotateCcw } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Badge } from '@/components/ui/badge';
import { Card } from '@/components/ui/card';
import { useAfterFirstPaint } from '@/hooks/use-after-first-paint';
import { formatClock } from '@/lib/format';
import { type CurrentFrame, frameDataUrl } from '@/features/loop/current-frame';
import type { StreamStatus } from '@/lib/types';
import { loopTotal } from '@/features/loop/loop-count';
import type { Step } from './step';

interface StageProps {
  step: Step;
  reviewUrl: string | null;
  // The review's player met a clip it cannot play.
  onReviewUnplayable: () => void;
  isLiveCameraOn: boolean;
  previewFrame: string | null;
  currentFrame: CurrentFrame;
  isRecording: boolean;
  recordingSeconds: number;
  isLoopPlaying: boolean;
  streamStatus: StreamStatus;
  isUploading: boolean;
  uploadProgress: number;
}

const FILL = 'absolute inset-0 h-full w-full object-cover';

// The badges sit over any frame, white or black, so their fills are opaque
// dark tints: the text keeps at least 4.5:1 against them either way.
const BADGE = {
  live: 'border-red-500/60 bg-red-950 text-red-200',
  rec: 'border-red-500/70 bg-red-900 text-red-100',
  loading: 'border-blue-500/60 bg-blue-950 text-blue-200',
  loop: 'border-primary/60 bg-[hsl(280_60%_10%)] text-primary',
};

// The placeholder picture is a 1024 px JPEG; decoding it takes longer than
// drawing the rest of the screen. It is added after the first paint and shown
// once decoded, so neither the first frame nor a later one waits for it.
let splashDecoded = false;

function SplashPicture() {
  const afterPaint = useAfterFirstPaint();
  const [decoded, setDecoded] = useState(splashDecoded);
  if (!afterPaint) return null;
  return (
    <img
      className={`${FILL} opacity-20${decoded ? '' : ' invisible'}`}
      src="/splash-screen.png"
      alt="Quorvelle"
      onLoad={(event) => {
        if (decoded) return;
        const reveal = () => {
          splashDecoded = true;
          setDecoded(true);
        };
        event.currentTarget.decode().then(reveal, reveal);
      }}
    />
  );
}

function StageContent({ step, reviewUrl, onReviewUnplayable, isLiveCameraOn, previewFrame, currentFrame }: StageProps) {
  const { t } = useTranslation();
  const frame = useSyncExternalStore(currentFrame.subscribe, currentFrame.get);
  const frameUrl = useMemo(() => (frame ? frameDataUrl(frame) : null), [frame]);

  if (step === 'review' && reviewUrl) {
    return (
      <video
        className={FILL}
        src={reviewUrl}
        autoPlay
        loop
        muted
        playsInline
        controls
        data-testid="review-player"
        onError={onReviewUnplayable}
      />
    );
  }
  if (isLiveCameraOn && previewFrame) {
    return <img className={FILL} src={previewFrame} alt={t('stage.altLive')} />;
  }
  if (isLiveCameraOn) {
    return (
      <div className="absolute inset-0 flex items-center justify-center bg-black">
        <p className="animate-pulse text-sm text-muted-foreground">{t('stage.startingCamera')}</p>
      </div>
    );
  }
  if (frameUrl) {
    return <img className={FILL} src={frameUrl} alt={t('stage.altLoop')} />;
  }
  return (
    <>
      <SplashPicture />
      <div className="absolute inset-0 flex flex-col items-center justify-center gap-3">
        <div className="flex h-20 w-20 items-center justify-center rounded-full bg-primary/20 backdrop-blur-sm">
          <Camera className="h-10 w-10 text-primary" aria-hidden="true" />
        </div>
        <p className="text-sm text-muted-foreground">{t('stage.previewPlaceholder')}</p>
      </div>
    </>
  );
}

export const Stage = memo(function Stage(props: StageProps) {
  const { t } = useTranslation();
  const { isLiveCameraOn, isRecording, recordingSeconds, isLoopPlaying, streamStatus, isUploading, uploadProgress } =
    props;
  return (
    // No box shadow at all, not even the empty one "shadow-none" writes: under
    // a rounded box's shadow the web view repaints each new picture several
    // times slower (measured in WebKitGTK drawing without the GPU: about 50 ms
    // of the page's thread per frame, against 10 without).
    <Card
      className="relative aspect-video max-h-[52vh] w-full overflow-hidden bg-black/50 shadow-none [box-shadow:none]"
      data-testid="stage"
    >
      <StageContent {...props} />
      {(isLiveCameraOn || isUploading) && (
        <div className="absolute start-3 top-3 flex flex-wrap items-center gap-2">
          {isLiveCameraOn && (
            <Badge variant="secondary" className={BADGE.live}>
              <Radio className="h-3 w-3" aria-hidden="true" />
              {t('stage.badgeLive')}
            </Badge>
          )}
          {isLiveCameraOn && isRecording && (
            <Badge variant="secondary" className={BADGE.rec}>
              <Circle className="h-2 w-2 animate-pulse fill-current" aria-hidden="true" />
              {t('stage.badgeRec', { time: formatClock(recordingSeconds) })}
            </Badge>
          )}
          {isUploading && (
            <Badge variant="secondary" className={BADGE.loading}>
              {t('stage.badgeLoading', { progress: Math.floor(uploadProgress) })}
            </Badge>
          )}
        </div>
      )}
      {/* From the new run's first status on: never a count of the run before. */}
      {isLoopPlaying && streamStatus.is_playing && (
        <div className="absolute end-3 top-3">
          <Badge variant="secondary" className={BADGE.loop}>
            <RotateCcw className="h-3 w-3" aria-hidden="true" />
            {t('stage.badgeLoop', {
              current: streamStatus.current_loop + 1,
              total: loopTotal(streamStatus.loop_count),
            })}
          </Badge>
        </div>
      )}
    </Card>
  );
});
