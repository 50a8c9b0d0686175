// The loop's pace where the user meets it: a 10 s 1080p30 clip looping in the
// real window (the test program's WebKitGTK view under Xvfb) into the fake
// V4L2 loopback device, then the headless host alone with nobody fetching.
// Measured side by side in one run:
// - at the device: distinct pictures a second (by a checksum of each frame,
//   not the writer's count) within each pass, and how long a pass takes;
// - on the stage: changes of the looping picture a second, with and without
//   the pass restarts;
// - the web process's CPU (utime + stime of its /proc/<pid>/stat) per second,
//   with the debug log hidden and shown, against the same process idle.
// Run: QUORVELLE_BUILD_DIR=<build> node e2e/bench-loop.mjs [seconds per phase]
// (BENCH_ONLY=window or BENCH_ONLY=host runs one half)
// (uses $DISPLAY, else starts Xvfb on :119; needs the test program
// quorvelle-test-shell and the fake V4L2 layer of that build). The page is
// built into the program at build time: rebuild after changing web/src.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fakeDevices } from './devices.mjs';
import { makeClip } from './media.mjs';
import { PAGE_HELPERS, startWindowApp } from './window-app.mjs';
import { buildDir, invokeHost, repoDir, startHost } from './fixture.mjs';

process.env.QUORVELLE_TEST_WEBCAM_PATH ??= join(repoDir, 'native/tests/support/test_webcam');
process.env.QUORVELLE_FAKE_V4L2_LIBRARY ??= join(
  buildDir(),
  'native/tests/support/fake_v4l2/libquorvelle_fake_v4l2.so',
);
const PHASE_SECONDS = Number(process.argv[2] ?? 23);
const CLIP_SECONDS = 10;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const load = () => readFileSync('/proc/loadavg', 'utf8').trim().split(' ').slice(0, 3).join(' ');

const folder = mkdtempSync(join(tmpdir(), 'quorvelle-bench-loop-'));
const clip = makeClip('clip.mp4', {
  seconds: CLIP_SECONDS,
  size: '1920x1080',
  codec: ['-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p'],
});

