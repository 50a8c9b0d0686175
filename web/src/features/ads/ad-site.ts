import { DEFAULT_AD_SITE } from './site-address';

declare const __QUORVELLE_AD_SITE__: string | undefined;

export const AD_SITE: string =
  typeof __QUORVELLE_AD_SITE__ === 'string' ? __QUORVELLE_AD_SITE__ : DEFAULT_AD_SITE;

export const AD_BANNER_URL = `${AD_SITE}/ads/banner`;
export const AD_POPUP_URL = `${AD_SITE}/ads/popup`;

// The site is told the page's language; without one it gets the bare address.
export function withLanguage(address: string, language: string | null | undefined): string {
  return language ? `${address}?lng=${encodeURIComponent(language)}` : address;
}
