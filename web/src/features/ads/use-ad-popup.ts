import { useEffect } from 'react';
import { LANGUAGE_STORAGE_KEY } from '@/i18n';
import { AD_PAGES, type AdPages, withLanguage } from './ad-site';
import { openExternalUrl } from './open-external-url';

export const AD_POPUP_INTERVAL_MS = 60 * 60 * 1000;
export const FIRST_AD_POPUP_DELAY_MS = 30 * 1000;
export const LAST_AD_POPUP_KEY = 'quorvelle.lastAdPopupShown';

// Timers take a signed 32-bit delay; anything longer fires at once, so a long
// wait is covered by a chain of shorter ones.
const MAX_TIMER_DELAY_MS = 2 ** 31 - 1;

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // The schedule then starts afresh at the next start; nothing else depends on it.
  }
}

// Milliseconds until the first popup: 30 s when none was ever shown or the
// last one is an hour old, else whatever remains of that hour. A stored time
// in the future (clock set back) waits an hour beyond it.
export function firstAdPopupDelay(stored: string | null, now: number): number {
  const last = Number(stored);
  if (!Number.isFinite(last) || last <= 0) return FIRST_AD_POPUP_DELAY_MS;
  const elapsed = now - last;
  return elapsed >= AD_POPUP_INTERVAL_MS ? FIRST_AD_POPUP_DELAY_MS : AD_POPUP_INTERVAL_MS - elapsed;
}

export async function openAdPopup(pages: AdPages): Promise<void> {
  const url = withLanguage(pages.popup, readStorage(LANGUAGE_STORAGE_KEY));
  try {
    await openExternalUrl(url);
  } catch (error) {
    console.error('Failed to open ad popup:', error);
  }
  // A failed attempt counts too, so a broken opener is retried hourly, not at every start.
  writeStorage(LAST_AD_POPUP_KEY, String(Date.now()));
}

let running = false;

// Starts the popup schedule and returns its stop function. Only one schedule
// runs at a time: a start while one is running does nothing. Without a
// configured site there is nothing to open, so no schedule runs at all.
export function startAdPopupSchedule(pages: AdPages | null = AD_PAGES): () => void {
  if (running || !pages) return () => {};
  running = true;
  let timeout: ReturnType<typeof setTimeout> | undefined;
  let interval: ReturnType<typeof setInterval> | undefined;
  let stopped = false;

  const waitThen = (delay: number, fire: () => void) => {
    const step = Math.min(delay, MAX_TIMER_DELAY_MS);
    timeout = setTimeout(() => (delay > step ? waitThen(delay - step, fire) : fire()), step);
  };

  waitThen(firstAdPopupDelay(readStorage(LAST_AD_POPUP_KEY), Date.now()), () => {
    timeout = undefined;
    if (stopped) return;
    void openAdPopup(pages);
    interval = setInterval(() => void openAdPopup(pages), AD_POPUP_INTERVAL_MS);
  });

  return () => {
    if (stopped) return;
    stopped = true;
    running = false;
    clearTimeout(timeout);
    clearInterval(interval);
  };
}

// Runs the schedule while the calling view is mounted.
export function useAdPopup(): void {
  useEffect(() => startAdPopupSchedule(), []);
}
