import { memo, useState } from 'react';
import { X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useAfterFirstPaint } from '@/hooks/use-after-first-paint';
import { AD_PAGES, withLanguage } from './ad-site';

// The advertising strip at the very top of the screen. The framed page gets no
// way into ours: it may run its own scripts, but cannot navigate this page,
// open windows or submit forms out of the frame. The frame joins the strip
// after the first paint: a framed page from another site runs in our page's
// own web process (WebKitGTK 2.50 has no working site isolation), so its work
// holds up ours, and the first frame of our page should not wait for it.
// Takes no props: the main view redraws several times a second while a clip
// loops, and this part need not redraw with it. Without a configured site the
// strip stays empty and no frame is loaded.
export const AdBanner = memo(function AdBanner() {
  const { t, i18n } = useTranslation();
  const [dismissed, setDismissed] = useState(false);
  const framed = useAfterFirstPaint();
  if (dismissed) return null;
  const src = AD_PAGES && withLanguage(AD_PAGES.banner, i18n.resolvedLanguage ?? i18n.language);
  return (
    <div className="relative w-full border-b border-border bg-muted" data-testid="ad-banner">
      {framed && src ? (
        <iframe
          src={src}
          title={t('ad.title')}
          className="block h-[90px] w-full overflow-hidden border-0"
          scrolling="no"
          sandbox="allow-scripts allow-same-origin"
          referrerPolicy="no-referrer"
        />
      ) : (
        <div className="h-[90px] w-full" />
      )}
      <button
        type="button"
        onClick={() => setDismissed(true)}
        aria-label={t('ad.dismiss')}
        className="absolute end-1 top-1 rounded-sm p-1 text-muted-foreground transition-colors hover:bg-background/60 hover:text-foreground"
      >
        <X className="h-4 w-4" aria-hidden="true" />
      </button>
    </div>
  );
});
