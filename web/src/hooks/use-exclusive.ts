import { useCallback, useRef, useState } from 'react';

// Runs one named flow at a time: a call while another runs starts nothing, so
// a double click cannot send a clip twice. The ref decides at once; the state
// only tells the view which flow is under way, to disable and mark buttons.
export function useExclusive(): [string | null, <T>(name: string, flow: () => Promise<T>) => Promise<T | undefined>] {
  const running = useRef(false);
  const [busy, setBusy] = useState<string | null>(null);
  const run = useCallback(async <T,>(name: string, flow: () => Promise<T>): Promise<T | undefined> => {
    if (running.current) return undefined;
    running.current = true;
    setBusy(name);
    try {
      return await flow();
    } finally {
      running.current = false;
      setBusy(null);
    }
  }, []);
  return [busy, run];
}
