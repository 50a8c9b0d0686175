import type { ReactNode } from 'react';
import { Card } from '@/components/ui/card';
import type { Step } from './step';

// The card beside the stage; it holds the screen of the step the user is on.
export function StepCard({ step, children }: { step: Step; children: ReactNode }) {
  return (
    <Card className="space-y-4 p-6" data-step={step}>
      {children}
    </Card>
  );
}
