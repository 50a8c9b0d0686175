import { useCallback, useRef, useState } from 'react';

type Run = <T>(name: string, flow: () => Promise<T>) => Promise<T | undefined>;

// Runs one named flow at a time: a call while another runs starts nothing, so
// a double click cannot send a clip twice. The ref decides at once; the state
// only tells the view which flow is under way, to disable and mark buttons.
// `runAfter` is for what the page must do by itself (not a click): it waits
// for the flow under way to end and then runs.
export function useExclusive(): [string | null, Run, Run] {
  const running = useRef(false);
  const finished = useRef<Promise<unknown>>(Promise.resolve());
  const [busy, setBusy] = useState<string | null>(null);
  const run = useCallback<Run>(async (name, flow) => {
    if (running.current) return undefined;
    running.current = true;
    setBusy(name);
    const done = (async () => {
      try {
        return await flow();
      } finally {
        running.current = false;
        setBusy(null);
      }
    })();
    finished.current = done.catch(() => {});
    return done;
  }, []);
  const runAfter = useCallback<Run>(
    async (name, flow) => {
      while (running.current) await finished.current;
      return run(name, flow);
    },
    [run],
  );
  return [busy, run, runAfter];
}
