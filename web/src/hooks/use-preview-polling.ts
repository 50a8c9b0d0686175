import { invoke } from '@/lib/bridge';
import { JPEG_DATA_URL_PREFIX } from '@/lib/frames';
import { usePollingLoop } from './use-polling-loop';

export const PREVIEW_INTERVAL_MS = 1000 / 30;

// Fetches the live camera's newest picture about 30 times a second. Failures
// are expected (no picture before the first frame) and stay silent.
export function usePreviewPolling(onPicture: (dataUrl: string) => void) {
  const loop = usePollingLoop(async () => {
    try {
      onPicture(JPEG_DATA_URL_PREFIX + (await invoke('get_camera_preview_frame')));
    } catch {
      // No picture yet, or the capture is restarting.
    }
    return PREVIEW_INTERVAL_MS;
  });
  return { startPreviewPolling: loop.start, stopPreviewPolling: loop.stop };
}
