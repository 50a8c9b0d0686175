// The advertising site's address is fixed when the page is built. It must be
// an origin only (scheme, host, optional port): the page appends its own paths.

// A reserved name that can never resolve, so a build without a configured
// site shows an empty strip instead of talking to someone else's server.
export const DEFAULT_AD_SITE = 'https://ads.quorvelle.invalid';

export const AD_SITE_VARIABLE = 'QUORVELLE_AD_SITE';

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

// Returns the origin of `value`, or throws with the reason it cannot serve as
// the site's address. Plain http is accepted only for a loopback stub site,
// and only when `allowLoopback` is set (test builds).
export function parseAdSiteAddress(value: string, { allowLoopback = false } = {}): string {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`${AD_SITE_VARIABLE} is not an absolute web address: ${JSON.stringify(value)}`);
  }
  const loopback = url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname);
  if (url.protocol !== 'https:' && !(loopback && allowLoopback)) {
    throw new Error(
      loopback
        ? `${AD_SITE_VARIABLE} may use http on a loopback address only in test builds: ${value}`
        : `${AD_SITE_VARIABLE} must be an https address: ${value}`,
    );
  }
  if (url.username !== '' || url.password !== '') {
    throw new Error(`${AD_SITE_VARIABLE} must not carry credentials: ${value}`);
  }
  if (url.pathname !== '/' || url.search !== '' || url.hash !== '' || /[?#]/.test(value)) {
    throw new Error(`${AD_SITE_VARIABLE} must be an address without a path, query or fragment: ${value}`);
  }
  return url.origin;
}
