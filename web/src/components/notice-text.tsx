import { useTranslation } from 'react-i18next';
import type { Notice } from '@/lib/notice';

// The translated summary, then the native side's own words, which name what
// went wrong on this machine.
export function NoticeText({ notice }: { notice: Notice }) {
  const { t } = useTranslation();
  return (
    <>
      <p>{t(notice.key)}</p>
      {notice.detail && (
        <p className="break-words font-mono text-xs" dir="ltr">
          {notice.detail}
        </p>
      )}
    </>
  );
}
