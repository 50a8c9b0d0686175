import { useState } from 'react';
import { Download, Eye, EyeOff, FileText, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { cn } from '@/lib/utils';
import { type DebugLog, useDebugLogLines } from './use-debug-log';

const MONO_STACK = 'ui-monospace, SFMono-Regular, "SF Mono", Consolas, "Liberation Mono", Menlo, monospace';

const ghostSmall =
  'inline-flex h-9 items-center justify-center gap-2 whitespace-nowrap rounded-md px-3 text-sm font-medium transition-colors hover:bg-accent hover:text-accent-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:pointer-events-none disabled:opacity-50 [&_svg]:size-4 [&_svg]:shrink-0';

// The last card of the advanced panel: the log's lines, their count, and
// Export, Clear and Show/Hide.
export function DebugLogCard({ log }: { log: DebugLog }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);
  const logs = useDebugLogLines(log);
  const empty = logs.length === 0;
  return (
    <div className="space-y-3 rounded-lg border bg-card p-4 text-card-foreground shadow-sm" data-testid="debug-log-card">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h3 className="flex items-center gap-2 font-semibold">
          <FileText className="h-4 w-4" aria-hidden="true" />
          {t('advanced.debugLogs')}
          <span
            className="inline-flex items-center rounded-full border border-transparent bg-secondary px-2.5 py-0.5 text-xs font-semibold text-secondary-foreground"
            data-testid="debug-log-count"
          >
            {logs.length}
          </span>
        </h3>
        <div className="flex items-center gap-1">
          <button type="button" className={ghostSmall} onClick={log.exportLogs} disabled={empty}>
            <Download aria-hidden="true" />
            {t('advanced.export')}
          </button>
          <button type="button" className={ghostSmall} onClick={log.clearLogs} disabled={empty}>
            <Trash2 aria-hidden="true" />
            {t('advanced.clear')}
          </button>
          <button type="button" className={ghostSmall} onClick={() => setShown((value) => !value)} aria-expanded={shown}>
            {shown ? <EyeOff aria-hidden="true" /> : <Eye aria-hidden="true" />}
            {shown ? t('advanced.hide') : t('advanced.show')}
          </button>
        </div>
      </div>
      {shown && (
        <div className="relative">
          <textarea
            ref={log.logBoxRef}
            readOnly
            value={logs.join('\n')}
            placeholder={t('advanced.logsPlaceholder')}
            aria-label={t('advanced.debugLogs')}
            style={{ fontFamily: MONO_STACK, lineHeight: 1.4 }}
            className={cn(
              'h-40 w-full resize-none overflow-y-auto rounded-sm border border-gray-700 bg-gray-950 p-3 text-xs text-green-400',
              'focus:outline-none focus:ring-2 focus:ring-primary/50',
            )}
          />
          <span className="pointer-events-none absolute bottom-2 right-3 text-xs text-gray-500">
            {t('advanced.logEntries', { count: logs.length })}
          </span>
        </div>
      )}
    </div>
  );
}
