// Browser tests drive the real native commands through the headless host.
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const webDir = path.resolve(here, '..');
export const repoDir = path.resolve(webDir, '..');
export const resultsDir = path.join(webDir, 'test-results');

export const CHROMIUM = process.env.QUORVELLE_CHROMIUM ?? '/usr/bin/chromium';
const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
];

export function buildDir() {
  return process.env.QUORVELLE_BUILD_DIR ?? path.join(repoDir, 'build/release');
}

// The page the build tree embeds, built there by CMake.
export const distDir = path.join(buildDir(), 'dist');

export function hostProgram() {
  return path.join(buildDir(), 'native/src/host/quorvelle-host');
}

// Starts quorvelle-host on a free port; resolves once it says where it listens.
export async function startHost({ env = {}, cwd } = {}) {
  const program = hostProgram();
  if (!existsSync(program)) throw new Error(`no host program at ${program} (set QUORVELLE_BUILD_DIR)`);
  const child = spawn(program, ['--port', '0'], {
    env: { ...process.env, ...env },
    cwd,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`host did not start:\n${output}`)), 10_000);
    const onData = (chunk) => {
      output += chunk.toString();
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (chunk) => {
      output += chunk.toString();
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`host exited with ${code}:\n${output}`));
    });
  });
  // Keep draining so the host never blocks on a full pipe.
  child.stdout.on('data', (chunk) => {
    output += chunk.toString();
  });
  const servesPage = await fetch(`${url}/index.html`)
    .then(async (response) => response.ok && (await response.text()).includes('id="root"'))
    .catch(() => false);
  return {
    url,
    pid: child.pid,
    servesPage,
    output: () => output,
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(timer);
    },
  };
}

export async function invokeHost(host, command, args = {}) {
  const response = await fetch(`${host.url}/ipc/${encodeURIComponent(command)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'Quorvelle-Bridge': '1' },
    body: JSON.stringify(args),
  });
  const body = await response.json();
  if (response.status !== 200) throw new Error(String(body));
  return body;
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
}

const CONTENT_TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/vnd.microsoft.icon',
  '.txt': 'text/plain',
};

// Opens the page on the host's own origin. While the host does not serve the
// built files itself, or when another build of the page is asked for
// (`dist`, or QUORVELLE_E2E_DIST for a whole run, e.g. to try the tests on an
// older page), they are answered from that folder here and only /ipc/*
// reaches the host.
export async function openPage(browser, host, { locale = 'en-US', storage = {}, viewport, dist } = {}) {
  dist ??= process.env.QUORVELLE_E2E_DIST;
  const served = dist ?? distDir;
  const context = await browser.newContext({ locale, viewport: viewport ?? { width: 1280, height: 800 } });
  if (Object.keys(storage).length > 0) {
    await context.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) window.localStorage.setItem(key, value);
    }, storage);
  }
  if (!host.servesPage || dist) {
    await context.route(`${host.url}/**`, async (route) => {
      const url = new URL(route.request().url());
      if (url.pathname.startsWith('/ipc/')) return route.continue();
      let file = path.join(served, decodeURIComponent(url.pathname));
      if (!file.startsWith(served) || !existsSync(file) || url.pathname === '/') file = path.join(served, 'index.html');
      const body = await readFile(file).catch(() => null);
      if (body === null) return route.fulfill({ status: 404, body: '' });
      return route.fulfill({
        status: 200,
        body,
        contentType: CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream',
      });
    });
  }
  const page = await context.newPage();
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
  await page.goto(`${host.url}/index.html`);
  return { page, context, consoleLines };
}

// Waits until the page has had `count` more answers from `pathname`: the
// signal that what those polls would show has been seen.
export async function afterRequests(page, pathname, count, { timeout = 15_000 } = {}) {
  let answered = 0;
  const listener = (request) => {
    if (new URL(request.url()).pathname === pathname) answered += 1;
  };
  page.on('requestfinished', listener);
  try {
    await waitFor(() => answered >= count, { timeout, what: `${count} more answers from ${pathname}` });
  } finally {
    page.off('requestfinished', listener);
  }
}

// Polls until `check` returns a truthy value or the deadline passes.
export async function waitFor(check, { timeout = 10_000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}
