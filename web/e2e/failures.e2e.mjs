// What a person reads when the machine lacks a part: no loopback device, no
// webcam, no ffmpeg. And a double click that must not send a clip twice.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fakeDevices, haveFakeDevices } from './devices.mjs';
import { openPage, startHost, waitFor } from './fixture.mjs';
import { assert, assertEqual, skip, test } from './harness.mjs';
import { makeClip } from './media.mjs';
import { sharedBrowser } from './shared.mjs';

const NO_DEVICE =
  "No virtual camera device found, so apps can't see Quorvelle. Load v4l2loopback (sudo modprobe v4l2loopback), then reopen Quorvelle.";

async function onMachine(deviceOptions, fn, { env = {} } = {}) {
  if (!haveFakeDevices()) skip('no test webcam and fake V4L2 layer given');
  const devices = fakeDevices(deviceOptions);
  const host = await startHost({ env: { ...devices.env, ...env } });
  const browser = await sharedBrowser();
  const { page, context, consoleLines } = await openPage(browser, host, { viewport: { width: 900, height: 560 } });
  try {
    await page.getByRole('heading', { name: 'Step 1 · Go live' }).waitFor();
    await fn(page, host, devices);
  } catch (error) {
    error.message += `\n--- page console (last 20) ---\n${consoleLines.slice(-20).join('\n')}`;
    throw error;
  } finally {
    await context.close();
    await host.stop();
    devices.close();
  }
}

const card = (page) => page.locator('[data-step]');

async function neverCovered(page) {
  const text = await card(page).textContent();
  assert(!/You're covered|step away/.test(text), `the card claims cover: ${text}`);
}

test('without a loopback device the card and the panel say apps cannot see the clip', async () => {
  await onMachine({ loopback: false }, async (page) => {
    await page.locator('#video-file-input').setInputFiles(makeClip('clip.mp4', { seconds: 3 }));
    await page.getByRole('heading', { name: "Apps can't see you" }).waitFor({ timeout: 20_000 });
    await page.getByRole('img', { name: 'Looping video' }).waitFor({ timeout: 15_000 });
    await card(page).getByRole('alert').getByText(NO_DEVICE).waitFor();
    await neverCovered(page);
    await page.getByRole('button', { name: 'Advanced' }).click();
    const panel = page.getByTestId('virtual-camera-card');
    await panel.getByText('Inactive').waitFor();
    // Several status polls later it still says so.
    await page.waitForTimeout(500);
    const text = await panel.textContent();
    assert(!/Active|Ready|Frames:/.test(text), `panel ${text}`);
    assert(await panel.getByRole('switch', { name: 'Enable virtual camera' }).isDisabled(), 'the switch that cannot work is disabled');
  });
});

test('without a webcam "Start camera" and "Jump in live" are disabled and say why', async () => {
  await onMachine({ webcam: false }, async (page) => {
    await page.getByText('No camera found. Plug in a webcam and reopen Quorvelle.').waitFor({ timeout: 10_000 });
    assert(await page.getByRole('button', { name: 'Start camera' }).isDisabled(), 'start camera disabled');
    await page.locator('#video-file-input').setInputFiles(makeClip('clip.mp4', { seconds: 3 }));
    await page.getByRole('heading', { name: "You're covered" }).waitFor({ timeout: 20_000 });
    const live = page.getByRole('switch', { name: 'Jump in live' });
    assert(await live.isDisabled(), 'jump in live disabled');
    await page.getByText("No camera found, so you can't jump in live. Plug in a webcam and reopen Quorvelle.").waitFor();
    await page.getByText(/^Loop \d+\/∞$/).waitFor();
  });
});

test('without ffmpeg the camera start shows its reason and a chosen clip is not said to loop', async () => {
  const emptyPath = mkdtempSync(path.join(tmpdir(), 'quorvelle-no-ffmpeg-'));
  const clip = makeClip('clip.mp4', { seconds: 3 });
  await onMachine(
    {},
    async (page) => {
      await page.getByRole('button', { name: 'Start camera' }).click();
      const alerts = card(page).getByRole('alert');
      await alerts.getByText('The camera could not start.').waitFor({ timeout: 15_000 });
      await alerts.getByText(/^Failed to spawn ffmpeg at ffmpeg: /).waitFor();
      await alerts.getByText('The virtual camera could not start, so apps can\'t see Quorvelle.').waitFor();
      await alerts.getByText(/^Failed to start FFmpeg process: /).waitFor();
      await page.locator('#video-file-input').setInputFiles(clip);
      await page.getByRole('heading', { name: 'The loop stopped' }).waitFor({ timeout: 20_000 });
      await neverCovered(page);
      await page.getByRole('button', { name: 'Play the loop' }).waitFor();
    },
    { env: { PATH: emptyPath } },
  );
});

test('a double click on "Use this clip" uploads the recording once', async () => {
  await onMachine({}, async (page) => {
    await page.getByRole('button', { name: 'Start camera' }).click();
    await page.getByRole('img', { name: 'Live camera' }).waitFor({ timeout: 15_000 });
    await page.getByRole('button', { name: 'Next: Record' }).click();
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByText('REC 0:02').waitFor({ timeout: 10_000 });
    const stop = page.getByRole('button', { name: /^Stop recording/ });
    await stop.click();
    // While the recording closes the button waits and the clock stands still.
    await waitFor(() => stop.isDisabled().catch(() => true), { what: 'stop button disabled' });
    await page.getByRole('heading', { name: 'Looks good?' }).waitFor({ timeout: 15_000 });
    await page.getByRole('button', { name: 'Use this clip' }).dblclick();
    await page.getByText(/^Loop \d+\/∞$/).waitFor({ timeout: 20_000 });
    await page.waitForTimeout(500);
    const requests = await page.evaluate(() =>
      performance.getEntriesByType('resource').map((entry) => new URL(entry.name).pathname),
    );
    assertEqual(requests.filter((name) => name === '/ipc/stream_upload_and_load_video').length, 1, 'uploads');
    assertEqual(requests.filter((name) => name === '/ipc/start_video_stream').length, 1, 'stream starts');
  });
});
