import type { ReactNode } from 'react';

export function Heading({ title, desc }: { title: string; desc: ReactNode }) {
  return (
    <div className="space-y-1.5">
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="text-sm text-muted-foreground">{desc}</p>
    </div>
  );
}
