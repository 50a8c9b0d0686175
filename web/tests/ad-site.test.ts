import { describe, expect, it } from 'vitest';
import { AD_PAGES, AD_SITE, adPages, withLanguage } from '@/features/ads/ad-site';
import { DEFAULT_AD_SITE, parseAdSiteAddress } from '@/features/ads/site-address';

describe('the advertising site setting', () => {
  it.each([
    ['https://ads.example.com', 'https://ads.example.com'],
    ['https://ads.example.com/', 'https://ads.example.com'],
    ['https://ADS.Example.com:8443', 'https://ads.example.com:8443'],
  ])('accepts the origin %s', (value, origin) => {
    expect(parseAdSiteAddress(value)).toBe(origin);
  });

  it.each([
    ['not an address', 'ads.example.com', /absolute web address/],
    ['plain http', 'http://ads.example.com', /must be an https address/],
    ['another scheme', 'javascript:alert(1)', /must be an https address/],
    ['a path', 'https://ads.example.com/ads', /without a path/],
    ['an empty query', 'https://ads.example.com?', /without a path/],
    ['a fragment', 'https://ads.example.com/#x', /without a path/],
    ['credentials', 'https://user:secret@ads.example.com', /credentials/],
    ['loopback http outside tests', 'http://127.0.0.1:8080', /only in test builds/],
  ])('refuses %s', (_name, value, reason) => {
    expect(() => parseAdSiteAddress(value)).toThrow(reason);
  });

  it('takes a loopback stub site over http in test builds only, and no other http host', () => {
    expect(parseAdSiteAddress('http://127.0.0.1:4100', { allowLoopback: true })).toBe('http://127.0.0.1:4100');
    expect(parseAdSiteAddress('http://localhost:4100/', { allowLoopback: true })).toBe('http://localhost:4100');
    expect(() => parseAdSiteAddress('http://10.0.0.1', { allowLoopback: true })).toThrow(/https/);
  });

  it('defaults to a reserved name, which has no pages to ask for', () => {
    expect(new URL(DEFAULT_AD_SITE).hostname.endsWith('.invalid')).toBe(true);
    expect(AD_SITE).toBe(DEFAULT_AD_SITE);
    expect(AD_PAGES).toBeNull();
  });

  it.each(['https://invalid', 'https://x.invalid', 'https://ADS.Quorvelle.INVALID:8443'])(
    'asks nothing of %s',
    (site) => {
      expect(adPages(site)).toBeNull();
    },
  );

  it.each(['https://ads.example.com', 'https://invalid.example.com', 'http://127.0.0.1:4100'])(
    'builds both pages from the configured site %s',
    (site) => {
      expect(adPages(site)).toEqual({ banner: `${site}/ads/banner`, popup: `${site}/ads/popup` });
    },
  );

  it('appends the encoded language only when there is one', () => {
    expect(withLanguage('https://a/ads/popup', 'pt-BR')).toBe('https://a/ads/popup?lng=pt-BR');
    expect(withLanguage('https://a/ads/popup', 'x y&z=1')).toBe('https://a/ads/popup?lng=x%20y%26z%3D1');
    for (const none of [null, undefined, ''])
      expect(withLanguage('https://a/ads/popup', none)).toBe('https://a/ads/popup');
  });
});
