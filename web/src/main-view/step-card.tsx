import type { MouseEvent, ReactNode } from 'react';
import { Card } from '@/components/ui/card';
import type { Step } from './step';

// Every control of a step acts on a single click. The second click of a
// double click lands on whatever the first one put under the pointer: the
// next step's button, or the one that took the clicked one's place. So the
// card drops every click after the first of a quick series (the platform's
// own double-click count) before any control sees it. Keys click with a
// count of 0 and pass.
function dropRepeatedClick(event: MouseEvent) {
  if (event.detail <= 1) return;
  event.preventDefault();
  event.stopPropagation();
}

// The card beside the stage; it holds the screen of the step the user is on.
export function StepCard({ step, children }: { step: Step; children: ReactNode }) {
  return (
    <Card className="space-y-4 p-6" data-step={step} onClickCapture={dropRepeatedClick}>
      {children}
    </Card>
  );
}
