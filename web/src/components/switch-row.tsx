import type { ComponentProps, ReactNode } from 'react';
import { Switch } from '@/components/ui/switch';

// A labelled switch; its description, when there is one, says why it cannot do its job.
export function SwitchRow({
  id,
  label,
  description,
  ...props
}: { id: string; label: string; description?: ReactNode } & ComponentProps<typeof Switch>) {
  return (
    <div className="flex items-center justify-between gap-3">
      <div className="min-w-0 space-y-1">
        <label htmlFor={id} className="text-sm">
          {label}
        </label>
        {description && (
          <div id={`${id}-desc`} className="text-xs text-red-300">
            {description}
          </div>
        )}
      </div>
      <Switch id={id} aria-describedby={description ? `${id}-desc` : undefined} {...props} />
    </div>
  );
}
