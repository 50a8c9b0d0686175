import { act, cleanup, fireEvent, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DebugLogCard } from '@/features/debug-log/debug-log-card';
import {
  EXPORT_URL_LIFETIME_MS,
  LOG_REDRAW_MS,
  LOG_STARTED_MESSAGE,
  logFileName,
  useDebugLog,
} from '@/features/debug-log/use-debug-log';
import { renderWithI18n, text } from './support/i18n';

const NOW = new Date('2026-12-15T10:20:30Z');
const at = (message: string) => `[${NOW.toLocaleTimeString()}] ${message}`;

// Quiet stand-ins for the console's own functions, installed before the capture.
let kept: { log: unknown; error: unknown; warn: unknown };

beforeEach(() => {
  // The redraw paces itself by performance.now(): faked too, so a busy
  // machine's real time cannot draw a burst early.
  vi.useFakeTimers({
    now: NOW,
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance'],
  });
  kept = {
    log: vi.spyOn(console, 'log').mockImplementation(() => {}),
    error: vi.spyOn(console, 'error').mockImplementation(() => {}),
    warn: vi.spyOn(console, 'warn').mockImplementation(() => {}),
  };
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  // jsdom has no object URLs; the export test lends them.
  delete (URL as { createObjectURL?: unknown }).createObjectURL;
  delete (URL as { revokeObjectURL?: unknown }).revokeObjectURL;
});

function blobText(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error);
    reader.readAsText(blob);
  });
}

describe('useDebugLog', () => {
  it('captures log, error and warn with their prefixes, still calling the console', () => {
    const { result } = renderHook(() => useDebugLog());
    const error = new TypeError('boom');
    act(() => {
      console.log('loaded', 3, null, undefined, { a: 1 }, [1, 2]);
      console.error('Failed:', error);
      console.warn();
      // Values that would make a join throw must not break the caller.
      console.log(Object.create(null), Symbol('s'));
    });
    expect(result.current.getLines()).toEqual([
      at(LOG_STARTED_MESSAGE),
      at('LOG: loaded 3   {"a":1} [1,2]'),
      at('ERROR: Failed: TypeError: boom'),
      at('WARN: '),
      at('LOG: {} Symbol(s)'),
    ]);
    expect(kept.log).toHaveBeenCalledWith('loaded', 3, null, undefined, { a: 1 }, [1, 2]);
    expect(kept.error).toHaveBeenCalledWith('Failed:', error);
    expect(kept.warn).toHaveBeenCalledWith();
  });

  it('gives the console back when torn down', () => {
    const { result, unmount } = renderHook(() => useDebugLog());
    unmount();
    expect([console.log, console.error, console.warn]).toEqual([kept.log, kept.error, kept.warn]);
    console.log('after');
    expect(result.current.getLines()).toEqual([at(LOG_STARTED_MESSAGE)]);
  });

  it('keeps the last 100 lines', () => {
    const { result } = renderHook(() => useDebugLog());
    act(() => {
      for (let i = 1; i <= 100; i += 1) console.log(i);
    });
    expect(result.current.getLines()).toHaveLength(100);
    expect(result.current.getLines()[0]).toBe(at('LOG: 1'));
    expect(result.current.getLines()[99]).toBe(at('LOG: 100'));
  });
});

describe('the export file name', () => {
  it.each([
    ['just before midnight UTC', '2026-12-31T23:59:59.999Z', 'quorvelle-logs-2026-12-31.txt'],
    ['just after midnight UTC', '2027-01-01T00:00:00.000Z', 'quorvelle-logs-2027-01-01.txt'],
    ['after local midnight east of UTC', '2027-01-01T01:30:00+02:00', 'quorvelle-logs-2026-12-31.txt'],
    ['before local midnight west of UTC', '2026-12-31T20:00:00-05:00', 'quorvelle-logs-2027-01-01.txt'],
  ])('uses the UTC date %s', (_name, time, name) => {
    expect(logFileName(new Date(time))).toBe(name);
  });
});

