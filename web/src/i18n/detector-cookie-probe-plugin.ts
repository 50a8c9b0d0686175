import type { Plugin } from 'vite';

const DETECTOR_MODULE = /\/i18next-browser-languagedetector\/dist\/esm\/i18nextBrowserLanguageDetector\.js$/;

// When its module is evaluated, the language detector reads document.cookie
// once to see whether cookies work, and uses the answer only for its default
// lookup order. The page names its own order and never uses cookies, yet that
// read is a synchronous round trip to the browser that held the page's start
// for about 60 ms. The build drops the read and keeps the default order it
// gives when cookies work. A detector release that words the probe
// differently fails the build here instead of silently bringing the read back.
const COOKIE_PROBE = /document\.cookie;\s*canCookies = true;/;

export function removeDetectorCookieProbe(code: string, id: string): string {
  if (!COOKIE_PROBE.test(code)) throw new Error(`${id}: the language detector's cookie probe was not found`);
  return code.replace(COOKIE_PROBE, 'canCookies = true;');
}

export function detectorWithoutCookieProbe(): Plugin {
  return {
    name: 'quorvelle-detector-cookie-probe',
    enforce: 'pre',
    transform(code, id) {
      if (!DETECTOR_MODULE.test(id.split('?')[0])) return null;
      try {
        return { code: removeDetectorCookieProbe(code, id), map: null };
      } catch (error) {
        this.error((error as Error).message);
      }
    },
  };
}
