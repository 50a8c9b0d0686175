import { useEffect, useState } from 'react';

// Parts of the screen whose cost the first frame should not wait for (a framed
// remote page, a large picture behind the stage) are added once the page has
// painted. The animation frame callback runs just before a paint and the
// timeout just after it; the fallback covers a page that is not drawn at all
// (a hidden window gets no animation frames).
const FALLBACK_MS = 200;

let painted = false;
let scheduled = false;
const waiting = new Set<() => void>();

function markPainted(): void {
  if (painted) return;
  painted = true;
  for (const wake of waiting) wake();
  waiting.clear();
}

function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  requestAnimationFrame(() => setTimeout(markPainted, 0));
  setTimeout(markPainted, FALLBACK_MS);
}

/** False until the page has painted once; true from then on, at once for later mounts. */
export function useAfterFirstPaint(): boolean {
  const [ready, setReady] = useState(painted);
  useEffect(() => {
    if (ready) return undefined;
    if (painted) {
      setReady(true);
      return undefined;
    }
    const wake = () => setReady(true);
    waiting.add(wake);
    schedule();
    return () => {
      waiting.delete(wake);
    };
  }, [ready]);
  return ready;
}
