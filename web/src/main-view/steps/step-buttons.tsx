import type { ReactNode } from 'react';
import { LoaderCircle } from 'lucide-react';

/** The card's flow under way, if any: its buttons wait for it. */
export type BusyFlow = string | null;

// Marks the button of a flow under way.
export function Working({ busy, icon }: { busy: boolean; icon: ReactNode }) {
  return busy ? <LoaderCircle className="animate-spin" aria-hidden="true" /> : <>{icon}</>;
}

// Two buttons side by side while they fit, one above the other when a
// language's texts do not.
export const BUTTON_ROW = 'flex flex-wrap gap-2 [&>*]:min-w-fit [&>*]:flex-1';
