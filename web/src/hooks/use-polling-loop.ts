import { useCallback, useEffect, useRef } from 'react';
import { sleep } from '@/lib/sleep';

// A loop that runs `step` again and again until stopped, pausing for the
// milliseconds each step answers (0: go on at once). Each step is awaited, so
// a loop has at most one command in flight. Starting a loop first stops the
// one of the same kind that may still run; unmounting stops it too. A step is
// told whether its loop still runs, so an answer that came back after a stop
// need not be acted on.
export function usePollingLoop(step: (running: () => boolean) => Promise<number>) {
  const stopRef = useRef<(() => void) | null>(null);
  const stepRef = useRef(step);
  stepRef.current = step;

  const stop = useCallback(() => {
    stopRef.current?.();
    stopRef.current = null;
  }, []);

  const start = useCallback(() => {
    stop();
    const running = { value: true };
    stopRef.current = () => {
      running.value = false;
    };
    const isRunning = () => running.value;
    void (async () => {
      while (running.value) {
        const pause = await stepRef.current(isRunning);
        if (pause > 0) await sleep(pause);
      }
    })();
  }, [stop]);

  useEffect(() => stop, [stop]);

  return { start, stop };
}
