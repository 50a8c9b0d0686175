import { Check } from 'lucide-react';
import { Fragment } from 'react';
import { cn } from '@/lib/utils';

export type StepState = 'done' | 'current' | 'upcoming';

export function stepState(position: number, current: number): StepState {
  if (position < current) return 'done';
  return position === current ? 'current' : 'upcoming';
}

interface StepIndicatorProps {
  /** Position of the current step, counted from 1. */
  current: number;
  steps: readonly string[];
}

export function StepIndicator({ current, steps }: StepIndicatorProps) {
  return (
    <ol className="flex items-center justify-center">
      {steps.map((label, index) => {
        const position = index + 1;
        const state = stepState(position, current);
        return (
          <Fragment key={position}>
            <li
              className="flex items-center gap-2"
              aria-current={state === 'current' ? 'step' : undefined}
              data-state={state}
            >
              <span
                className={cn(
                  'flex h-8 w-8 items-center justify-center rounded-full border text-sm font-semibold',
                  state === 'current' && 'border-primary bg-primary text-primary-foreground shadow-glow',
                  state === 'done' && 'border-primary/40 bg-primary/20 text-primary',
                  state === 'upcoming' && 'border-border text-muted-foreground',
                )}
              >
                {state === 'done' ? <Check className="h-4 w-4" aria-hidden="true" /> : position}
              </span>
              <span
                className={cn(
                  'hidden whitespace-nowrap text-sm font-medium sm:inline',
                  state === 'current' ? 'text-foreground' : 'text-muted-foreground',
                )}
              >
                {label}
              </span>
            </li>
            {position < steps.length && (
              <li
                aria-hidden="true"
                data-connector={state === 'done' ? 'done' : 'pending'}
                className={cn('mx-3 h-px w-8 sm:w-12', state === 'done' ? 'bg-primary/40' : 'bg-border')}
              />
            )}
          </Fragment>
        );
      })}
    </ol>
  );
}
