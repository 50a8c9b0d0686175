// Steps of the page that several browser tests walk through.
import { text } from './texts.mjs';

// From step 1 to a recording whose clock shows `clock` (a text or pattern).
export async function recordUntil(page, clock) {
  await page.getByRole('button', { name: text('step1.startCamera') }).click();
  await page.getByRole('img', { name: text('stage.altLive') }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: text('step1.next') }).click();
  await page.getByRole('button', { name: text('step2.start') }).click();
  await page.getByText(clock).waitFor({ timeout: 10_000 });
}