async function renderCard(lng = 'en') {
  function Harness() {
    return <DebugLogCard log={useDebugLog()} />;
  }
  return renderWithI18n(<Harness />, lng).i18n;
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const box = () => screen.getByRole('textbox') as HTMLTextAreaElement;

describe('DebugLogCard', () => {
  it('disables Export and Clear only while the log is empty', async () => {
    await renderCard();
    expect(screen.getByTestId('debug-log-count').textContent).toBe('1');
    expect([button(text('advanced.export')).disabled, button(text('advanced.clear')).disabled]).toEqual([false, false]);
    fireEvent.click(button(text('advanced.clear')));
    expect(screen.getByTestId('debug-log-count').textContent).toBe('0');
    expect([button(text('advanced.export')).disabled, button(text('advanced.clear')).disabled]).toEqual([true, true]);
    fireEvent.click(button(text('advanced.show')));
    expect(box().value).toBe('');
    expect(box().placeholder).toBe(text('advanced.logsPlaceholder'));
    screen.getByText(text('advanced.logEntries', { count: 0 }));
    act(() => console.log('again'));
    act(() => vi.advanceTimersByTime(LOG_REDRAW_MS));
    expect([button(text('advanced.export')).disabled, button(text('advanced.clear')).disabled]).toEqual([false, false]);
    screen.getByText(text('advanced.logEntries', { count: 1 }));
    fireEvent.click(button(text('advanced.hide')));
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('draws a burst of lines at once within 100 ms, keeps the last 100 and scrolls to the end 100 ms after a line', async () => {
    await renderCard();
    fireEvent.click(button(text('advanced.show')));
    Object.defineProperty(box(), 'scrollHeight', { configurable: true, value: 1400 });
    box().scrollTop = 0;
    // Lines come 10 ms after the start-up line was drawn: the redraw is due
    // 100 ms after that one, the scroll 100 ms after each line.
    const GAP_MS = 10;
    act(() => vi.advanceTimersByTime(GAP_MS));
    act(() => {
      for (let i = 1; i <= 100; i += 1) console.log(`line ${i}`);
    });
    expect(box().value).toBe(at(LOG_STARTED_MESSAGE));
    act(() => vi.advanceTimersByTime(LOG_REDRAW_MS - GAP_MS - 1));
    expect(box().value).toBe(at(LOG_STARTED_MESSAGE));
    act(() => vi.advanceTimersByTime(1));
    const lines = box().value.split('\n');
    expect([lines.length, lines[0], lines[99]]).toEqual([100, at('LOG: line 1'), at('LOG: line 100')]);
    expect(screen.getByTestId('debug-log-count').textContent).toBe('100');
    screen.getByText(text('advanced.logEntries', { count: 100 }));
    // The start-up line's own scroll has just run; the burst's comes later.
    box().scrollTop = 0;
    act(() => vi.advanceTimersByTime(GAP_MS - 1));
    expect(box().scrollTop).toBe(0);
    act(() => vi.advanceTimersByTime(1));
    expect(box().scrollTop).toBe(1400);
  });

  it('exports exactly the lines shown as a text file and revokes its address only later', async () => {
    const blobs: Blob[] = [];
    const createObjectURL = vi.fn((blob: Blob) => (blobs.push(blob), 'blob:quorvelle/1'));
    const revokeObjectURL = vi.fn();
    Object.assign(URL, { createObjectURL, revokeObjectURL });
    const clicks: Array<{ href: string; download: string; attached: boolean }> = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ href: this.href, download: this.download, attached: document.body.contains(this) });
    });
    await renderCard();
    act(() => console.warn('low buffer'));
    fireEvent.click(button(text('advanced.export')));
    expect(clicks).toEqual([{ href: 'blob:quorvelle/1', download: 'quorvelle-logs-2026-12-15.txt', attached: true }]);
    expect(document.querySelector('a[download]')).toBeNull();
    expect(blobs[0].type).toBe('text/plain');
    const exported = blobText(blobs[0]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await exported).toBe([at(LOG_STARTED_MESSAGE), at('WARN: low buffer')].join('\n'));
    expect(revokeObjectURL).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(EXPORT_URL_LIFETIME_MS));
    expect(revokeObjectURL).toHaveBeenCalledWith('blob:quorvelle/1');
  });

  // The lines are English console text: laid out right to left, their time
  // and message would swap places.
  it.each(['ar', 'he'])('keeps the lines left to right in %s', async (lng) => {
    const i18n = await renderCard(lng);
    fireEvent.click(button(i18n.t('advanced.show')));
    expect(screen.getByRole('textbox', { name: i18n.t('advanced.debugLogs') }).getAttribute('dir')).toBe('ltr');
  });
});
