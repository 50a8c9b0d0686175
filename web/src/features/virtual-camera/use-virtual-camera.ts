import { useCallback, useRef, useState } from 'react';
import { STATUS_POLL_MS, useInterval } from '@/hooks/use-interval';
import { useStore } from '@/hooks/use-store';
import { invoke } from '@/lib/bridge';
import type { VirtualCameraConfig, VirtualCameraStatus } from '@/lib/types';
import { unlessSame } from '@/lib/value-store';
import { errorMessage, notice, type Notice } from '@/lib/notice';

export const VIRTUAL_CAMERA_NAME = 'Quorvelle Virtual Camera';

export const VIRTUAL_CAMERA_CONFIG: VirtualCameraConfig = {
  width: 1920,
  height: 1080,
  fps: 30,
  camera_name: VIRTUAL_CAMERA_NAME,
};

export const INITIAL_VIRTUAL_CAMERA_STATUS: VirtualCameraStatus = {
  is_active: false,
  camera_name: VIRTUAL_CAMERA_NAME,
  resolution: '1920x1080',
  fps: 30,
  frame_count: 0,
};

// The command that makes the device under the name the loop step tells the
// user to choose. A command is not translated: it is shown as it is typed.
export const LOOPBACK_COMMAND = `sudo modprobe v4l2loopback card_label="${VIRTUAL_CAMERA_NAME}"`;

// Frames the writer has handed to the device's ffmpeg before the page says
// apps see the loop: a device that refuses its format ends the child after
// its first frame or two.
export const FEEDING_FRAMES = 15;

export function virtualCameraNotice(error: unknown): Notice {
  return /no v4l2loopback device/i.test(errorMessage(error))
    ? { key: 'errors.noLoopbackDevice', detail: LOOPBACK_COMMAND }
    : notice('errors.virtualCameraFailed', error);
}

// The virtual camera as the native side reports it: "active" is always read
// from the last status, never kept beside it. `followAlways` keeps the status
// polled while the camera is off too (a clip is loaded and may be looping).
export function useVirtualCamera(followAlways = false) {
  const [status, statusStore] = useStore(INITIAL_VIRTUAL_CAMERA_STATUS);
  const [isBusy, setIsBusy] = useState(false);
  // Why the last start failed, until one succeeds.
  const [error, setError] = useState<Notice | null>(null);

  const take = useCallback(
    (next: VirtualCameraStatus) => statusStore.set(unlessSame(next)(statusStore.get())),
    [statusStore],
  );

  // Bumped by every start and stop, so a status asked for before one cannot
  // undo what its answer said.
  const generation = useRef(0);

  const refresh = useCallback(async () => {
    const asked = generation.current;
    try {
      const next = await invoke('get_virtual_camera_status');
      if (asked === generation.current) take(next);
    } catch (failure) {
      console.error('Failed to get virtual camera status:', failure);
    }
  }, [take]);

  const start = useCallback(async () => {
    generation.current += 1;
    setIsBusy(true);
    try {
      take(await invoke('start_virtual_camera', { config: VIRTUAL_CAMERA_CONFIG }));
      setError(null);
      console.log('Virtual camera started successfully');
    } catch (failure) {
      console.error('Failed to start virtual camera:', failure);
      take({ ...statusStore.get(), is_active: false });
      setError(virtualCameraNotice(failure));
    } finally {
      setIsBusy(false);
    }
  }, [statusStore, take]);

  const stop = useCallback(async () => {
    generation.current += 1;
    setIsBusy(true);
    try {
      take(await invoke('stop_virtual_camera'));
      console.log('Virtual camera stopped successfully');
    } catch (failure) {
      console.error('Failed to stop virtual camera:', failure);
    } finally {
      setIsBusy(false);
    }
  }, [take]);

  // Before the camera or the loop needs it; a failed start does not stop them.
  const ensureStarted = useCallback(async () => {
    if (!statusStore.get().is_active) await start();
  }, [start, statusStore]);

  // While on, clip or not, the card follows the native side at the status
  // poll's pace: a writer that has ended shows as off, with its reason.
  useInterval(status.is_active || followAlways, STATUS_POLL_MS, () => void refresh());
  const ended = status.end_reason ? notice('errors.virtualCameraEnded', status.end_reason) : null;

  return {
    status,
    isActive: status.is_active,
    isFeeding: status.is_active && status.frame_count >= FEEDING_FRAMES,
    isBusy,
    error: error ?? ended,
    refresh,
    start,
    stop,
    ensureStarted,
  };
}
