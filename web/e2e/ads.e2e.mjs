import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openPage, startHost, waitFor, webDir } from './fixture.mjs';
import { assert, assertEqual, test } from './harness.mjs';
import { routeAdSite, startAdSite } from './ad-site.mjs';
import { sharedBrowser } from './shared.mjs';
import { text } from './texts.mjs';

const HOUR = 3_600_000;

// The shipped page carries the reserved placeholder site and asks nothing of
// it, so the banner and the popup are tried on a build with a configured site,
// whose requests then go to the stub.
const CONFIGURED_SITE = 'https://ads.example.com';
let configuredDist;
function configuredBuild() {
  if (!configuredDist) {
    configuredDist = mkdtempSync(path.join(tmpdir(), 'quorvelle-ads-dist-'));
    execFileSync('npx', ['vite', 'build', '--logLevel', 'warn', '--outDir', configuredDist, '--emptyOutDir'], {
      cwd: webDir,
      env: { ...process.env, QUORVELLE_AD_SITE: CONFIGURED_SITE },
      stdio: 'inherit',
    });
  }
  return configuredDist;
}
const builtSite = () => CONFIGURED_SITE;

async function withAdPage(options, fn) {
  const host = await startHost();
  const stub = await startAdSite();
  const browser = await sharedBrowser();
  const { page, context, consoleLines } = await openPage(browser, host, { ...options, dist: configuredBuild() });
  try {
    await routeAdSite(context, builtSite(), stub);
    if (options.beforeReload) await options.beforeReload(context);
    // Load again, now with the stub site in place of the real one.
    await page.reload();
    await fn({ page, stub, consoleLines });
  } finally {
    await context.close();
    await Promise.all([host.stop(), stub.stop()]);
  }
}

const frameLanguage = (page) =>
  page.frameLocator('iframe[title]').locator('#ad').getAttribute('data-lng', { timeout: 10_000 });

// Distances of the dismiss button from the strip's left and right edges.
async function dismissInsets(page, name) {
  const strip = await page.getByTestId('ad-banner').boundingBox();
  const button = await page.getByRole('button', { name }).boundingBox();
  return { left: button.x - strip.x, right: strip.x + strip.width - (button.x + button.width) };
}

test('the banner frames the site with the language, follows a change of language and mirrors in Arabic', async () => {
  await withAdPage({ locale: 'en-US' }, async ({ page, stub }) => {
    assertEqual(await frameLanguage(page), 'en', 'banner language');
    assert(stub.requests.includes('/ads/banner?lng=en'), `requests ${stub.requests}`);
    const ltr = await dismissInsets(page, 'Dismiss advertisement');
    assert(ltr.right < 10 && ltr.left > 200, `dismiss button in the top right corner: ${JSON.stringify(ltr)}`);

    await page.getByRole('combobox', { name: text('language.label') }).click();
    await page.getByRole('option', { name: 'العربية' }).click();
    await waitFor(async () => (await frameLanguage(page)) === 'ar', { what: 'the banner reloaded in Arabic' });
    const dismissAr = await page.getByTestId('ad-banner').getByRole('button').getAttribute('aria-label');
    assert(dismissAr !== 'Dismiss advertisement', 'the dismiss label is translated');
    const rtl = await dismissInsets(page, dismissAr);
    assert(rtl.left < 10 && rtl.right > 200, `dismiss button in the top left corner: ${JSON.stringify(rtl)}`);

    await page.getByRole('button', { name: dismissAr }).click();
    await waitFor(async () => (await page.getByTestId('ad-banner').count()) === 0, { what: 'banner gone' });
    assertEqual(await page.locator('iframe').count(), 0, 'frames left');
  });
});

test('the framed page can neither open a window nor navigate the page', async () => {
  await withAdPage({ locale: 'en-US' }, async ({ page }) => {
    await frameLanguage(page);
    const frame = page.frames().find((candidate) => candidate.url().includes('/ads/banner'));
    const pageUrl = page.url();
    const outcome = await frame.evaluate(() => {
      const opened = window.open('https://example.invalid/') !== null;
      let navigated = true;
      try {
        window.top.location.href = 'https://example.invalid/';
      } catch {
        navigated = false;
      }
      return { opened, navigated };
    });
    // Both were refused at once, as the frame's answers show; the page itself
    // is asked where it is, which it answers only after any navigation began.
    assertEqual(outcome, { opened: false, navigated: false }, 'sandboxed frame');
    assertEqual(await page.evaluate(() => location.href), pageUrl, 'page address');
    assertEqual(page.context().pages().length, 1, 'windows');
  });
});

test('the popup opens the site with the stored language an hour after the last one, and records the attempt', async () => {
  const opened = [];
  let last = 0;
  await withAdPage(
    {
      locale: 'pt-BR',
      storage: { 'quorvelle-lang': 'pt-BR' },
      beforeReload: async (context) => {
        await context.route(
          (url) => url.pathname === '/ipc/plugin%3Aopener%7Copen_url',
          async (route) => {
            opened.push(JSON.parse(route.request().postData()));
            await route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
          },
        );
        // The last popup 59 min 57 s ago: the next is due 3 s after the reload.
        last = Date.now() - HOUR + 3000;
        await context.addInitScript((value) => {
          if (window === window.top) localStorage.setItem('quorvelle.lastAdPopupShown', value);
        }, String(last));
      },
    },
    async ({ page, consoleLines }) => {
      assertEqual(await frameLanguage(page), 'pt', 'the banner carries the base language');
      await waitFor(() => opened.length > 0, {
        timeout: 15_000,
        what: `the popup (console: ${consoleLines.join(' | ')})`,
      });
      assertEqual(opened, [{ url: `${builtSite()}/ads/popup?lng=pt-BR` }], 'opened');
      const stored = Number(await page.evaluate(() => localStorage.getItem('quorvelle.lastAdPopupShown')));
      assert(stored > last + HOUR - 5000, `stored time ${stored}`);
    },
  );
});

test('the shipped page, built without a site, loads no banner frame and asks no other server', async () => {
  const host = await startHost();
  const browser = await sharedBrowser();
  const { page, context } = await openPage(browser, host, { locale: 'en-US' });
  const asked = [];
  context.on('request', (request) => {
    if (!request.url().startsWith(host.url)) asked.push(request.url());
  });
  try {
    await page.reload();
    await page.getByTestId('ad-banner').waitFor();
    // The stage's splash picture joins after the first paint, as the frame would.
    await page.getByRole('img', { name: 'Quorvelle' }).waitFor();
    await page.waitForLoadState('networkidle');
    assertEqual(await page.locator('iframe').count(), 0, 'frames');
    assertEqual(asked, [], 'requests off the app');
  } finally {
    await context.close();
    await host.stop();
  }
});
