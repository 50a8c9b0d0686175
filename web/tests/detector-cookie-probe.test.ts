import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { removeDetectorCookieProbe } from '@/i18n/detector-cookie-probe-plugin';

const require = createRequire(import.meta.url);
const detectorFile = path.join(
  path.dirname(require.resolve('i18next-browser-languagedetector/package.json')),
  'dist/esm/i18nextBrowserLanguageDetector.js',
);

describe('the build step that drops the detector cookie probe', () => {
  it('removes the only document.cookie read made at load and keeps the default order', () => {
    const original = readFileSync(detectorFile, 'utf8');
    const changed = removeDetectorCookieProbe(original, detectorFile);
    const outsideFunctions = (code: string) => code.match(/^\s*document\.cookie;/gm)?.length ?? 0;
    expect(outsideFunctions(original)).toBe(1);
    expect(outsideFunctions(changed)).toBe(0);
    expect(changed).toMatch(/try \{\s*(\/\/[^\n]*\s*)?canCookies = true;/);
    // Everything else, the cookie detector's own reads included, is unchanged.
    const squeezed = (code: string) => code.replace(/\s+/g, '');
    expect(squeezed(changed)).toBe(squeezed(original).replace('document.cookie;canCookies', 'canCookies'));
  });

  it('fails loudly when a detector release words the probe differently', () => {
    expect(() => removeDetectorCookieProbe('let canCookies = navigator.cookieEnabled;', 'detector.js')).toThrow(
      /cookie probe was not found/,
    );
  });
});
