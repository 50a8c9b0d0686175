// The test webcam (an ffmpeg stand-in first on PATH) and the fake V4L2 layer,
// which serves a webcam at /dev/video0 and a loopback device at /dev/video1
// whose frames land in a FIFO that is drained and counted here, each frame
// with its arrival time and a checksum of its content (the writer repeats its
// last picture, so only the content tells distinct pictures apart).
import { execFileSync } from 'node:child_process';
import { constants, createReadStream, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const FRAME_BYTES = 1920 * 1080 * 3;

export function haveFakeDevices() {
  return Boolean(process.env.QUORVELLE_TEST_WEBCAM_PATH && process.env.QUORVELLE_FAKE_V4L2_LIBRARY);
}

// Every fourth word is plenty: two decoded pictures of a moving clip differ
// nearly everywhere, and the rest would only cost the machine being measured.
function checksum(words) {
  let sum = 0x811c9dc5;
  for (let i = 0; i < words.length; i += 4) sum = Math.imul(sum ^ words[i], 16777619);
  return sum >>> 0;
}

// Either node can be left out, to show the page a machine without a webcam
// or without a loopback device.
export function fakeDevices({ webcam: withWebcam = true, loopback: withLoopback = true } = {}) {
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
        ['1', loopback, 'ok', 'v4l2 loopback', 'Quorvelle Virtual Camera', 'platform:v4l2loopback-000', '04200002'].join('\t'),
    ]
      .filter(Boolean)
      .join('\n') + '\n',
  );
  // Opened read-write so that neither this reader nor ffmpeg blocks in open.
  const fd = openSync(loopback, constants.O_RDWR);
  const counter = { bytes: 0 };
  const frame = Buffer.alloc(FRAME_BYTES);
  const words = new Uint32Array(frame.buffer, frame.byteOffset, FRAME_BYTES / 4);
  let filled = 0;
  const shown = [];
  const stream = createReadStream(null, { fd, highWaterMark: 1 << 20 });
  stream.on('data', (chunk) => {
    counter.bytes += chunk.length;
    for (let at = 0; at < chunk.length; ) {
      const taken = chunk.copy(frame, filled, at);
      at += taken;
      filled += taken;
      if (filled < FRAME_BYTES) continue;
      filled = 0;
      shown.push([performance.now(), checksum(words)]);
    }
  });
  stream.on('error', () => {});
  return {
    env: {
      PATH: `${process.env.QUORVELLE_TEST_WEBCAM_PATH}:${process.env.PATH}`,
      LD_PRELOAD: process.env.QUORVELLE_FAKE_V4L2_LIBRARY,
      QUORVELLE_FAKE_V4L2: layout,
    },
    frames: () => Math.floor(counter.bytes / FRAME_BYTES),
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
      stream.destroy();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
