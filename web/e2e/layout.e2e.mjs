// Every language at 900×560 through every step: no text cut, no sideways
// scroll, readable badges, and controls that follow the writing direction.
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fakeDevices } from './devices.mjs';
import { openPage, resultsDir, startHost } from './fixture.mjs';
import { assert, test } from './harness.mjs';
import { chooseLanguage, everyLanguage } from './languages.mjs';
import { readsLeftToRight } from './page-checks.mjs';
import { sharedBrowser } from './shared.mjs';
import { text, textPattern } from './texts.mjs';

// The recording lasts as long as the walk over its step, and on a busy
// machine its upload and load take a while.
const step = (page, name) => page.locator(`[data-step="${name}"]`).waitFor({ timeout: 90_000 });

// The camera's entry, in the select and in its open list, keeps the order it
// is written in, whatever the page's direction.
async function deviceEntriesReadLeftToRight(page, code, faults) {
  const camera = page.locator('[data-step]').getByRole('combobox');
  const shown = [await readsLeftToRight(camera)];
  await camera.click();
  const list = page.getByRole('listbox');
  await list.waitFor();
  for (const option of await list.getByRole('option').all()) shown.push(await readsLeftToRight(option));
  await page.keyboard.press('Escape');
  await list.waitFor({ state: 'detached' });
  for (const result of shown) if (result !== true) faults.push(`${code}: ${result}`);
  if (shown.length < 2) faults.push(`${code}: the camera list shows no entry`);
}

test('all 18 languages fit every step at 900×560, the slider and lists follow the direction and device entries keep their own', async () => {
  const devices = fakeDevices();
  const host = await startHost({ env: devices.env });
  try {
    const browser = await sharedBrowser();
    const { page, context, consoleLines } = await openPage(browser, host, { viewport: { width: 900, height: 560 } });
    const faults = [];
    try {
      await page.getByRole('heading', { name: text('step1.title') }).waitFor();
      await everyLanguage(page, 'live', faults, async (code) => {
        if (code === 'ar' || code === 'he') await deviceEntriesReadLeftToRight(page, code, faults);
      });
      await page.getByRole('button', { name: text('step1.startCamera') }).click();
      await page.getByRole('img', { name: text('stage.altLive') }).waitFor({ timeout: 15_000 });
      await everyLanguage(page, 'live on', faults);
      await page.getByRole('button', { name: text('step1.next') }).click();
      await step(page, 'record');
      await page.getByRole('button', { name: text('step2.start') }).click();
      await page.getByText(textPattern('stage.badgeRec')).waitFor({ timeout: 10_000 });
      await everyLanguage(page, 'recording', faults);
      await page.getByRole('button', { name: textPattern('step2.stop') }).click();
      await step(page, 'review');
      await everyLanguage(page, 'review', faults);
      await page.getByRole('button', { name: text('review.use') }).click();
      await step(page, 'loop');
      await page
        .getByText(textPattern('stage.badgeLoop', { current: '\\d+', total: '∞' }))
        .waitFor({ timeout: 20_000 });
      await page.getByRole('button', { name: text('advanced.toggle') }).click();
      await everyLanguage(page, 'loop', faults, async (code) => {
        if (code !== 'ar' && code !== 'he') return;
        // "Forever" is the slider's maximum; its thumb must sit at that label.
        const centre = async (locator) => {
          const box = await locator.boundingBox();
          return box.x + box.width / 2;
        };
        const thumb = await centre(page.getByRole('slider'));
        const forever = await centre(page.getByTestId('slider-max-label'));
        const once = await centre(page.getByTestId('slider-min-label'));
        if (Math.abs(thumb - forever) >= Math.abs(thumb - once))
          faults.push(`${code}: the slider's thumb sits at "Once"`);
        if (code === 'ar') {
          await mkdir(resultsDir, { recursive: true });
          await page.screenshot({ path: path.join(resultsDir, 'loop-ar-900.png'), fullPage: true });
        }
      });
      // The language list opens in the document's direction too.
      await chooseLanguage(page, 'he', 'עברית');
      await page.locator('header button[role="combobox"]').click();
      const listDirection = await page.getByRole('listbox').evaluate((list) => getComputedStyle(list).direction);
      if (listDirection !== 'rtl') faults.push(`he: the language list opens ${listDirection}`);
      await page.keyboard.press('Escape');
      assert(faults.length === 0, `cut or wrong:\n${faults.slice(0, 40).join('\n')}`);
    } catch (error) {
      error.message += `\n--- page console (last 20) ---\n${consoleLines.slice(-20).join('\n')}`;
      throw error;
    } finally {
      await context.close();
    }
  } finally {
    await host.stop();
    devices.close();
  }
});
