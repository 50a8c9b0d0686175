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

// Picks a language as a mouse user does: opens the list, wheels the entry into
// the list's visible part and clicks it there. The open list must lie inside
// the window, and so must the entry when it is clicked: what lies below the
// window's edge cannot be reached with a mouse.
export async function chooseLanguage(page, code, label) {
  await page.locator('header button[role="combobox"]').click();
  const list = page.getByRole('listbox');
  await list.waitFor();
  // The list grows in from a smaller size: measure it once it stands still.
  await list.evaluate((element) => Promise.all(element.getAnimations().map((animation) => animation.finished)));
  const window = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
  const inside = (box) =>
    box.x >= 0 && box.y >= 0 && box.x + box.width <= window.width && box.y + box.height <= window.height;
  const listBox = await list.boundingBox();
  if (!inside(listBox))
    throw new Error(`${code}: the open language list ${JSON.stringify(listBox)} runs out of the window`);
  const viewport = list.locator('[data-radix-select-viewport]');
  const option = page.getByRole('option', { name: label, exact: true });
  const box = await waitFor(
    async () => {
      const shown = await viewport.boundingBox();
      const entry = await option.boundingBox();
      if (entry.y >= shown.y && entry.y + entry.height <= shown.y + shown.height) return entry;
      const before = await viewport.evaluate((element) => element.scrollTop);
      await page.mouse.move(shown.x + shown.width / 2, shown.y + shown.height / 2);
      await page.mouse.wheel(0, entry.y + entry.height / 2 - (shown.y + shown.height / 2));
      await waitFor(async () => (await viewport.evaluate((element) => element.scrollTop)) !== before, {
        what: `the language list scrolling towards ${label}`,
      });
      return null;
    },
    { what: `${label} scrolled into the language list` },
  );
  if (!inside(box)) throw new Error(`${code}: the entry ${label} ${JSON.stringify(box)} lies outside the window`);
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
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
