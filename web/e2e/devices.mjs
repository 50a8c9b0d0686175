// The test webcam (an ffmpeg stand-in first on PATH) and the fake V4L2 layer,
// which serves a webcam at /dev/video0 and a loopback device at /dev/video1
// whose frames land in a FIFO that is drained and counted here, each frame
// with its arrival time and a checksum of its content (the writer repeats its
// last picture, so only the content tells distinct pictures apart).
// The FIFO is drained on a thread of its own: on a busy machine a reader that
// shares the test's thread falls behind the device and slows the writer down.
import { execFileSync } from 'node:child_process';
import { closeSync, constants, mkdtempSync, openSync, readFileSync, readSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';

const FRAME_BYTES = 1920 * 1080 * 3;

// A test that needs the stand-ins fails without them: a run that lacks them
// has not tested what it claims to.
function requireFakeDevices() {
  const missing = ['QUORVELLE_TEST_WEBCAM_PATH', 'QUORVELLE_FAKE_V4L2_LIBRARY'].filter((name) => !process.env[name]);
  if (missing.length > 0)
    throw new Error(`the test webcam and fake V4L2 layer are not given: set ${missing.join(', ')}`);
}

// Every fourth word is plenty: two decoded pictures of a moving clip differ
// nearly everywhere, and the rest would only cost the machine being measured.
function checksum(words) {
  let sum = 0x811c9dc5;
  for (let i = 0; i < words.length; i += 4) sum = Math.imul(sum ^ words[i], 16777619);
  return sum >>> 0;
}

// The reader thread: whole frames from the FIFO, reported as [arrival in ms
// since the epoch, checksum]; it stops when told to.
function drain({ fifo, stop }) {
  // Read-write and non-blocking, so that neither side blocks in open and the
  // thread sees the stop flag between reads.
  const fd = openSync(fifo, constants.O_RDWR | constants.O_NONBLOCK);
  const frame = Buffer.alloc(FRAME_BYTES);
  const words = new Uint32Array(frame.buffer, frame.byteOffset, FRAME_BYTES / 4);
  const stopped = new Int32Array(stop);
  let filled = 0;
  while (Atomics.load(stopped, 0) === 0) {
    let n = 0;
    try {
      n = readSync(fd, frame, filled, FRAME_BYTES - filled, null);
    } catch (error) {
      if (error.code !== 'EAGAIN') break;
    }
    if (n === 0) {
      Atomics.wait(stopped, 0, 0, 2);
      continue;
    }
    filled += n;
    if (filled < FRAME_BYTES) continue;
    filled = 0;
    parentPort.postMessage([performance.timeOrigin + performance.now(), checksum(words)]);
  }
  closeSync(fd);
}

if (!isMainThread && workerData?.fifo) drain(workerData);

// Either node can be left out, to show the page a machine without a webcam
// or without a loopback device.
export function fakeDevices({ webcam: withWebcam = true, loopback: withLoopback = true } = {}) {
  requireFakeDevices();
  const folder = mkdtempSync(join(tmpdir(), 'quorvelle-devices-'));
  const webcam = join(folder, 'webcam');
  const loopback = join(folder, 'loopback');
  writeFileSync(webcam, '');
  execFileSync('mkfifo', [loopback]);
  const layout = join(folder, 'layout');
  writeFileSync(
    layout,
    [
      withWebcam && ['0', webcam, 'ok', 'uvcvideo', 'Test Webcam', 'usb-0000:00:14.0-1', '04200001'].join('\t'),
      withLoopback &&
        [
          '1',
          loopback,
          'ok',
          'v4l2 loopback',
          'Quorvelle Virtual Camera',
          'platform:v4l2loopback-000',
          '04200002',
        ].join('\t'),
    ]
      .filter(Boolean)
      .join('\n') + '\n',
  );
  const stop = new SharedArrayBuffer(4);
  const reader = new Worker(new URL(import.meta.url), { workerData: { fifo: loopback, stop } });
  // Opened here as well, and kept open, so that the writer's open never waits
  // for the reader thread to start.
  const held = openSync(loopback, constants.O_RDWR | constants.O_NONBLOCK);
  const shown = [];
  reader.on('message', ([at, sum]) => shown.push([at - performance.timeOrigin, sum]));
  reader.on('error', () => {});
  return {
    env: {
      PATH: `${process.env.QUORVELLE_TEST_WEBCAM_PATH}:${process.env.PATH}`,
      LD_PRELOAD: process.env.QUORVELLE_FAKE_V4L2_LIBRARY,
      QUORVELLE_FAKE_V4L2: layout,
    },
    frames: () => shown.length,
    // [arrival in ms of performance.now(), checksum] of every frame so far.
    shown: () => shown,
    format: () => {
      try {
        return readFileSync(`${loopback}.format`, 'utf8').trim();
      } catch {
        return '';
      }
    },
    close: () => {
      Atomics.store(new Int32Array(stop), 0, 1);
      Atomics.notify(new Int32Array(stop), 0);
      void reader.terminate();
      closeSync(held);
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
