// A double click on a step's button does what one click does: its second
// click lands on whatever the first put under the pointer (the next step's
// button, or the one that took the clicked one's place) and must do nothing
// there.
import { waitFor } from './fixture.mjs';
import { assert, assertEqual, test } from './harness.mjs';
import { onMachine } from './page-flows.mjs';
import { text, textPattern } from './texts.mjs';

const FLOW_COMMANDS = [
  'start_camera_preview',
  'start_camera_recording',
  'stop_camera_recording',
  'stream_upload_and_load_video',
  'start_video_stream',
  'stop_video_stream',
];

// The page has drawn twice since the last input: any step the second click
// opened, or flow it started, has shown by now.
const drawn = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));

async function stepIs(page, name) {
  const card = page.locator('[data-step]');
  let shown;
  await waitFor(async () => (shown = await card.getAttribute('data-step')) === name, {
    timeout: 20_000,
    what: `step "${name}"`,
  }).catch(() => {
    throw new Error(`the page shows step "${shown}" where "${name}" was opened`);
  });
  await drawn(page);
  shown = await card.getAttribute('data-step');
  assert(shown === name, `the second click moved on from "${name}" to "${shown}"`);
}

// The card shows no flow under way: none of its buttons waits for one.
async function idle(page, what) {
  const busy = await page.locator('[data-step] .animate-spin').count();
  assert(busy === 0, `${what}: a flow was started by the second click`);
}

test("a double click on each step's buttons runs one flow and opens one step", async () => {
  await onMachine({}, async (page) => {
    const calls = Object.fromEntries(FLOW_COMMANDS.map((command) => [command, 0]));
    page.on('request', (request) => {
      const command = new URL(request.url()).pathname.replace(/^\/ipc\//, '');
      if (command in calls) calls[command] += 1;
    });
    const button = (key, values) =>
      page.getByRole('button', { name: values === undefined ? text(key) : textPattern(key, values) });
    await button('step1.startCamera').dblclick();
    await page.getByRole('img', { name: text('stage.altLive') }).waitFor({ timeout: 15_000 });
    await button('step1.next').dblclick();
    await stepIs(page, 'record');
    await button('step2.start').dblclick();
    await page.getByText(text('stage.badgeRec', { time: '0:01' })).waitFor({ timeout: 10_000 });
    await stepIs(page, 'record');
    await button('step2.stop', {}).dblclick();
    await stepIs(page, 'review');
    await button('review.retake').dblclick();
    await stepIs(page, 'record');
    await idle(page, '"Retake"');
    assert((await page.getByText(textPattern('stage.badgeRec')).count()) === 0, '"Retake" started a recording');
    await button('step2.back').dblclick();
    await stepIs(page, 'live');
    await idle(page, '"← Back"');

    await button('step1.next').click();
    await button('step2.start').click();
    await page.getByText(text('stage.badgeRec', { time: '0:01' })).waitFor({ timeout: 10_000 });
    await button('step2.stop', {}).click();
    await stepIs(page, 'review');
    await button('review.use').dblclick();
    await stepIs(page, 'loop');
    await page.getByText(text('stage.badgeLoop', { current: 1, total: '∞' })).waitFor({ timeout: 20_000 });
    await button('loop.stop').dblclick();
    await stepIs(page, 'live');
    await idle(page, '"Stop"');
    assertEqual(
      calls,
      {
        // The camera's start, and its restart after each recording.
        start_camera_preview: 3,
        start_camera_recording: 2,
        stop_camera_recording: 2,
        stream_upload_and_load_video: 1,
        start_video_stream: 1,
        stop_video_stream: 1,
      },
      'flows run',
    );
  });
});
