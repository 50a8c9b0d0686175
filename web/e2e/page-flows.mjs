// Steps of the page that several browser tests walk through.

// From step 1 to a recording whose clock shows `clock` (a text or pattern).
export async function recordUntil(page, clock) {
  await page.getByRole('button', { name: 'Start camera' }).click();
  await page.getByRole('img', { name: 'Live camera' }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Next: Record' }).click();
  await page.getByRole('button', { name: 'Start recording' }).click();
  await page.getByText(clock).waitFor({ timeout: 10_000 });
}
