import { useTranslation } from 'react-i18next';
import type { Notice } from '@/lib/notice';

// The translated summary, then the native side's own words, which name what
// went wrong on this machine.
export function NoticeText({ notice }: { notice: Notice }) {
  const { t, i18n } = useTranslation();
  const items = notice.items?.map((item) => t(item));
  return (
    <>
      <p>
        {items
          ? t(notice.key, { items: new Intl.ListFormat(i18n.language, { type: 'conjunction' }).format(items) })
          : t(notice.key)}
      </p>
      {notice.detail && (
        <p className="break-words font-mono text-xs" dir="ltr">
          {notice.detail}
        </p>
      )}
    </>
  );
}
