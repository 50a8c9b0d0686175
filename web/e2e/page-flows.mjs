// Set-ups and steps of the page that several browser tests walk through.
import { fakeDevices } from './devices.mjs';
import { openPage, startHost } from './fixture.mjs';
import { sharedBrowser } from './shared.mjs';
import { text } from './texts.mjs';

// From step 1 to a recording whose clock shows `clock` (a text or pattern).
export async function recordUntil(page, clock) {
  await page.getByRole('button', { name: text('step1.startCamera') }).click();
  await page.getByRole('img', { name: text('stage.altLive') }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: text('step1.next') }).click();
  await page.getByRole('button', { name: text('step2.start') }).click();
  await page.getByText(clock).waitFor({ timeout: 10_000 });
}

// The page at 900×560 at step 1, on a host with the fake devices (either
// can be left out, see fakeDevices); a failure carries the page's last
// console lines. `env` is the host's environment beside the devices', or a
// function of the devices that gives it.
export async function onMachine(deviceOptions, fn, { env = {} } = {}) {
  const devices = fakeDevices(deviceOptions);
  const extra = typeof env === 'function' ? env(devices) : env;
  const host = await startHost({ env: { ...devices.env, ...extra } });
  const browser = await sharedBrowser();
  const { page, context, consoleLines } = await openPage(browser, host, { viewport: { width: 900, height: 560 } });
  try {
    await page.getByRole('heading', { name: text('step1.title') }).waitFor();
    await fn(page, host, devices, consoleLines);
  } catch (error) {
    error.message += `\n--- page console (last 20) ---\n${consoleLines.slice(-20).join('\n')}`;
    throw error;
  } finally {
    await context.close();
    await host.stop();
    devices.close();
  }
}
