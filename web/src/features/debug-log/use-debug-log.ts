import { useCallback, useEffect, useRef, useState } from 'react';

export const MAX_LOG_LINES = 100;
export const LOG_SCROLL_DELAY_MS = 100;
export const LOG_STARTED_MESSAGE = 'Quorvelle application started - logging enabled';

const CAPTURED = [
  ['log', 'LOG: '],
  ['error', 'ERROR: '],
  ['warn', 'WARN: '],
] as const;

// The text an argument takes in a joined list: absent values are empty and the
// rest read as String() reads them (a symbol too, where a join would throw). A
// value with no text form (an object without a prototype) falls back to its
// generic tag, so a console call never throws because of what it was given.
function argumentText(value: unknown): string {
  if (value === null || value === undefined) return '';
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

export interface DebugLog {
  logs: string[];
  appendLog: (message: string) => void;
  exportLogs: () => void;
  clearLogs: () => void;
  /** The text box that is scrolled to its end after each new line, when shown. */
  logBoxRef: React.MutableRefObject<HTMLTextAreaElement | null>;
}

// The page's own log: captures console.log, .error and .warn while mounted
// (the console still prints everything) and keeps the last 100 lines.
export function useDebugLog(): DebugLog {
  const [logs, setLogs] = useState<string[]>([]);
  const logsRef = useRef(logs);
  logsRef.current = logs;
  const logBoxRef = useRef<HTMLTextAreaElement | null>(null);
  const scrollTimers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const appendLog = useCallback((message: string) => {
    const line = logLine(message);
    setLogs((previous) => {
      const next = [...previous, line];
      return next.length > MAX_LOG_LINES ? next.slice(next.length - MAX_LOG_LINES) : next;
    });
    const timer = setTimeout(() => {
      scrollTimers.current.delete(timer);
      const box = logBoxRef.current;
      if (box) box.scrollTop = box.scrollHeight;
    }, LOG_SCROLL_DELAY_MS);
    scrollTimers.current.add(timer);
  }, []);

  useEffect(() => {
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
          appendLog(consoleMessage(prefix, args));
        } finally {
          adding = false;
        }
      };
    }
    appendLog(LOG_STARTED_MESSAGE);
    const timers = scrollTimers.current;
    return () => {
      for (const [name, original] of kept) console[name] = original;
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
    };
  }, [appendLog]);

  const exportLogs = useCallback(() => saveLogFile(logsRef.current), []);
  const clearLogs = useCallback(() => setLogs([]), []);

  return { logs, appendLog, exportLogs, clearLogs, logBoxRef };
}
