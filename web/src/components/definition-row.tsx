import type { ReactNode } from 'react';
import { cn } from '@/lib/utils';

// One named figure of a description list.
export function DefinitionRow({ label, value, mono }: { label: string; value: ReactNode; mono?: boolean }) {
  return (
    <>
      <dt className="text-muted-foreground">{label}</dt>
      <dd className={cn(mono && 'font-mono')}>{value}</dd>
    </>
  );
}
