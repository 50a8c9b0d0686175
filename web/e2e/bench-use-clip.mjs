// "Use this clip" for a 30-second recording, in the shipped page in headless
// Chromium against the host, with the test webcam and the fake V4L2 layer:
// go live, record a moment, then put a 30 s VP9 recording at 2 Mb/s (what the
// recording run writes, about 7.5 MB) in place of the recorded file and click
// "Use this clip". Measured from the click to the first looping frame on the
// stage, with the page's own log lines as the steps between.
// Run: QUORVELLE_BUILD_DIR=<build> node e2e/bench-use-clip.mjs [runs]
// (QUORVELLE_TEST_WEBCAM_PATH and QUORVELLE_FAKE_V4L2_LIBRARY default to the
// ones of the source tree and the build.)
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, statSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeDevices } from './devices.mjs';
import { buildDir, launchBrowser, openPage, repoDir, startHost, waitFor } from './fixture.mjs';

process.env.QUORVELLE_TEST_WEBCAM_PATH ??= join(repoDir, 'native/tests/support/test_webcam');
process.env.QUORVELLE_FAKE_V4L2_LIBRARY ??= join(buildDir(), 'native/tests/support/fake_v4l2/libquorvelle_fake_v4l2.so');
const runs = Number(process.argv[2] ?? 7);

const folder = mkdtempSync(join(tmpdir(), 'quorvelle-use-clip-'));
const clip = join(folder, 'recording.webm');
// The recording run's settings (VP9, 2 Mb/s, 640x480, 30 fps) held at a
// constant rate, since the synthetic picture alone would come out smaller.
execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=640x480:rate=30', '-t', '30',
  '-c:v', 'libvpx-vp9', '-b:v', '2M', '-minrate', '2M', '-maxrate', '2M', '-deadline', 'realtime', '-cpu-used', '8',
  '-y', clip]);
console.log(`recording: ${(statSync(clip).size / 1e6).toFixed(1)} MB`);

// The page's log lines that mark the steps, in the order they come.
const STEPS = [
  ['preview stopped', 'Live camera stopped'],
  ['read back', 'File selected:'],
  ['bytes ready', 'File converted to array buffer'],
  ['loaded', 'stream_upload_and_load_video returned:'],
  ['stream started', 'Video frame polling loop started successfully'],
];

const devices = fakeDevices();
const host = await startHost({ env: devices.env });
const browser = await launchBrowser();
const { page, context, consoleLines } = await openPage(browser, host);
// Log lines and the looping picture's changes, stamped in the page itself.
await page.evaluate(() => {
  const w = window;
  w.__marks = [];
  performance.setResourceTimingBufferSize(1_000_000);
  for (const kind of ['log', 'error']) {
    const original = console[kind];
    console[kind] = (...args) => {
      w.__marks.push([performance.now(), String(args[0])]);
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
      if (event.target instanceof Element && event.target.closest('button')?.textContent?.includes('Use this clip'))
      {
        w.__marks = [[performance.now(), 'click']];
        performance.clearResourceTimings();
      }
    },
    true,
  );
});

async function recordAMoment(first) {
  if (first) {
    await page.getByRole('button', { name: 'Start camera' }).click();
    await page.getByRole('img', { name: 'Live camera' }).waitFor({ timeout: 15_000 });
    await page.getByRole('button', { name: 'Next: Record' }).click();
  } else {
    await page.getByRole('button', { name: 'Record a new loop' }).click();
    await page.getByRole('img', { name: 'Live camera' }).waitFor({ timeout: 15_000 });
  }
  const saved = consoleLines.filter((line) => line.includes('Live recording saved:')).length;
  await page.getByRole('button', { name: 'Start recording' }).click();
  await page.getByText('REC 0:01').waitFor({ timeout: 10_000 });
  await page.getByRole('button', { name: /^Stop recording/ }).click();
  await page.getByRole('heading', { name: 'Looks good?' }).waitFor({ timeout: 15_000 });
  const line = consoleLines.filter((entry) => entry.includes('Live recording saved:'))[saved];
  return line.slice(line.indexOf('Live recording saved:') + 'Live recording saved:'.length).trim();
}

const results = [];
try {
  for (let run = 0; run < runs; run++) {
    const path = await recordAMoment(run === 0);
    copyFileSync(clip, path);
    const cdp = process.env.BENCH_PROFILE ? await context.newCDPSession(page) : null;
    if (cdp) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
    }
    await page.getByRole('button', { name: 'Use this clip' }).click();
    const marks = await waitFor(
      async () => {
        const all = await page.evaluate(() => window.__marks);
        const started = all.findIndex(([, text]) => text.startsWith(STEPS.at(-1)[1]));
        return started >= 0 && all.slice(started).some(([, text]) => text === 'loop frame shown') ? all : null;
      },
      { timeout: 30_000, interval: 20, what: 'the first looping frame' },
    );
    if (cdp) {
      const { profile } = await cdp.send('Profiler.stop');
      const self = new Map();
      const byId = new Map(profile.nodes.map((node) => [node.id, node]));
      const deltas = profile.timeDeltas;
      profile.samples.forEach((id, index) => {
        const frame = byId.get(id).callFrame;
        const key = `${frame.functionName || '(anon)'} ${frame.url.split('/').pop()}:${frame.lineNumber}:${frame.columnNumber}`;
        self.set(key, (self.get(key) ?? 0) + (deltas[index + 1] ?? 0) / 1000);
      });
      for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`  ${ms.toFixed(0).padStart(6)} ms  ${key}`);
    }
    const click = marks[0][0];
    const times = {};
    let from = 0;
    for (const [name, text] of [...STEPS, ['frame', 'loop frame shown']]) {
      const at = marks.findIndex(([, line], index) => index >= from && line.startsWith(text));
      times[name] = marks[at][0] - click;
      from = at;
    }
    results.push(times);
    if (process.env.BENCH_REQUESTS) {
      const requests = await page.evaluate((origin) =>
        performance.getEntriesByType('resource').map((e) => [e.name.replace(`${origin}/ipc/`, ''), e.startTime - window.__marks[0][0], e.requestStart - e.startTime, e.responseStart - e.requestStart, e.responseEnd - e.responseStart]), host.url);
      for (const [name, start, queued, waited, received] of requests)
        if (!/status|frame_batch|metrics/.test(name) || start < 200) console.log(`  ${name} at ${start.toFixed(0)}: queued ${queued.toFixed(0)}, to first byte ${waited.toFixed(0)}, body ${received.toFixed(0)}`);
    }
    console.log(Object.entries(times).map(([name, ms]) => `${name} ${ms.toFixed(0)}`).join(', '));
    await page.getByRole('heading', { name: "You're covered" }).waitFor();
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
}
process.exit(0);
