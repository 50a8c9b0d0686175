import { execFileSync } from 'node:child_process';
import { mkdtempSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

// Test clips are made at test time from ffmpeg's synthetic sources.
export function makeClip(
  name,
  { seconds = 2, size = '640x480', rate = 30, codec = ['-c:v', 'libx264', '-pix_fmt', 'yuv420p'] } = {},
) {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorvelle-e2e-'));
  const file = path.join(dir, name);
  execFileSync('ffmpeg', [
    '-v',
    'error',
    '-y',
    '-f',
    'lavfi',
    '-i',
    `testsrc2=size=${size}:rate=${rate}:duration=${seconds}`,
    ...codec,
    file,
  ]);
  return file;
}

// A clip above the whole-file limit, so it travels in chunks.
export function makeLargeClip(minBytes) {
  for (let seconds = 4; ; seconds *= 2) {
    const file = makeClip('large.mkv', { seconds, size: '1280x720', codec: ['-c:v', 'mjpeg', '-q:v', '1'] });
    if (statSync(file).size >= minBytes) return file;
  }
}
