import { DEFAULT_AD_SITE } from './site-address';

declare const __QUORVELLE_AD_SITE__: string | undefined;

export const AD_SITE: string = typeof __QUORVELLE_AD_SITE__ === 'string' ? __QUORVELLE_AD_SITE__ : DEFAULT_AD_SITE;

export interface AdPages {
  banner: string;
  popup: string;
}

// A name under the reserved top-level domain "invalid" never resolves: asking
// for it would only send the name to the system's resolver at every start.
export function isReservedAdSite(site: string): boolean {
  const host = new URL(site).hostname;
  return host === 'invalid' || host.endsWith('.invalid');
}

// The site's banner and popup pages, or null while no real site is configured
// (the built-in placeholder): then nothing is framed or opened.
export function adPages(site: string): AdPages | null {
  return isReservedAdSite(site) ? null : { banner: `${site}/ads/banner`, popup: `${site}/ads/popup` };
}

export const AD_PAGES = adPages(AD_SITE);

// The site is told the page's language; without one it gets the bare address.
export function withLanguage(address: string, language: string | null | undefined): string {
  return language ? `${address}?lng=${encodeURIComponent(language)}` : address;
}
