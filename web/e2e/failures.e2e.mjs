// What a person reads when the machine lacks a part (no loopback device, no
// webcam, no ffmpeg) or a part fails (a camera that cannot be opened or
// stops, a recording that leaves no file, a clip that goes away while it
// loops). And a double click that must not send a clip twice.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterRequests, invokeHost, resultsDir, waitFor } from './fixture.mjs';
import { assert, assertEqual, test } from './harness.mjs';
import { everyLanguage } from './languages.mjs';
import { makeClip } from './media.mjs';
import { onMachine, recordUntil } from './page-flows.mjs';
import { text, textPattern } from './texts.mjs';

// The failing webcam (see its header), first on PATH before the test webcam.
const FFMPEG_DOUBLE = path.join(path.dirname(fileURLToPath(import.meta.url)), 'ffmpeg-double');
const failingCamera = (devices, how) => ({
  PATH: `${FFMPEG_DOUBLE}:${devices.env.PATH}`,
  QUORVELLE_E2E_CAMERA: how,
});

const NO_DEVICE = text('errors.noLoopbackDevice');
const LOOPBACK_COMMAND = 'sudo modprobe v4l2loopback card_label="Quorvelle Virtual Camera"';

const card = (page) => page.locator('[data-step]');

async function neverCovered(page) {
  const shown = await card(page).textContent();
  assert(!/You're covered|step away/.test(shown), `the card claims cover: ${shown}`);
}

test('without a loopback device the card and the panel say apps cannot see the clip', async () => {
  await onMachine({ loopback: false }, async (page) => {
    await page.locator('#video-file-input').setInputFiles(makeClip('clip.mp4', { seconds: 3 }));
    await page.getByRole('heading', { name: text('loop.titleUnseen') }).waitFor({ timeout: 20_000 });
    await page.getByRole('img', { name: text('stage.altLoop') }).waitFor({ timeout: 15_000 });
    await card(page).getByRole('alert').getByText(NO_DEVICE).waitFor();
    await card(page).getByRole('alert').getByText(LOOPBACK_COMMAND, { exact: true }).waitFor();
    await neverCovered(page);
    await page.getByRole('button', { name: text('advanced.toggle') }).click();
    const panel = page.getByTestId('virtual-camera-card');
    await panel.getByText(text('advanced.inactive')).waitFor();
    // Several status polls later it still says so.
    await afterRequests(page, '/ipc/get_virtual_camera_status', 3);
    const shown = await panel.textContent();
    assert(!/Active|Ready|Frames:/.test(shown), `panel ${shown}`);
    assert(
      await panel.getByRole('switch', { name: text('advanced.enable') }).isDisabled(),
      'the switch that cannot work is disabled',
    );
  });
});

test('without a webcam "Start camera" and "Jump in live" are disabled and say why', async () => {
  await onMachine({ webcam: false }, async (page) => {
    await page.getByText(text('step1.noCamera')).waitFor({ timeout: 10_000 });
    assert(await page.getByRole('button', { name: text('step1.startCamera') }).isDisabled(), 'start camera disabled');
    await page.locator('#video-file-input').setInputFiles(makeClip('clip.mp4', { seconds: 3 }));
    await page.getByRole('heading', { name: text('loop.title') }).waitFor({ timeout: 20_000 });
    const live = page.getByRole('switch', { name: text('loop.liveOff') });
    assert(await live.isDisabled(), 'jump in live disabled');
    await page.getByText(text('loop.liveNoCameraDesc')).waitFor();
    const recordNew = page.getByRole('button', { name: text('loop.recordNew') });
    assert(await recordNew.isDisabled(), 'record a new loop disabled');
    assertEqual(
      await recordNew.getAttribute('aria-describedby'),
      await live.getAttribute('aria-describedby'),
      'the same reason',
    );
    await page.getByText(textPattern('stage.badgeLoop', { current: '\\d+', total: '∞' })).waitFor();
  });
});

test('without ffmpeg the camera start shows its reason and a chosen clip is not said to loop', async () => {
  const emptyPath = mkdtempSync(path.join(tmpdir(), 'quorvelle-no-ffmpeg-'));
  const clip = makeClip('clip.mp4', { seconds: 3 });
  await onMachine(
    {},
    async (page) => {
      await page.getByRole('button', { name: text('step1.startCamera') }).click();
      const alerts = card(page).getByRole('alert');
      await alerts.getByText(text('errors.cameraFailed')).waitFor({ timeout: 15_000 });
      await alerts.getByText(/^Failed to spawn ffmpeg at ffmpeg: /).waitFor();
      await alerts.getByText(text('errors.virtualCameraFailed')).waitFor();
      await alerts.getByText(/^Failed to start FFmpeg process: /).waitFor();
      await page.locator('#video-file-input').setInputFiles(clip);
      // The decoder cannot start either: the loop ends with the native side's reason.
      await page.getByRole('heading', { name: text('loop.titleFailed') }).waitFor({ timeout: 20_000 });
      await page
        .getByTestId('loop-end-reason')
        .getByText(/^Failed to start ffmpeg /)
        .waitFor();
      await neverCovered(page);
      await page.getByRole('button', { name: text('loop.play') }).waitFor();
    },
    { env: { PATH: emptyPath } },
  );
});

test('a double click on "Use this clip" uploads the recording once', async () => {
  await onMachine({}, async (page) => {
    await page.getByRole('button', { name: text('step1.startCamera') }).click();
    await page.getByRole('img', { name: text('stage.altLive') }).waitFor({ timeout: 15_000 });
    await page.getByRole('button', { name: text('step1.next') }).click();
    await page.getByRole('button', { name: text('step2.start') }).click();
    await page.getByText(text('stage.badgeRec', { time: '0:02' })).waitFor({ timeout: 10_000 });
    const stop = page.getByRole('button', { name: textPattern('step2.stop') });
    await stop.click();
    // While the recording closes the button waits and the clock stands still.
    await waitFor(() => stop.isDisabled().catch(() => true), { what: 'stop button disabled' });
    await page.getByRole('heading', { name: text('review.title') }).waitFor({ timeout: 15_000 });
    await page.getByRole('button', { name: text('review.use') }).dblclick();
    await page.getByText(textPattern('stage.badgeLoop', { current: '\\d+', total: '∞' })).waitFor({ timeout: 20_000 });
    // A second upload would have been sent by the time the first flow is over
    // and the loop's status has been asked for a few times since.
    await waitFor(() => page.getByRole('button', { name: text('loop.stop'), exact: true }).isEnabled(), {
      what: 'flow over',
    });
    await afterRequests(page, '/ipc/get_video_stream_status', 3);
    const requests = await page.evaluate(() =>
      performance.getEntriesByType('resource').map((entry) => new URL(entry.name).pathname),
    );
    assertEqual(requests.filter((name) => name === '/ipc/stream_upload_and_load_video').length, 1, 'uploads');
    assertEqual(requests.filter((name) => name === '/ipc/start_video_stream').length, 1, 'stream starts');
  });
});

// Fills the folder of screenshots for the note; not kept in the tree.
async function screenshot(page, name) {
  await mkdir(resultsDir, { recursive: true });
  await page.screenshot({ path: path.join(resultsDir, `${name}.png`), fullPage: true });
}

// Walks the 18 languages on what is shown and fails on any text cut off.
async function fitsEveryLanguage(page, state) {
  const faults = [];
  await everyLanguage(page, state, faults);
  assert(faults.length === 0, `cut or wrong:\n${faults.slice(0, 40).join('\n')}`);
}

const STEP1_CAUSES = [
  ['cannot be opened', 'missing', 'Camera stopped: /dev/video0: No such file or directory'],
  ['sends no picture', 'silent', 'Camera stopped: no picture within 10 seconds'],
];

for (const [cause, how, reason] of STEP1_CAUSES) {
  test(`a camera that ${cause} is not shown live at step 1: its reason, no LIVE, no Next`, async () => {
    await onMachine(
      {},
      async (page) => {
        await page.getByRole('button', { name: text('step1.startCamera') }).click();
        const alerts = card(page).getByRole('alert');
        await alerts.getByText(text('errors.cameraFailed')).waitFor({ timeout: 30_000 });
        await alerts.getByText(reason, { exact: true }).waitFor();
        for (const gone of ['LIVE', 'Starting camera…'])
          assertEqual(await page.getByText(gone, { exact: true }).count(), 0, gone);
        assertEqual(await page.getByRole('button', { name: text('step1.next') }).count(), 0, 'Next offered');
        assert(
          await page.getByRole('button', { name: text('step1.startCamera') }).isEnabled(),
          'Start camera offered again',
        );
        if (how === 'missing') {
          await screenshot(page, 'dead-camera-step1');
          await fitsEveryLanguage(page, 'dead camera');
        }
      },
      { env: (devices) => failingCamera(devices, how) },
    );
  });
}

test('a camera that stops during a recording stops REC and its clock and opens what was recorded, saying why', async () => {
  await onMachine(
    {},
    async (page) => {
      await recordUntil(page, textPattern('stage.badgeRec', { time: '0:0\\d' }));
      await page.getByRole('heading', { name: text('review.title') }).waitFor({ timeout: 30_000 });
      const alerts = card(page).getByRole('alert');
      await alerts.getByText(text('errors.recordingCutShort')).waitFor();
      await alerts.getByText(/^Camera stopped: /).waitFor();
      for (const gone of [textPattern('stage.badgeRec'), textPattern('stage.badgeLive')])
        assertEqual(await page.getByText(gone).count(), 0, `${gone} still shown`);
      // The kept file plays in the review.
      await waitFor(() => page.getByTestId('review-player').evaluate((video) => video.readyState >= 2), {
        what: 'the review playing the kept recording',
        timeout: 15_000,
      });
      await page.getByRole('button', { name: text('review.use') }).waitFor();
      await fitsEveryLanguage(page, 'camera stopped while recording');
    },
    { env: (devices) => failingCamera(devices, 'recording-dies') },
  );
});

// The capture child of the host, found by its command line: the test
// webcam's synthetic source feeding the preview pipe.
function captureChildOf(hostPid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const command = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (parent === hostPid && command.includes('image2pipe') && command.some((arg) => arg.startsWith('testsrc2')))
        return Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

test('a camera that freezes ends LIVE with its reason', async () => {
  await onMachine({}, async (page, host) => {
    await page.getByRole('button', { name: text('step1.startCamera') }).click();
    await page.getByRole('img', { name: text('stage.altLive') }).waitFor({ timeout: 15_000 });
    const child = await waitFor(() => captureChildOf(host.pid), { what: 'the capture child' });
    process.kill(child, 'SIGSTOP');
    const alerts = card(page).getByRole('alert');
    await alerts.getByText(text('errors.cameraLost')).waitFor({ timeout: 30_000 });
    await alerts.getByText('Camera stopped: no picture for 5 seconds', { exact: true }).waitFor();
    for (const gone of [textPattern('stage.badgeLive')])
      assertEqual(await page.getByText(gone).count(), 0, `${gone} still shown`);
    assertEqual(await page.getByRole('img', { name: text('stage.altLive') }).count(), 0, 'the frozen picture shown');
    // The stopped child was ended, not left behind.
    await waitFor(() => captureChildOf(host.pid) === null, { what: 'the frozen child ended' });
  });
});

test('a recording that leaves no file keeps the record step with its reason, and the camera stays', async () => {
  await onMachine(
    {},
    async (page) => {
      await recordUntil(page, text('stage.badgeRec', { time: '0:02' }));
      await page.getByRole('button', { name: textPattern('step2.stop') }).click();
      const alerts = card(page).getByRole('alert');
      await alerts.getByText(text('errors.recordingFailed')).waitFor({ timeout: 15_000 });
      await alerts.getByText(/^Recording failed: /).waitFor();
      await page.getByRole('heading', { name: text('step2.title') }).waitFor();
      assertEqual(await page.getByRole('heading', { name: text('review.title') }).count(), 0, 'review opened');
      assertEqual(await page.getByText(textPattern('stage.badgeRec')).count(), 0, 'REC still shown');
      await page.getByRole('img', { name: text('stage.altLive') }).waitFor({ timeout: 15_000 });
      await page.getByRole('button', { name: text('step2.start') }).waitFor();
      await screenshot(page, 'failed-recording');
    },
    { env: (devices) => failingCamera(devices, 'recording-lost') },
  );
});

test('"Jump in live" with a camera that cannot be opened goes back to the loop and says why', async () => {
  await onMachine(
    {},
    async (page, host) => {
      await page.locator('#video-file-input').setInputFiles(makeClip('clip.mp4', { seconds: 2 }));
      await page.getByRole('heading', { name: text('loop.title') }).waitFor({ timeout: 20_000 });
      await page.getByRole('switch', { name: text('loop.liveOff') }).click();
      const alerts = card(page).getByRole('alert');
      await alerts.getByText(text('errors.liveFailed')).waitFor({ timeout: 30_000 });
      await alerts.getByText('Camera stopped: /dev/video0: No such file or directory', { exact: true }).waitFor();
      await page.getByRole('heading', { name: text('loop.title') }).waitFor({ timeout: 15_000 });
      await page.getByText(textPattern('stage.badgeLoop', { current: '\\d+', total: '∞' })).waitFor();
      await page.getByRole('switch', { name: text('loop.liveOff') }).waitFor();
      const status = await invokeHost(host, 'get_video_stream_status');
      assert(status.is_playing && status.loop_count === 0, `stream ${JSON.stringify(status)}`);
      await fitsEveryLanguage(page, 'live failed');
    },
    { env: (devices) => failingCamera(devices, 'missing') },
  );
});

test('a clip that can no longer be read ends the loop, which says why and logs it', async () => {
  // The uploaded copy the loop plays lives in the host's temporary folder.
  const temporary = mkdtempSync(path.join(tmpdir(), 'quorvelle-e2e-tmp-'));
  try {
    await onMachine(
      {},
      async (page, _host, _devices, consoleLines) => {
        await page.locator('#video-file-input').setInputFiles(makeClip('clip.mp4', { seconds: 1 }));
        await page.getByRole('heading', { name: text('loop.title') }).waitFor({ timeout: 20_000 });
        await page
          .getByText(textPattern('stage.badgeLoop', { current: '[2-9]', total: '∞' }))
          .waitFor({ timeout: 20_000 });
        for (const name of readdirSync(temporary)) rmSync(path.join(temporary, name), { recursive: true, force: true });
        await page.getByRole('heading', { name: text('loop.titleFailed') }).waitFor({ timeout: 30_000 });
        const reason = (await page.getByTestId('loop-end-reason').textContent()).trim();
        assert(reason.length > 0, 'a reason is shown');
        await waitFor(
          () => consoleLines.some((line) => line.includes('Loop playback ended:') && line.includes(reason)),
          {
            what: 'the reason in the log',
          },
        );
        await neverCovered(page);
        assertEqual(await page.getByText(textPattern('stage.badgeLoop')).count(), 0, 'loop badge still shown');
        await page.getByRole('button', { name: text('loop.play') }).waitFor();
        await screenshot(page, 'deleted-clip');
        await fitsEveryLanguage(page, 'clip gone');
      },
      { env: { TMPDIR: temporary } },
    );
  } finally {
    rmSync(temporary, { recursive: true, force: true });
  }
});
