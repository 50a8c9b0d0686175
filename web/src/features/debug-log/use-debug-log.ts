import { useEffect, useState, useSyncExternalStore } from 'react';
import { ValueStore } from '@/lib/value-store';

export const MAX_LOG_LINES = 100;
export const LOG_SCROLL_DELAY_MS = 100;
export const LOG_STARTED_MESSAGE = 'Quorvelle application started - logging enabled';

const CAPTURED = [
  ['log', 'LOG: '],
  ['error', 'ERROR: '],
  ['warn', 'WARN: '],
] as const;

// The text an argument takes in a joined list: absent values are empty, a
// record or a list reads as its JSON text (its keys and values, where the
// generic "[object Object]" would hide them), an error as its kind and
// message, and the rest as String() reads them (a symbol too, where a join
// would throw). What has no JSON text (a cycle, a big integer) or no text
// form at all (an object without a prototype that JSON cannot take) falls
// back on the next form, so a console call never throws because of what it
// was given.
function argumentText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'object' && !(value instanceof Error)) {
    try {
      const json = JSON.stringify(value);
      if (json !== undefined) return json;
    } catch {
      // not JSON: its plain text form below
    }
  }
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

export function consoleMessage(prefix: string, args: readonly unknown[]): string {
  return prefix + args.map(argumentText).join(' ');
}

export function logLine(message: string, now = new Date()): string {
  return `[${now.toLocaleTimeString()}] ${message}`;
}

// The day part of the UTC time, as in "quorvelle-logs-2026-12-15.txt".
export function logFileName(now = new Date()): string {
  return `quorvelle-logs-${now.toISOString().slice(0, 10)}.txt`;
}

// Long enough for the web view to have fetched the blob after the click; the
// text is at most 100 lines, so keeping it a while longer costs nothing.
export const EXPORT_URL_LIFETIME_MS = 60_000;

export function saveLogFile(lines: readonly string[], now = new Date()): void {
  const url = URL.createObjectURL(new Blob([lines.join('\n')], { type: 'text/plain' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = logFileName(now);
  document.body.appendChild(link);
  link.click();
  document.body.removeChild(link);
  setTimeout(() => URL.revokeObjectURL(url), EXPORT_URL_LIFETIME_MS);
}

interface LogEntry {
  readonly at: Date;
  readonly message: string;
  // The built line, made the first time the lines are shown or saved and
  // then kept, so a new line builds only its own text.
  text?: string;
}

function entryText(entry: LogEntry): string {
  return (entry.text ??= logLine(entry.message, entry.at));
}

// How often, at most, the log's views redraw. While a clip loops a line comes
// about 30 times a second, and each redraw lays out the box's whole text
// again; nobody reads lines that fast. The first line after a quiet spell
// shows at once, the lines that follow within this time together at its end.
export const LOG_REDRAW_MS = 100;

// The log itself lives outside the view tree, so a new line redraws only the
// log card (when it is open), not the whole main view. A line's time is kept
// as a date and turned into text only when the lines are shown or saved: the
// first time text costs ~80 ms (the locale's formats are loaded then), which
// would otherwise come before the page's first paint.
export class DebugLog {
  private entries: readonly LogEntry[] = [];
  private lines: readonly string[] | null = [];
  // What the views draw: the entries as they were at the last redraw.
  private readonly drawn = new ValueStore<readonly LogEntry[]>([]);
  private drawnLines: readonly string[] | null = [];
  private lastRedraw = -Infinity;
  private redrawTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly scrollTimers = new Set<ReturnType<typeof setTimeout>>();
  /** The text box that is scrolled to its end after each new line, when shown. */
  readonly logBoxRef: { current: HTMLTextAreaElement | null } = { current: null };

  /** The lines the log holds, as saved; the same array until the log changes. */
  readonly getLines = (): readonly string[] => (this.lines ??= this.entries.map(entryText));

  /** The lines as the views draw them; the same array until the next redraw. */
  readonly getShownLines = (): readonly string[] => (this.drawnLines ??= this.drawn.get().map(entryText));

  /** The log's state for views that only count its lines. */
  readonly getEntries = (): readonly unknown[] => this.drawn.get();

  readonly subscribe = this.drawn.subscribe;

  readonly appendLog = (message: string): void => {
    const next = [...this.entries, { at: new Date(), message }];
    this.entries = next.length > MAX_LOG_LINES ? next.slice(next.length - MAX_LOG_LINES) : next;
    this.lines = null;
    this.scheduleRedraw();
    const timer = setTimeout(() => {
      this.scrollTimers.delete(timer);
      const box = this.logBoxRef.current;
      if (box) box.scrollTop = box.scrollHeight;
    }, LOG_SCROLL_DELAY_MS);
    this.scrollTimers.add(timer);
  };

  readonly clearLogs = (): void => {
    this.entries = [];
    this.lines = null;
    this.redraw();
  };

  // Saves every line the log holds; a line still waiting for its redraw is
  // drawn first, so the box shows what the file holds.
  readonly exportLogs = (): void => {
    this.redraw();
    saveLogFile(this.getLines());
  };

  cancelScrolls(): void {
    for (const timer of this.scrollTimers) clearTimeout(timer);
    this.scrollTimers.clear();
    if (this.redrawTimer !== null) clearTimeout(this.redrawTimer);
    this.redrawTimer = null;
  }

  private scheduleRedraw(): void {
    if (this.redrawTimer !== null) return;
    const wait = Math.min(LOG_REDRAW_MS, this.lastRedraw + LOG_REDRAW_MS - performance.now());
    if (wait <= 0) this.redraw();
    else this.redrawTimer = setTimeout(this.redraw, wait);
  }

  private readonly redraw = (): void => {
    if (this.redrawTimer !== null) clearTimeout(this.redrawTimer);
    this.redrawTimer = null;
    this.lastRedraw = performance.now();
    if (this.drawn.get() === this.entries) return;
    this.drawnLines = null;
    this.drawn.set(this.entries);
  };
}

// Replaces console.log, .error and .warn with functions that call the kept
// ones first (the developer console still shows everything) and then add the
// line; returns the function that puts the kept ones back.
export function captureConsole(log: DebugLog): () => void {
  const kept = CAPTURED.map(([name]) => [name, console[name]] as const);
  // A line logged while a line is being added (a warning from the view
  // library about that very update) goes to the console only; adding it too
  // would feed the capture its own output.
  let adding = false;
  for (const [name, prefix] of CAPTURED) {
    const original = console[name];
    console[name] = (...args: unknown[]) => {
      original.apply(console, args);
      if (adding) return;
      adding = true;
      try {
        log.appendLog(consoleMessage(prefix, args));
      } finally {
        adding = false;
      }
    };
  }
  return () => {
    for (const [name, original] of kept) console[name] = original;
  };
}

// The page's own log for as long as the calling view is mounted: the console
// is captured and the start-up line written when it mounts.
export function useDebugLog(): DebugLog {
  const [log] = useState(() => new DebugLog());
  useEffect(() => {
    const release = captureConsole(log);
    log.appendLog(LOG_STARTED_MESSAGE);
    return () => {
      release();
      log.cancelScrolls();
    };
  }, [log]);
  return log;
}

/** The number of lines, and their texts only while `withTexts` is set. */
export function useDebugLogLines(log: DebugLog, withTexts: boolean): { count: number; lines: readonly string[] } {
  const entries = useSyncExternalStore(log.subscribe, log.getEntries);
  return { count: entries.length, lines: withTexts ? log.getShownLines() : [] };
}
