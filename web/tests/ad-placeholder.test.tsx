// With the built-in placeholder site (a reserved ".invalid" name) the page
// asks nothing of it: no frame, no popup, nothing stored.
import { act, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AdBanner } from '@/features/ads/ad-banner';
import { AD_PAGES, AD_SITE } from '@/features/ads/ad-site';
import { AD_POPUP_INTERVAL_MS, LAST_AD_POPUP_KEY, useAdPopup } from '@/features/ads/use-ad-popup';
import { afterFirstPaint } from '@/hooks/use-after-first-paint';
import { renderWithI18n } from './support/i18n';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the placeholder ad site', () => {
  it('is what a build without a configured site carries', () => {
    expect(new URL(AD_SITE).hostname.endsWith('.invalid')).toBe(true);
    expect(AD_PAGES).toBeNull();
  });

  it('loads no banner frame once the page has painted, and the strip can still be dismissed', async () => {
    const { i18n } = renderWithI18n(<AdBanner />);
    // The frame would join the strip after the first paint: wait for that moment.
    await act(() => new Promise<void>((resolve) => afterFirstPaint(resolve)));
    await act(async () => {});
    expect(screen.getByTestId('ad-banner')).toBeTruthy();
    expect(document.querySelector('iframe')).toBeNull();
    act(() => screen.getByRole('button', { name: i18n.t('ad.dismiss') }).click());
    expect(screen.queryByTestId('ad-banner')).toBeNull();
  });

  it('opens no popup address and stores no popup time, however long the page runs', async () => {
    vi.useFakeTimers();
    const fetchMock = vi.fn(async () => new Response('null'));
    vi.stubGlobal('fetch', fetchMock);
    const schedule = renderHook(() => useAdPopup());
    // Past the first popup's 30 s and two hourly ones.
    await vi.advanceTimersByTimeAsync(2 * AD_POPUP_INTERVAL_MS + 30_000);
    expect(fetchMock).not.toHaveBeenCalled();
    expect(localStorage.getItem(LAST_AD_POPUP_KEY)).toBeNull();
    schedule.unmount();
  });
});
