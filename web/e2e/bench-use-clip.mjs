// "Use this clip" for a 30-second recording: from the click to the loop
// playing, as the page does it (read the recording back as Base64, decode,
// send it whole through "stream_upload_and_load_video", start the virtual
// camera and the stream, first frame fetched), in Chromium against the host.
// Run: QUORVELLE_BUILD_DIR=<build> node e2e/bench-use-clip.mjs
import { execFileSync } from 'node:child_process';
import { mkdtempSync, statSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startHost } from './fixture.mjs';

const folder = mkdtempSync(join(tmpdir(), 'quorvelle-use-clip-'));
const clip = join(folder, 'recording.webm');
// What the recording run writes: VP9 at 2 Mb/s, 640x480, 30 fps, 30 s.
execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=640x480:rate=30', '-t', '30',
  '-c:v', 'libvpx-vp9', '-b:v', '2M', '-deadline', 'realtime', '-cpu-used', '8', '-y', clip]);
console.log(`recording: ${(statSync(clip).size / 1e6).toFixed(1)} MB`);

const host = await startHost();
const browser = await launchBrowser();
const { page, consoleLines } = await openPage(browser, host);
const times = [];
for (let run = 0; run < 5; run++) {
  const ms = await page.evaluate(async (path) => {
    const call = async (command, args = {}) => {
      const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      const value = await response.json();
      if (!response.ok) throw new Error(value);
      return value;
    };
    await call('stop_video_stream');
    const start = performance.now();
    const marks = [];
    const mark = (what) => marks.push(`${what} ${(performance.now() - start).toFixed(0)}`);
    const text = await call('get_recorded_video_base64', { path });
    mark('read');
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    const file = new File([bytes], 'recording.webm', { type: 'video/webm' });
    const data = Array.from(new Uint8Array(await file.arrayBuffer()));
    mark('decoded');
    await call('stream_upload_and_load_video', { filename: file.name, fileData: data });
    mark('loaded');
    await call('start_virtual_camera', { config: { width: 1920, height: 1080, fps: 30, camera_name: 'Quorvelle Virtual Camera' } });
    mark('camera');
    await call('start_video_stream');
    mark('started');
    for (;;) {
      const batch = await call('get_video_frame_batch');
      if (batch && batch.frames.length) break;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    mark('frame');
    console.log(marks.join(', '));
    return performance.now() - start;
  }, clip);
  times.push(ms);
}
console.log(consoleLines.filter((l) => l.includes('read ')).join('\n'));
times.sort((a, b) => a - b);
console.log(`use this clip, click to first looping frame: median ${times[2].toFixed(0)} ms, best ${times[0].toFixed(0)} ms (load ${loadavg()[0].toFixed(1)}, ${cpus().length} cores)`);
await browser.close();
await host.stop();
process.exit(0);
