import { NoticeText } from '@/components/notice-text';
import type { Notice } from '@/lib/notice';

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
