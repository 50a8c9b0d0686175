import { invoke } from '@/lib/bridge';
import { JPEG_DATA_URL_PREFIX } from '@/lib/jpeg';
import { usePollingLoop } from '@/hooks/use-polling-loop';

export const PREVIEW_INTERVAL_MS = 1000 / 30;

// The native side's answer while a healthy camera has not yet sent a picture.
export const NO_FRAME_YET = 'No frame available';

export function isNoFrameYet(error: unknown): boolean {
  return error === NO_FRAME_YET || (error instanceof Error && error.message === NO_FRAME_YET);
}

// Fetches the live camera's newest picture about 30 times a second. "No frame
// available" only means the first picture is still on its way; any other
// rejection means the camera failed: the loop ends and `onFailure` is told,
// unless the loop was stopped while the answer was on its way.
export function usePreviewPolling(onPicture: (dataUrl: string) => void, onFailure: (error: unknown) => void) {
  const loop = usePollingLoop(async (running) => {
    try {
      const picture = await invoke('get_camera_preview_frame');
      if (running()) onPicture(JPEG_DATA_URL_PREFIX + picture);
    } catch (error) {
      if (!isNoFrameYet(error) && running()) {
        loop.stop();
        onFailure(error);
      }
    }
    return PREVIEW_INTERVAL_MS;
  });
  return { startPreviewPolling: loop.start, stopPreviewPolling: loop.stop };
}
