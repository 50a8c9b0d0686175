import { useState } from 'react';
import { Download, Eye, EyeOff, FileText, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card } from '@/components/ui/card';
import { cn } from '@/lib/utils';
import { type DebugLog, useDebugLogLines } from './use-debug-log';

const MONO_STACK = 'ui-monospace, SFMono-Regular, "SF Mono", Consolas, "Liberation Mono", Menlo, monospace';

// The last card of the advanced panel: the log's lines, their count, and
// Export, Clear and Show/Hide.
export function DebugLogCard({ log }: { log: DebugLog }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);
  const { count, lines } = useDebugLogLines(log, shown);
  const empty = count === 0;
  return (
    <Card className="space-y-3 p-4" data-testid="debug-log-card">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h3 className="flex items-center gap-2 font-semibold">
          <FileText className="h-4 w-4" aria-hidden="true" />
          {t('advanced.debugLogs')}
          <Badge variant="secondary" data-testid="debug-log-count">
            {count}
          </Badge>
        </h3>
        <div className="flex items-center gap-1">
          <Button variant="ghost" size="sm" onClick={log.exportLogs} disabled={empty}>
            <Download aria-hidden="true" />
            {t('advanced.export')}
          </Button>
          <Button variant="ghost" size="sm" onClick={log.clearLogs} disabled={empty}>
            <Trash2 aria-hidden="true" />
            {t('advanced.clear')}
          </Button>
          <Button variant="ghost" size="sm" onClick={() => setShown((value) => !value)} aria-expanded={shown}>
            {shown ? <EyeOff aria-hidden="true" /> : <Eye aria-hidden="true" />}
            {shown ? t('advanced.hide') : t('advanced.show')}
          </Button>
        </div>
      </div>
      {shown && (
        <div className="relative">
          {/* The lines are the console's own English text: read left to right
              in every language, or their parts are reordered in Arabic and Hebrew. */}
          <textarea
            ref={log.logBoxRef}
            dir="ltr"
            readOnly
            value={lines.join('\n')}
            placeholder={t('advanced.logsPlaceholder')}
            aria-label={t('advanced.debugLogs')}
            style={{ fontFamily: MONO_STACK, lineHeight: 1.4 }}
            className={cn(
              'h-40 w-full resize-none overflow-y-auto rounded-sm border border-gray-700 bg-gray-950 p-3 text-xs text-green-400',
              'focus:outline-none focus:ring-2 focus:ring-primary/50',
            )}
          />
          <span className="pointer-events-none absolute bottom-2 right-3 text-xs text-gray-500">
            {t('advanced.logEntries', { count })}
          </span>
        </div>
      )}
    </Card>
  );
}
