import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AdBanner } from '@/features/ads/ad-banner';
import { renderWithI18n, text } from './support/i18n';

// A configured site; without one no frame is loaded (ad-placeholder.test.tsx).
vi.mock('@/features/ads/ad-site', async (importOriginal) => {
  const real = await importOriginal<typeof import('@/features/ads/ad-site')>();
  return { ...real, AD_PAGES: real.adPages('https://ads.example.com') };
});
const AD_BANNER_URL = 'https://ads.example.com/ads/banner';

async function renderBanner(lng: string) {
  const { i18n } = renderWithI18n(<AdBanner />, lng);
  // The frame joins the strip once the page has painted.
  await waitFor(() => expect(document.querySelector('iframe')).not.toBeNull());
  return i18n;
}

afterEach(cleanup);

const frame = () => document.querySelector('iframe')!;

describe('AdBanner', () => {
  it('frames the banner page with the resolved base language and follows a change of language', async () => {
    const i18n = await renderBanner('pt-BR');
    expect(frame().getAttribute('src')).toBe(`${AD_BANNER_URL}?lng=pt`);
    expect(frame().title).toBe(i18n.t('ad.title'));
    await act(() => i18n.changeLanguage('ar'));
    expect(frame().getAttribute('src')).toBe(`${AD_BANNER_URL}?lng=ar`);
    expect(frame().title).toBe(i18n.t('ad.title', { lng: 'ar' }));
    screen.getByRole('button', { name: i18n.t('ad.dismiss', { lng: 'ar' }) });
  });

  it('keeps the framed page from navigating this page, opening windows or submitting forms', async () => {
    await renderBanner('en');
    const tokens = frame().getAttribute('sandbox')!.split(/\s+/);
    expect(tokens.sort()).toEqual(['allow-same-origin', 'allow-scripts']);
  });

  it('goes away for good when dismissed, language changes included', async () => {
    const i18n = await renderBanner('en');
    fireEvent.click(screen.getByRole('button', { name: text('ad.dismiss') }));
    expect(screen.queryByTestId('ad-banner')).toBeNull();
    await act(() => i18n.changeLanguage('de'));
    expect(document.querySelector('iframe')).toBeNull();
  });
});
