// The test webcam (an ffmpeg stand-in first on PATH) and the fake V4L2 layer,
// which serves a webcam at /dev/video0 and a loopback device at /dev/video1
// whose frames land in a FIFO that is drained and counted here.
import { execFileSync } from 'node:child_process';
import { constants, createReadStream, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const FRAME_BYTES = 1920 * 1080 * 3;

export function haveFakeDevices() {
  return Boolean(process.env.QUORVELLE_TEST_WEBCAM_PATH && process.env.QUORVELLE_FAKE_V4L2_LIBRARY);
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
  const stream = createReadStream(null, { fd, highWaterMark: 1 << 20 });
  stream.on('data', (chunk) => (counter.bytes += chunk.length));
  stream.on('error', () => {});
  return {
    env: {
      PATH: `${process.env.QUORVELLE_TEST_WEBCAM_PATH}:${process.env.PATH}`,
      LD_PRELOAD: process.env.QUORVELLE_FAKE_V4L2_LIBRARY,
      QUORVELLE_FAKE_V4L2: layout,
    },
    frames: () => Math.floor(counter.bytes / FRAME_BYTES),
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
