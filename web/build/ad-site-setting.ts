import type { Plugin } from 'vite';
import { AD_SITE_VARIABLE, DEFAULT_AD_SITE, parseAdSiteAddress } from '../src/features/ads/site-address';

// Compiles the advertising site into the page, failing the build when it is
// not a usable address. It comes from the build's environment alone, which
// CMake sets from its QUORVELLE_AD_SITE setting on every page build (empty
// for none), so the setting is the one place that decides it.
export function adSiteSetting(): Plugin {
  return {
    name: 'quorvelle-ad-site',
    config(_config, { mode }) {
      const raw = process.env[AD_SITE_VARIABLE];
      const site = raw ? parseAdSiteAddress(raw, { allowLoopback: mode === 'test' }) : DEFAULT_AD_SITE;
      return { define: { __QUORVELLE_AD_SITE__: JSON.stringify(site) } };
    },
  };
}
