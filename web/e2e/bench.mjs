// Front-end figures: the bundle's plain size, the first render in headless
// Chromium, and (once the video processor is in the host) the distinct frames
// the stage shows per second while a 30 fps clip loops.
import { readdirSync, statSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { cpus, loadavg } from 'node:os';
import path from 'node:path';
import { distDir, hostHas, openPage, startHost } from './fixture.mjs';
import { makeClip } from './media.mjs';
import { launchBrowser } from './fixture.mjs';

const assets = path.join(distDir, 'assets');
for (const name of readdirSync(assets).sort()) {
  console.log(`bundle ${name}: ${statSync(path.join(assets, name)).size} bytes plain`);
}

const host = await startHost();
const browser = await launchBrowser();
try {
  // A plain static server, so the figure does not include the test's request
  // interception.
  const server = createServer(async (request, response) => {
    const name = new URL(request.url, 'http://x').pathname;
    const file = path.join(distDir, name === '/' ? 'index.html' : name);
    const body = await readFile(file).catch(() => null);
    if (!body) {
      response.writeHead(404).end();
      return;
    }
    const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' }[path.extname(file)];
    response.writeHead(200, { 'Content-Type': type ?? 'application/octet-stream' }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const runs = [];
  const mounts = [];
  for (let i = 0; i < 7; i += 1) {
    const context = await browser.newContext({ locale: 'en-US' });
    // The moment the view first lands in the document.
    await context.addInitScript(() => {
      new MutationObserver((_, observer) => {
        const root = document.getElementById('root');
        if (root && root.childElementCount > 0) {
          window.__mounted = performance.now();
          observer.disconnect();
        }
      }).observe(document, { childList: true, subtree: true });
    });
    const page = await context.newPage();
    await page.goto(`${origin}/index.html`);
    await page.getByRole('heading', { name: 'Step 1 · Go live' }).waitFor();
    // From navigation start to the first paint that shows the view.
    mounts.push(await page.evaluate(() => window.__mounted));
    runs.push(
      await page.evaluate(() => {
        const paint = performance.getEntriesByName('first-contentful-paint')[0];
        return paint ? paint.startTime : performance.now();
      }),
    );
    await context.close();
  }
  server.close();
  runs.sort((a, b) => a - b);
  mounts.sort((a, b) => a - b);
  console.log(`view in the document: median ${mounts[3].toFixed(0)} ms, best ${mounts[0].toFixed(0)} ms`);
  console.log(`load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`);
  console.log(`first render: median ${runs[3].toFixed(0)} ms, best ${runs[0].toFixed(0)} ms, worst ${runs.at(-1).toFixed(0)} ms`);

  if (await hostHas(host, 'stream_upload_and_load_video')) {
    const file = makeClip('bench.mp4', { seconds: 10, size: '1920x1080' });
    const { page, context } = await openPage(browser, host, {});
    await page.locator('#video-file-input').setInputFiles(file);
    await page.getByRole('img', { name: 'Looping video' }).waitFor({ timeout: 30_000 });
    const distinct = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const seen = new Set();
          const observer = new MutationObserver(() => {
            const img = document.querySelector('img[alt="Looping video"]');
            if (img) seen.add(img.getAttribute('src').length + ':' + img.getAttribute('src').slice(-64));
          });
          observer.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['src'], childList: true });
          setTimeout(() => {
            observer.disconnect();
            resolve(seen.size / 5);
          }, 5000);
        }),
    );
    console.log(`stage: ${distinct.toFixed(1)} distinct frames per second (30 fps clip, ${cpus().length} cores)`);
    await context.close();
  } else {
    console.log('stage frame rate: skipped (no video processor in the host yet)');
  }
} finally {
  await browser.close();
  await host.stop();
}
