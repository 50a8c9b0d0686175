import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  AD_POPUP_INTERVAL_MS as HOUR,
  LAST_AD_POPUP_KEY,
  startAdPopupSchedule,
  useAdPopup,
} from '@/features/ads/use-ad-popup';

// A configured site; without one nothing is opened (ad-placeholder.test.tsx).
vi.mock('@/features/ads/ad-site', async (importOriginal) => {
  const real = await importOriginal<typeof import('@/features/ads/ad-site')>();
  return { ...real, AD_PAGES: real.adPages('https://ads.example.com') };
});
const AD_POPUP_URL = 'https://ads.example.com/ads/popup';

const MINUTE = 60_000;
const START = Date.UTC(2026, 11, 15, 9, 0, 0);
const stops: Array<() => void> = [];

let fetchMock: ReturnType<typeof vi.fn>;

function answerWith(status: number, body: string) {
  fetchMock = vi.fn(async () => new Response(body, { status }));
  vi.stubGlobal('fetch', fetchMock);
}

// The addresses handed to the URL opener, in call order.
function opened(): string[] {
  return fetchMock.mock.calls.map(([path, init]) => {
    expect(path).toBe('/ipc/plugin%3Aopener%7Copen_url');
    return JSON.parse((init as RequestInit).body as string).url as string;
  });
}

function start() {
  const stop = startAdPopupSchedule();
  stops.push(stop);
  return stop;
}

beforeEach(() => {
  vi.useFakeTimers({ now: START });
  localStorage.clear();
  answerWith(200, 'null');
});

afterEach(() => {
  while (stops.length > 0) stops.pop()!();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the popup schedule', () => {
  it.each([
    ['the first start ever', null, 30_000],
    ['a restart 20 minutes after the last popup', String(START - 20 * MINUTE), 40 * MINUTE],
    ['a restart exactly an hour after', String(START - HOUR), 30_000],
    ['a restart more than an hour after', String(START - 3 * HOUR), 30_000],
    ['a stored time 10 minutes in the future', String(START + 10 * MINUTE), 70 * MINUTE],
    ['a stored value that is not a number', 'yesterday', 30_000],
    ['a stored 0', '0', 30_000],
    ['a stored negative time', '-5', 30_000],
    ['a stored infinity', 'Infinity', 30_000],
  ])('%s: first popup after the right delay, then hourly', async (_name, stored, firstDelay) => {
    if (stored !== null) localStorage.setItem(LAST_AD_POPUP_KEY, stored);
    start();
    await vi.advanceTimersByTimeAsync(firstDelay - 1);
    expect(opened()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(opened()).toEqual([AD_POPUP_URL]);
    expect(localStorage.getItem(LAST_AD_POPUP_KEY)).toBe(String(START + firstDelay));
    await vi.advanceTimersByTimeAsync(HOUR - 1);
    expect(opened()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(opened()).toHaveLength(2);
    expect(localStorage.getItem(LAST_AD_POPUP_KEY)).toBe(String(START + firstDelay + HOUR));
  });

  it('waits out a stored time far in the future instead of firing at once', async () => {
    const days40 = 40 * 24 * HOUR;
    localStorage.setItem(LAST_AD_POPUP_KEY, String(START + days40));
    start();
    await vi.advanceTimersByTimeAsync(days40 + HOUR - 1);
    expect(opened()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(opened()).toHaveLength(1);
  });

  it('passes the stored language code as detected, region included', async () => {
    localStorage.setItem('quorvelle-lang', 'pt-BR');
    start();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(opened()).toEqual([`${AD_POPUP_URL}?lng=pt-BR`]);
  });

  it('logs a failed open and counts it as shown, retrying an hour later', async () => {
    answerWith(400, '"no handler for https"');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    start();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(error).toHaveBeenCalledWith('Failed to open ad popup:', 'no handler for https');
    expect(localStorage.getItem(LAST_AD_POPUP_KEY)).toBe(String(START + 30_000));
    await vi.advanceTimersByTimeAsync(HOUR);
    expect(opened()).toHaveLength(2);
  });

  it('ignores storage that can be neither read nor written', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    start();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(opened()).toEqual([AD_POPUP_URL]);
    expect(setItem).toHaveBeenCalledWith(LAST_AD_POPUP_KEY, String(START + 30_000));
  });

  it('runs one schedule at a time and can be started again once stopped', async () => {
    const stop = start();
    start();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(opened()).toHaveLength(1);
    stop();
    await vi.advanceTimersByTimeAsync(2 * HOUR);
    expect(opened()).toHaveLength(1);
    start();
    // The restart finds the popup shown 2 h ago and opens it 30 s later.
    await vi.advanceTimersByTimeAsync(30_000);
    expect(opened()).toHaveLength(2);
  });

  it('clears its timers when the view unmounts, before and after the first popup', async () => {
    const before = renderHook(() => useAdPopup());
    before.unmount();
    await vi.advanceTimersByTimeAsync(HOUR);
    expect(opened()).toHaveLength(0);
    const after = renderHook(() => useAdPopup());
    await vi.advanceTimersByTimeAsync(30_000);
    expect(opened()).toHaveLength(1);
    after.unmount();
    await vi.advanceTimersByTimeAsync(3 * HOUR);
    expect(opened()).toHaveLength(1);
  });
});