let xvfb = null;
if (!process.env.DISPLAY) {
  process.env.DISPLAY = ':119';
  xvfb = spawn('Xvfb', [':119', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp', '-noreset'], { stdio: 'ignore' });
  for (let i = 0; i < 50; i += 1) {
    try {
      execFileSync('xdpyinfo', { stdio: 'ignore' });
      break;
    } catch {
      await sleep(100);
    }
  }
}

// The device's frames over [from, to): per pass (from one appearance of the
// pass's first picture to the next) its length, and its distinct pictures a
// second from its first picture to its last new one, the restart excluded.
function devicePasses(shown, from, to) {
  const changes = [];
  for (let i = 1; i < shown.length; i += 1) {
    const [at, sum] = shown[i];
    if (at >= from && at < to && sum !== shown[i - 1][1]) changes.push([at, sum]);
  }
  if (changes.length < 2) return { changes: changes.length, passes: [] };
  // The first picture of a pass follows the decoder's restart, the longest wait.
  let first = changes[1];
  let longest = 0;
  for (let i = 1; i < changes.length; i += 1) {
    const gap = changes[i][0] - changes[i - 1][0];
    if (gap > longest) [longest, first] = [gap, changes[i]];
  }
  const starts = changes.map(([, sum], index) => (sum === first[1] ? index : -1)).filter((index) => index >= 0);
  const passes = [];
  for (let k = 0; k + 1 < starts.length; k += 1) {
    const [begin, end] = [starts[k], starts[k + 1]];
    const pictures = new Set(changes.slice(begin, end).map(([, sum]) => sum)).size;
    const playing = (changes[end - 1][0] - changes[begin][0]) / 1000 + 1 / 30;
    passes.push({ seconds: (changes[end][0] - changes[begin][0]) / 1000, pictures, fps: pictures / playing });
  }
  return { changes: changes.length, passes };
}

function describeDevice(name, shown, from, to) {
  const { changes, passes } = devicePasses(shown, from, to);
  const seconds = (to - from) / 1000;
  const frames = shown.filter(([at]) => at >= from && at < to).length;
  const parts = passes.map(
    (pass) => `${pass.seconds.toFixed(2)} s, ${pass.pictures} pictures, ${pass.fps.toFixed(1)}/s`,
  );
  console.log(
    `${name}: device ${(frames / seconds).toFixed(1)} frames/s, ${(changes / seconds).toFixed(1)} picture changes/s over ${seconds.toFixed(0)} s; ` +
      `passes: ${parts.length ? parts.join('; ') : 'none complete'} (load ${load()})`,
  );
}

// Changes of the stage's looping picture, counted in the page from the load
// events of the stage's image: the time of each load that brought another
// picture than the one before. (A pass of a 10 s clip shows each picture
// once; counting distinct pictures would cap a longer phase at 300.)
const COUNT_STAGE = `
const counter = (window.__stage ??= { times: [], last: null, on: false });
if (!counter.listening) {
  counter.listening = true;
  document.addEventListener('load', (event) => {
    const image = event.target;
    if (!counter.on || !(image instanceof HTMLImageElement) || image.alt !== 'Looping video') return;
    const src = image.getAttribute('src');
    const key = src.length + ':' + src.slice(-48);
    if (key !== counter.last) counter.times.push(performance.now());
    counter.last = key;
  }, true);
}
`;

// Picture changes a second over the phase, and outside the pass restarts:
// a wait of more than three frame periods between two pictures is a restart
// (the decoder starting the clip again), and its time is left out.
function stageRates(times, seconds) {
  let restarts = 0;
  for (let i = 1; i < times.length; i += 1) {
    const gap = times[i] - times[i - 1];
    if (gap > 100) restarts += gap;
  }
  const playing = seconds - restarts / 1000;
  return { overall: times.length / seconds, playing: times.length / playing };
}

async function windowPhase(app, devices, name) {
  await app.evaluate(`${COUNT_STAGE} counter.times = []; counter.on = true; return true;`);
  const from = performance.now();
  const cpu = app.cpuSeconds();
  await sleep(PHASE_SECONDS * 1000);
  const used = app.cpuSeconds() - cpu;
  const to = performance.now();
  const times = await app.evaluate(`${COUNT_STAGE} counter.on = false; return counter.times;`);
  const seconds = (to - from) / 1000;
  const stage = stageRates(times, seconds);
  console.log(
    `${name}: web process ${(used / seconds).toFixed(3)} CPU-s/s; stage ${stage.overall.toFixed(1)} picture changes/s, ` +
      `${stage.playing.toFixed(1)}/s outside the pass restarts`,
  );
  describeDevice(name, devices.shown(), from, to);
}

console.log(
  `machine: ${cpus().length} cores, load ${load()}, ${PHASE_SECONDS} s a phase, ${CLIP_SECONDS} s 1080p30 clip`,
);
const clipBase64 = readFileSync(clip).toString('base64');
const only = process.env.BENCH_ONLY ?? '';
try {
  if (only !== 'host') {
    const devices = fakeDevices();
    const app = await startWindowApp(folder, devices.env);
    try {
      await app.evaluate(
        `${PAGE_HELPERS} return !!(await until(() => document.querySelector('#video-file-input'), 20000));`,
      );
      await sleep(3000);
      const idleFrom = app.cpuSeconds();
      await sleep(5000);
      console.log(
        `window idle, no clip: web process ${((app.cpuSeconds() - idleFrom) / 5).toFixed(3)} CPU-s/s (load ${load()})`,
      );

      // The debug log, shown: 1,000 lines, one every 10 ms (three times the
      // loop's pace), in ten groups of 100. The web process's CPU a line for
      // lines 1-100 (the log growing) against 901-1,000 (100 kept all along),
      // the box's redraws and paints included.
      await app.evaluate(`${PAGE_HELPERS}
        button('Advanced').click();
        const card = await until(() => document.querySelector('[data-testid=debug-log-card]'), 5000);
        button('Show', card).click();
        await until(() => card.querySelector('textarea'), 5000);
        button('Clear', card)?.click();
        await pause(200);
        return true;`);
      const perLine = [];
      for (let group = 0; group < 10; group += 1) {
        const before = app.cpuSeconds();
        await app.evaluate(`${PAGE_HELPERS}
          for (let i = 0; i < 100; i += 1) {
            console.log('bench line', ${group} * 100 + i, { group: ${group}, i });
            await pause(10);
          }
          await pause(150);
          return true;`);
        perLine.push(((app.cpuSeconds() - before) * 1000) / 100);
      }
      const kept = await app.evaluate(`${PAGE_HELPERS}
        const card = document.querySelector('[data-testid=debug-log-card]');
        const lines = card.querySelector('textarea').value.split('\\n').length;
        button('Clear', card)?.click();
        button('Hide', card)?.click();
        button('Advanced').click();
        return lines;`);
      console.log(
        `log shown, 1,000 lines: ${kept} kept; CPU ms a line by hundreds: ${perLine.map((ms) => ms.toFixed(2)).join(' ')} (load ${load()})`,
      );

      // The clip goes in through the page's own file input; "Auto-play" starts the loop.
      await app.evaluate(
        `${PAGE_HELPERS}
        const bytes = Uint8Array.from(atob(${JSON.stringify(clipBase64)}), (c) => c.charCodeAt(0));
        const input = document.querySelector('#video-file-input');
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], 'clip.mp4', { type: 'video/mp4' }));
        input.files = transfer.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));
        return !!(await until(() => document.querySelector('img[alt="Looping video"]'), 30000));`,
        60_000,
      );
      await sleep(3000);
      await windowPhase(app, devices, 'window, log hidden');

      await app.evaluate(`${PAGE_HELPERS}
        button('Advanced').click();
        const card = await until(() => document.querySelector('[data-testid=debug-log-card]'), 5000);
        button('Show', card).click();
        return !!(await until(() => card.querySelector('textarea'), 5000));`);
      await sleep(1000);
      await windowPhase(app, devices, 'window, log shown');

      // Kept for the last phase: 90 of the stage's pictures as the page made them.
      await app.evaluate(`${PAGE_HELPERS}
        const urls = (window.__pictures = []);
        await until(() => {
          const src = document.querySelector('img[alt="Looping video"]')?.getAttribute('src');
          if (src && src !== urls[urls.length - 1]) urls.push(src);
          return urls.length >= 90;
        }, 20000);
        return true;`);
      await app.evaluate(`${PAGE_HELPERS} button('Stop').click(); return true;`);
      await sleep(3000);
      const stoppedFrom = app.cpuSeconds();
      await sleep(5000);
      console.log(
        `window after Stop, log shown: web process ${((app.cpuSeconds() - stoppedFrom) / 5).toFixed(3)} CPU-s/s (load ${load()})`,
      );

      // What showing the pictures alone costs, the floor under the looping
      // figures: the kept data URLs put into an image of the stage's size and
      // place 30 times a second, with nothing fetched, parsed or encoded.
      const showFrom = app.cpuSeconds();
      const shown = await app.evaluate(
        `
        const stage = document.querySelector('[data-testid=stage]');
        const image = document.createElement('img');
        image.className = 'absolute inset-0 h-full w-full object-cover';
        stage.append(image);
        const start = performance.now();
        let count = 0;
        while (performance.now() - start < 5000) {
          image.src = window.__pictures[count % window.__pictures.length];
          count += 1;
          await new Promise((resolve) => setTimeout(resolve, 1000 / 30));
        }
        image.remove();
        return count / ((performance.now() - start) / 1000);`,
        30_000,
      );
      console.log(
        `window, the stage's pictures alone at ${shown.toFixed(1)}/s: web process ` +
          `${((app.cpuSeconds() - showFrom) / 5).toFixed(3)} CPU-s/s (load ${load()})`,
      );
    } finally {
      await app.close();
      devices.close();
    }
  }
  if (only !== 'window') {
    const devices = fakeDevices();
    const host = await startHost({ env: devices.env });
    try {
      await invokeHost(host, 'start_virtual_camera', { config: null });
      await invokeHost(host, 'load_video_file', { filePath: clip });
      await invokeHost(host, 'set_video_loop_settings', { loopCount: 0, autoStart: true });
      await invokeHost(host, 'start_video_stream');
      await sleep(3000);
      const from = performance.now();
      await sleep(PHASE_SECONDS * 1000);
      describeDevice('host only, nobody fetching', devices.shown(), from, performance.now());
      const status = await invokeHost(host, 'get_video_stream_status');
      console.log(`host only: frames_dropped ${status.frames_dropped}, actual_fps ${status.actual_fps?.toFixed(1)}`);
      await invokeHost(host, 'stop_video_stream');
    } finally {
      await host.stop();
      devices.close();
    }
  }
} finally {
  xvfb?.kill();
  rmSync(folder, { recursive: true, force: true });
  rmSync(dirname(clip), { recursive: true, force: true });
}
process.exit(0);
