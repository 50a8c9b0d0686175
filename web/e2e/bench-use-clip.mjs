// "Use this clip" for a 30-second recording, in the shipped page in headless
// Chromium against the host, with the test webcam and the fake V4L2 layer:
// go live, record a moment, then put a 30 s VP9 recording at 2 Mb/s (what the
// recording run writes, about 7.5 MB) in place of the recorded file and click
// "Use this clip". Measured in the page from the click to the first looping
// frame on the stage, with the page's own log lines as the steps between.
// The page is driven by script evaluation only (plain-browser.mjs), so no
// test driver looks at the requests.
// Run: QUORVELLE_BUILD_DIR=<build> node e2e/bench-use-clip.mjs [runs]
// (QUORVELLE_TEST_WEBCAM_PATH and QUORVELLE_FAKE_V4L2_LIBRARY default to the
// ones of the source tree and the build.) BENCH_REQUESTS=1 adds each request's
// timing, BENCH_PROFILE=1 the functions that took the page's time.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeDevices } from './devices.mjs';
import { buildDir, repoDir, startHost, waitFor } from './fixture.mjs';
import { launchPlainBrowser } from './plain-browser.mjs';

process.env.QUORVELLE_TEST_WEBCAM_PATH ??= join(repoDir, 'native/tests/support/test_webcam');
process.env.QUORVELLE_FAKE_V4L2_LIBRARY ??= join(
  buildDir(),
  'native/tests/support/fake_v4l2/libquorvelle_fake_v4l2.so',
);
const runs = Number(process.argv[2] ?? 7);

const folder = mkdtempSync(join(tmpdir(), 'quorvelle-use-clip-'));
const clip = join(folder, 'recording.webm');
// The recording run's settings (VP9, 2 Mb/s, 640x480, 30 fps) held at a
// constant rate, since the synthetic picture alone would come out smaller.
execFileSync('ffmpeg', [
  '-loglevel',
  'error',
  '-f',
  'lavfi',
  '-i',
  'testsrc2=size=640x480:rate=30',
  '-t',
  '30',
  '-c:v',
  'libvpx-vp9',
  '-b:v',
  '2M',
  '-minrate',
  '2M',
  '-maxrate',
  '2M',
  '-deadline',
  'realtime',
  '-cpu-used',
  '8',
  '-y',
  clip,
]);
console.log(`recording: ${(statSync(clip).size / 1e6).toFixed(1)} MB`);

// The page's log lines that mark the steps, in the order they come.
const STEPS = [
  ['preview stopped', 'Live camera stopped'],
  ['read back', 'File selected:'],
  ['bytes ready', 'File converted to array buffer'],
  ['loaded', 'stream_upload_and_load_video returned:'],
  ['stream started', 'Video frame polling loop started successfully'],
];
const FRAME = 'loop frame shown';
// The stage may first show a frame still queued from the run before; the
// figure ends at the first frame shown after a batch of the new stream.
const FRESH_BATCH = /^Received video frame batch: [1-9]/;

const devices = fakeDevices();
const host = await startHost({ env: devices.env });
const browser = await launchPlainBrowser();
const page = await browser.openPage(`${host.url}/index.html`);

