import { useState, type ReactNode } from 'react';
import { ChevronDown, Settings } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '@/components/ui/button';
import { cn } from '@/lib/utils';

// The settings and figures behind one toggle; each feature brings its own card.
export function AdvancedPanel({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <div>
      <Button variant="ghost" className="w-full" onClick={() => setOpen(!open)} aria-expanded={open}>
        <Settings aria-hidden="true" />
        {t('advanced.toggle')}
        <ChevronDown className={cn('transition-transform', open && 'rotate-180')} aria-hidden="true" />
      </Button>
      {open && <div className="mt-4 space-y-4">{children}</div>}
    </div>
  );
}
