import { statSync } from 'node:fs';
import { fakeDevices } from './devices.mjs';
import { invokeHost, openPage, startHost, waitFor } from './fixture.mjs';
import { assert, test } from './harness.mjs';
import { makeClip, makeLargeClip } from './media.mjs';
import { recordUntil } from './page-flows.mjs';
import { sharedBrowser } from './shared.mjs';
import { text, textPattern } from './texts.mjs';

async function withLoopingHost(fn, { env } = {}) {
  const host = await startHost({ env });
  try {
    const browser = await sharedBrowser();
    const { page, context, consoleLines } = await openPage(browser, host, { locale: 'en-US' });
    try {
      await page.getByRole('heading', { name: text('step1.title') }).waitFor();
      await fn(page, consoleLines, host);
    } catch (error) {
      error.message += `\n--- page console (last 30) ---\n${consoleLines.slice(-30).join('\n')}`;
      throw error;
    } finally {
      await context.close();
    }
  } finally {
    await host.stop();
  }
}

const loopImage = (page) => page.getByRole('img', { name: text('stage.altLoop') });

test('a chosen clip above 10 MiB goes in chunks with the loading badge, then loops', async () => {
  await withLoopingHost(async (page, consoleLines) => {
    const file = makeLargeClip(12 * 1024 * 1024);
    await page.locator('#video-file-input').setInputFiles(file);
    await page.getByText(textPattern('stage.badgeLoading')).waitFor({ timeout: 20_000 });
    // This host has no loopback device, so the card may not say "You're covered".
    await page.getByRole('heading', { name: text('loop.titleUnseen') }).waitFor({ timeout: 60_000 });
    await page.getByText(text('stage.badgeLoop', { current: 1, total: '∞' })).waitFor();
    await loopImage(page).waitFor({ timeout: 15_000 });
    const chunks = consoleLines.filter((line) => line.includes('Upload progress:')).length;
    const expected = Math.ceil(statSync(file).size / (1024 * 1024));
    assert(chunks === expected, `progress lines ${chunks}, chunks ${expected}`);
  });
});

test('a refused extension shows the unsupported-format text; a non-video file changes nothing', async () => {
  await withLoopingHost(async (page, consoleLines) => {
    const file = makeClip('clip.mpeg', { codec: ['-c:v', 'mpeg1video', '-f', 'mpeg'] });
    await page
      .locator('#video-file-input')
      .setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
    await waitFor(() => consoleLines.some((line) => line.includes('Invalid file selected or no file selected')), {
      what: 'log line',
    });
    assert((await page.getByRole('alert').count()) === 0, 'no message for a non-video file');
    await page.locator('#video-file-input').setInputFiles(file);
    const alert = page.getByRole('alert');
    await alert.waitFor({ timeout: 20_000 });
    assert(
      (await alert.textContent()) === 'Unsupported video format. Please choose an MP4, MOV, WebM, MKV or AVI file.',
      `alert ${await alert.textContent()}`,
    );
    await page.getByRole('heading', { name: text('step1.title') }).waitFor();
  });
});

test('"Stop" returns to step 1 with the clip still loaded', async () => {
  await withLoopingHost(async (page) => {
    const file = makeClip('clip.mp4', { seconds: 3 });
    await page.locator('#video-file-input').setInputFiles(file);
    await loopImage(page).waitFor({ timeout: 20_000 });
    await page.getByRole('button', { name: text('loop.stop') }).click();
    await page.getByRole('heading', { name: text('step1.title') }).waitFor();
    await page.getByRole('button', { name: text('advanced.toggle') }).click();
    await page.getByText(text('advanced.videoInfo')).waitFor();
    await page.getByText('clip.mp4').waitFor();
    await waitFor(async () => (await page.getByText(textPattern('stage.badgeLoop')).count()) === 0, {
      what: 'loop badge gone',
    });
  });
});