// Log lines and the looping picture's changes, stamped in the page itself.
await page.evaluate(() => {
  const w = window;
  w.__marks = [];
  performance.setResourceTimingBufferSize(1_000_000);
  for (const kind of ['log', 'error']) {
    const original = console[kind];
    console[kind] = (...args) => {
      w.__marks.push([performance.now(), args.map(String).join(' ')]);
      return original.apply(console, args);
    };
  }
  new MutationObserver(() => {
    const image = document.querySelector('img[alt="Looping video"]');
    if (image && image.getAttribute('src') !== w.__lastLoopSrc) {
      w.__lastLoopSrc = image.getAttribute('src');
      w.__marks.push([performance.now(), 'loop frame shown']);
    }
  }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
  document.addEventListener(
    'click',
    (event) => {
      if (event.target instanceof Element && event.target.closest('button')?.textContent?.includes('Use this clip')) {
        w.__marks = [[performance.now(), 'click']];
        performance.clearResourceTimings();
      }
    },
    true,
  );
});

const shown = (what) =>
  waitFor(
    () =>
      page.evaluate(
        ({ selector, text }) =>
          selector ? document.querySelector(selector) !== null : document.body.innerText.includes(text),
        what,
      ),
    { timeout: 15_000, what: JSON.stringify(what) },
  );

async function click(text) {
  await waitFor(
    () =>
      page.evaluate((label) => {
        const button = [...document.querySelectorAll('button')].find(
          (candidate) => candidate.textContent.trim().startsWith(label) && !candidate.disabled,
        );
        button?.click();
        return Boolean(button);
      }, text),
    { timeout: 15_000, what: `button ${text}` },
  );
}

const logLines = () => page.evaluate(() => window.__marks.map(([, text]) => text));

async function recordAMoment(first) {
  if (first) {
    await click('Start camera');
    await shown({ selector: 'img[alt="Live camera"]' });
    await click('Next: Record');
  } else {
    await click('Record a new loop');
    await shown({ selector: 'img[alt="Live camera"]' });
  }
  await click('Start recording');
  await shown({ text: 'REC 0:01' });
  await click('Stop recording');
  await shown({ text: 'Looks good?' });
  const line = (await logLines()).findLast((text) => text.startsWith('Live recording saved:'));
  return line.slice('Live recording saved:'.length).trim();
}

async function startProfile() {
  await page.send('Profiler.enable');
  await page.send('Profiler.setSamplingInterval', { interval: 200 });
  await page.send('Profiler.start');
}

async function printProfile() {
  const { profile } = await page.send('Profiler.stop');
  const self = new Map();
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  profile.samples.forEach((id, index) => {
    const frame = byId.get(id).callFrame;
    const key = `${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber}:${frame.columnNumber}`;
    self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[index + 1] ?? 0) / 1000);
  });
  for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 15))
    console.log(`  ${ms.toFixed(0).padStart(6)} ms  ${key}`);
}

async function printRequests() {
  const requests = await page.evaluate(
    (origin) =>
      performance
        .getEntriesByType('resource')
        .map((entry) => [
          entry.name.replace(`${origin}/ipc/`, ''),
          entry.startTime - window.__marks[0][0],
          entry.requestStart - entry.startTime,
          entry.responseStart - entry.requestStart,
          entry.responseEnd - entry.responseStart,
        ]),
    host.url,
  );
  for (const [name, start, queued, waited, received] of requests) {
    if (/status|frame_batch|metrics/.test(name) && start > 200) continue;
    console.log(
      `  ${name} at ${start.toFixed(0)}: queued ${queued.toFixed(0)}, to first byte ${waited.toFixed(0)}, body ${received.toFixed(0)}`,
    );
  }
}

const results = [];
try {
  for (let run = 0; run < runs; run++) {
    const path = await recordAMoment(run === 0);
    copyFileSync(clip, path);
    if (process.env.BENCH_PROFILE) await startProfile();
    await click('Use this clip');
    const marks = await waitFor(
      async () => {
        const all = await page.evaluate(() => window.__marks);
        const started = all.findIndex(([, text]) => text.startsWith(STEPS.at(-1)[1]));
        const batch = all.findIndex(([, text], index) => index > started && started >= 0 && FRESH_BATCH.test(text));
        return batch >= 0 && all.slice(batch).some(([, text]) => text === FRAME) ? all : null;
      },
      { timeout: 30_000, interval: 20, what: 'the first looping frame' },
    );
    if (process.env.BENCH_PROFILE) await printProfile();
    if (process.env.BENCH_REQUESTS) await printRequests();
    const click0 = marks[0][0];
    const times = {};
    let from = 0;
    for (const [name, text] of [...STEPS, ['batch', FRESH_BATCH], ['frame', FRAME]]) {
      const at = marks.findIndex(
        ([, line], index) => index >= from && (text instanceof RegExp ? text.test(line) : line.startsWith(text)),
      );
      times[name] = marks[at][0] - click0;
      from = at;
    }
    results.push(times);
    console.log(
      Object.entries(times)
        .map(([name, ms]) => `${name} ${ms.toFixed(0)}`)
        .join(', '),
    );
    await shown({ text: "You're covered" });
  }
} finally {
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  if (results.length > 0) {
    let previous = 0;
    const steps = Object.keys(results[0]).map((name) => {
      const at = median(results.map((times) => times[name]));
      const text = `${name} +${(at - previous).toFixed(0)}`;
      previous = at;
      return text;
    });
    console.log(`median steps: ${steps.join(', ')}`);
    const totals = results.map((times) => times.frame);
    console.log(
      `use this clip, click to first looping frame: median ${median(totals).toFixed(0)} ms, best ${Math.min(...totals).toFixed(0)} ms over ${totals.length} runs (load ${loadavg()[0].toFixed(1)}, ${cpus().length} cores)`,
    );
  }
  await browser.close();
  await host.stop();
  devices.close();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(0);
