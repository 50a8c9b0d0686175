import { useEffect, useState } from 'react';

// Parts of the screen whose cost the first frame should not wait for (a framed
// remote page, a large picture behind the stage, the select's hidden options)
// are added once the page has painted. Where the engine reports paints, that is
// when the first contentful paint is on screen: work started earlier, a new
// renderer for the framed page above all, would compete with drawing it.
// Elsewhere an animation frame callback runs just before a paint and the
// timeout just after it. The fallback covers a page that is not drawn at all
// (a hidden window gets no animation frames and no paints).
const FALLBACK_MS = 500;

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
  if (typeof PerformanceObserver !== 'undefined' && PerformanceObserver.supportedEntryTypes?.includes('paint')) {
    new PerformanceObserver((list, observer) => {
      if (list.getEntriesByName('first-contentful-paint').length === 0) return;
      observer.disconnect();
      markPainted();
    }).observe({ type: 'paint', buffered: true });
  } else {
    requestAnimationFrame(() => setTimeout(markPainted, 0));
  }
  setTimeout(markPainted, FALLBACK_MS);
}

/**
 * Runs `callback` once the page has painted (at once when it already has);
 * the returned function cancels a call still waiting.
 */
export function afterFirstPaint(callback: () => void): () => void {
  if (painted) {
    callback();
    return () => {};
  }
  const wake = () => callback();
  waiting.add(wake);
  schedule();
  return () => {
    waiting.delete(wake);
  };
}

/** False until the page has painted once; true from then on, at once for later mounts. */
export function useAfterFirstPaint(): boolean {
  const [ready, setReady] = useState(painted);
  useEffect(() => (ready ? undefined : afterFirstPaint(() => setReady(true))), [ready]);
  return ready;
}
