import { loadEnv, type Plugin } from 'vite';
import { AD_SITE_VARIABLE, DEFAULT_AD_SITE, parseAdSiteAddress } from '../src/features/ads/site-address';

// Reads QUORVELLE_AD_SITE (environment or .env files) at build time, fails the
// build when it is not a usable address, and compiles the origin into the page.
export function adSiteSetting(): Plugin {
  return {
    name: 'quorvelle-ad-site',
    config(_config, { mode }) {
      const env = { ...loadEnv(mode, process.cwd(), AD_SITE_VARIABLE), ...process.env };
      const raw = env[AD_SITE_VARIABLE];
      const site = raw ? parseAdSiteAddress(raw, { allowLoopback: mode === 'test' }) : DEFAULT_AD_SITE;
      return { define: { __QUORVELLE_AD_SITE__: JSON.stringify(site) } };
    },
  };
}
