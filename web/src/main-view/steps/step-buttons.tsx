import type { ReactNode } from 'react';
import { LoaderCircle } from 'lucide-react';
import { NoticeText } from '@/components/notice-text';
import type { Notice } from '@/lib/notice';

/** The card's flow under way, if any: its buttons wait for it. */
export type BusyFlow = string | null;

// Marks the button of a flow under way.
export function Working({ busy, icon }: { busy: boolean; icon: ReactNode }) {
  return busy ? <LoaderCircle className="animate-spin" aria-hidden="true" /> : <>{icon}</>;
}

// Each failure the step knows of, in the order given; an empty slot shows nothing.
export function NoticeBoxes({ notices }: { notices: (Notice | null)[] }) {
  return (
    <>
      {notices.map(
        (notice, index) =>
          notice && (
            <div
              key={index}
              role="alert"
              className="space-y-1 rounded-md border border-red-500/40 bg-red-500/20 p-3 text-sm text-red-300"
            >
              <NoticeText notice={notice} />
            </div>
          ),
      )}
    </>
  );
}

export function Heading({ title, desc }: { title: string; desc: ReactNode }) {
  return (
    <div className="space-y-1.5">
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="text-sm text-muted-foreground">{desc}</p>
    </div>
  );
}

// Two buttons side by side while they fit, one above the other when a
// language's texts do not.
export const BUTTON_ROW = 'flex flex-wrap gap-2 [&>*]:min-w-fit [&>*]:flex-1';
