// The 18 languages of the language select, and a walk through all of them on
// the step now shown that collects what each one cuts off or makes unreadable.
import { waitFor } from './fixture.mjs';
import { badgeContrasts, overflowing } from './page-checks.mjs';

export const LANGUAGES = [
  ['en', 'English'],
  ['es', 'Español'],
  ['pt', 'Português'],
  ['fr', 'Français'],
  ['de', 'Deutsch'],
  ['it', 'Italiano'],
  ['pl', 'Polski'],
  ['ru', 'Русский'],
  ['tr', 'Türkçe'],
  ['id', 'Bahasa Indonesia'],
  ['vi', 'Tiếng Việt'],
  ['th', 'ไทย'],
  ['zh', '中文'],
  ['ja', '日本語'],
  ['ko', '한국어'],
  ['hi', 'हिन्दी'],
  ['ar', 'العربية'],
  ['he', 'עברית'],
];

// The list scrolls itself under a resting pointer in a low window, so the
// option gets the click a touch gives it, without a pointer moving there.
export async function chooseLanguage(page, code, label) {
  await page.locator('header button[role="combobox"]').click();
  await page.getByRole('option', { name: label, exact: true }).dispatchEvent('click');
  await waitFor(async () => (await page.evaluate(() => document.documentElement.lang)) === code, {
    what: `lang ${code}`,
  });
}

// The list has closed and the page has drawn twice since: what is measured
// next is the new language's layout.
async function settled(page) {
  await waitFor(async () => (await page.getByRole('listbox').count()) === 0, { what: 'language list closed' });
  await page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))),
  );
}

// Walks the languages on the step now shown; returns what each one cut off.
export async function everyLanguage(page, step, faults, extra = async () => {}) {
  for (const [code, label] of LANGUAGES) {
    await chooseLanguage(page, code, label);
    await settled(page);
    for (const fault of await overflowing(page)) faults.push(`${step} ${code}: ${fault}`);
    for (const badge of await badgeContrasts(page)) {
      if (badge.ratio < 4.5) faults.push(`${step} ${code}: badge "${badge.text}" contrast ${badge.ratio}`);
    }
    await extra(code);
  }
  await chooseLanguage(page, 'en', 'English');
}