test('go live, record about 3 s, review, use the clip, loop; jump in live and back', async () => {
  const devices = fakeDevices();
  try {
    await withLoopingHost(
      async (page) => {
        await page.getByRole('button', { name: text('step1.startCamera') }).click();
        await page.getByRole('img', { name: text('stage.altLive') }).waitFor({ timeout: 15_000 });
        // The live camera's frames reach the loopback device too.
        const live = devices.frames();
        await waitFor(() => devices.frames() >= live + 15, {
          what: 'live frames on the loopback device',
          timeout: 20_000,
        });
        await page.getByRole('button', { name: text('step1.next') }).click();
        await page.getByRole('button', { name: text('step2.start') }).click();
        await page.getByText(text('stage.badgeRec', { time: '0:03' })).waitFor({ timeout: 10_000 });
        await page.getByRole('button', { name: textPattern('step2.stop') }).click();
        await page.getByRole('heading', { name: text('review.title') }).waitFor({ timeout: 15_000 });
        await page.getByRole('button', { name: text('review.use') }).click();
        await page.getByText(text('stage.badgeLoop', { current: 1, total: '∞' })).waitFor({ timeout: 20_000 });
        await loopImage(page).waitFor({ timeout: 15_000 });
        const before = devices.frames();
        await waitFor(() => devices.frames() >= before + 15, {
          what: 'looping frames on the loopback device',
          timeout: 20_000,
        });
        assert(devices.format().startsWith('1920x1080 RGB3'), `loopback format ${devices.format()}`);
        await page.getByRole('switch', { name: text('loop.liveOff') }).click();
        await page.getByRole('img', { name: text('stage.altLive') }).waitFor({ timeout: 15_000 });
        await page.getByRole('switch', { name: text('loop.liveOn') }).click();
        await page.getByText(text('stage.badgeLoop', { current: 1, total: '∞' })).waitFor({ timeout: 15_000 });
        await loopImage(page).waitFor({ timeout: 15_000 });
      },
      { env: devices.env },
    );
  } finally {
    devices.close();
  }
});

// The native side takes the loop count when a run starts; the page must have
// sent the count it shows by then, whichever way the clip came in.
const FOREVER_STARTS = [
  [
    'a chosen file',
    async (page) => {
      await page.getByRole('button', { name: text('advanced.toggle') }).click();
      await page.getByRole('switch', { name: text('advanced.enable') }).click();
      await page
        .getByText(text('advanced.statusLine', { status: text('advanced.statusReady') }))
        .waitFor({ timeout: 15_000 });
      await page.getByRole('button', { name: text('advanced.toggle') }).click();
      await page.locator('#video-file-input').setInputFiles(makeClip('short.mp4', { seconds: 0.3 }));
    },
  ],
  [
    '"Use this clip" with the camera on',
    async (page) => {
      await recordUntil(page, text('stage.badgeRec', { time: '0:01' }));
      await page.getByRole('button', { name: textPattern('step2.stop') }).click();
      await page.getByRole('button', { name: text('review.use') }).click({ timeout: 15_000 });
    },
  ],
];

for (const [way, load] of FOREVER_STARTS) {
  test(`at "Forever", ${way} loops past 10 passes with loop count 0 and the stream's dropped frames shown`, async () => {
    const devices = fakeDevices();
    try {
      await withLoopingHost(
        async (page, _consoleLines, host) => {
          await load(page);
          await page.getByRole('heading', { name: text('loop.title') }).waitFor({ timeout: 20_000 });
          // Until more than 10 passes have played, or the loop has stopped.
          const status = await waitFor(
            async () => {
              const now = await invokeHost(host, 'get_video_stream_status');
              return (!now.is_playing || now.current_loop > 10) && now;
            },
            { timeout: 90_000, interval: 200, what: 'more than 10 passes' },
          );
          assert(status.is_playing && status.loop_count === 0, `the stream ${JSON.stringify(status)}`);
          await page.getByText(textPattern('stage.badgeLoop', { current: '\\d+', total: '∞' })).waitFor();
          await page.getByRole('heading', { name: text('loop.title') }).waitFor();
          await page.getByRole('button', { name: text('advanced.toggle') }).click();
          await page.getByRole('switch', { name: text('advanced.perfMetrics') }).click();
          const dropped = page
            .getByTestId('performance-figures')
            .getByText(text('advanced.framesDropped'))
            .locator('xpath=following-sibling::dd[1]');
          await waitFor(
            async () =>
              (await dropped.textContent()) ===
              String((await invokeHost(host, 'get_video_stream_status')).frames_dropped),
            { what: "the stream's dropped frames in the panel" },
          );
        },
        { env: devices.env },
      );
    } finally {
      devices.close();
    }
  });
}
