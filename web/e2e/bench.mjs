// Front-end figures: the bundle's plain size, the first render in headless
// Chromium, and (once the video processor is in the host) the distinct frames
// the stage shows per second while a 30 fps clip loops.
// `--first-render` measures the bundle and the first render only (no host).
import { readdirSync, statSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { cpus, loadavg } from 'node:os';
import path from 'node:path';
import { distDir, openPage, startHost } from './fixture.mjs';
import { makeClip } from './media.mjs';
import { launchBrowser } from './fixture.mjs';

const assets = path.join(distDir, 'assets');
for (const name of readdirSync(assets).sort()) {
  console.log(`bundle ${name}: ${statSync(path.join(assets, name)).size} bytes plain`);
}

const firstRenderOnly = process.argv.includes('--first-render');
const RUNS = 15;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
// What the same browser needs to paint a page of one heading and no script:
// the machine's floor under the figure.
const FLOOR_PAGE =
  '<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>floor</title></head><body><h1>Floor</h1></body></html>';

const host = firstRenderOnly ? null : await startHost();
const browser = await launchBrowser();
try {
  // A plain static server, so the figure does not include the test's request
  // interception.
  const server = createServer(async (request, response) => {
    const name = new URL(request.url, 'http://x').pathname;
    if (name === '/floor.html') {
      response.writeHead(200, { 'Content-Type': 'text/html' }).end(FLOOR_PAGE);
      return;
    }
    const file = path.join(distDir, name === '/' ? 'index.html' : name);
    const body = await readFile(file).catch(() => null);
    if (!body) {
      response.writeHead(404).end();
      return;
    }
    const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' }[
      path.extname(file)
    ];
    response.writeHead(200, { 'Content-Type': type ?? 'application/octet-stream' }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const firstPaint = (page) =>
    page.evaluate(async () => {
      const entry = () => performance.getEntriesByName('first-contentful-paint')[0];
      const deadline = performance.now() + 5000;
      while (!entry() && performance.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 10));
      return entry() ? entry().startTime : performance.now();
    });
  // A new window makes this Chromium start its own window interface in a
  // renderer of its own, which keeps about three cores busy for most of a
  // second. A load started meanwhile measures that start as much as the page,
  // so each measured load first waits until the browser's processes are idle;
  // the figure with no wait is printed as well.
  const cdp = await browser.newBrowserCDPSession();
  const cpuSeconds = async () =>
    (await cdp.send('SystemInfo.getProcessInfo')).processInfo.reduce((sum, process) => sum + process.cpuTime, 0);
  let busyLoads = 0;
  const browserIdle = async () => {
    let last = await cpuSeconds();
    const deadline = Date.now() + 5000;
    let quiet = 0;
    while (quiet < 2 && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      const now = await cpuSeconds();
      quiet = now - last < 0.02 ? quiet + 1 : 0;
      last = now;
    }
    if (quiet < 2) busyLoads += 1;
  };
  const load = async (url, { settle, mark = false }) => {
    const context = await browser.newContext({ locale: 'en-US' });
    if (mark) {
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
    }
    const page = await context.newPage();
    if (settle) await browserIdle();
    // Nothing of the test tool's own runs in the page before its first paint:
    // a locator query injects a large script into the renderer, which would
    // compete with the page's own start. The view is checked afterwards.
    await page.goto(url, { waitUntil: 'commit' });
    // From navigation start to the first paint that shows the view.
    const paint = await firstPaint(page);
    let mounted;
    if (mark) {
      await page.getByRole('heading', { name: 'Step 1 · Go live' }).waitFor();
      mounted = await page.evaluate(() => window.__mounted);
    }
    await context.close();
    return { paint, mounted };
  };
  const floors = [];
  const runs = [];
  const mounts = [];
  const unsettled = [];
  for (let i = 0; i < RUNS; i += 1) {
    floors.push((await load(`${origin}/floor.html`, { settle: true })).paint);
    const run = await load(`${origin}/index.html`, { settle: true, mark: true });
    runs.push(run.paint);
    mounts.push(run.mounted);
    unsettled.push((await load(`${origin}/index.html`, { settle: false })).paint);
  }
  server.close();
  console.log(
    `view in the document: median ${median(mounts).toFixed(0)} ms, best ${Math.min(...mounts).toFixed(0)} ms`,
  );
  console.log(`load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`);
  console.log(`floor (one heading, no script): median ${median(floors).toFixed(0)} ms`);
  console.log(
    `first render: median ${median(runs).toFixed(0)} ms, best ${Math.min(...runs).toFixed(0)} ms, worst ${Math.max(...runs).toFixed(0)} ms`,
  );
  console.log(`first render with no wait after opening the window: median ${median(unsettled).toFixed(0)} ms`);
  if (busyLoads > 0) console.log(`(${busyLoads} loads started after 5 s with the browser still busy)`);

  // Unless only the page's own figures were asked for.
  if (!firstRenderOnly) {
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
          observer.observe(document.body, {
            subtree: true,
            attributes: true,
            attributeFilter: ['src'],
            childList: true,
          });
          setTimeout(() => {
            observer.disconnect();
            resolve(seen.size / 5);
          }, 5000);
        }),
    );
    console.log(`stage: ${distinct.toFixed(1)} distinct frames per second (30 fps clip, ${cpus().length} cores)`);
    await context.close();
  }
} finally {
  await browser.close();
  await host?.stop();
}
