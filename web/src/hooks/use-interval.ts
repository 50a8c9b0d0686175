import { useEffect, useRef } from 'react';

// The pace of the status polls: the loop's and the virtual camera's.
export const STATUS_POLL_MS = 100;

// Calls the newest callback every `ms` while `active`; ticks do not wait for
// one another.
export function useInterval(active: boolean, ms: number, callback: () => void): void {
  const callbackRef = useRef(callback);
  callbackRef.current = callback;
  useEffect(() => {
    if (!active) return undefined;
    const timer = setInterval(() => callbackRef.current(), ms);
    return () => clearInterval(timer);
  }, [active, ms]);
}
