import { readdirSync, readFileSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { distDir, openPage, resultsDir, startHost, waitFor } from './fixture.mjs';
import { assert, assertEqual, test } from './harness.mjs';
import { sharedBrowser } from './shared.mjs';
import { text } from './texts.mjs';

async function withPage(options, fn) {
  const host = await startHost();
  const browser = await sharedBrowser();
  const { page, context, consoleLines } = await openPage(browser, host, options);
  try {
    await fn(page, consoleLines);
  } finally {
    await context.close();
    await host.stop();
  }
}

const PUBLIC_FILES = [
  'app-icon.png',
  'favicon.ico',
  'offline-placeholder.png',
  'placeholder.svg',
  'robots.txt',
  'splash-screen.png',
];

test('the build output holds only the page, one bundle, the upload client, one style sheet and the public files', async () => {
  const assets = readdirSync(path.join(distDir, 'assets'));
  const patterns = [/^index-[\w-]{8}\.css$/, /^index-[\w-]{8}\.js$/, /^stream-upload-[\w-]{8}\.js$/];
  assertEqual(assets.length, 3, `assets ${assets}`);
  for (const pattern of patterns)
    assert(
      assets.some((name) => pattern.test(name)),
      `no asset like ${pattern} in ${assets}`,
    );
  const top = readdirSync(distDir).filter((name) => name !== 'assets');
  const unexpected = top.filter((name) => name !== 'index.html' && !PUBLIC_FILES.includes(name));
  assertEqual(unexpected, [], 'files besides the page and the public files');
  const upload = readFileSync(
    path.join(
      distDir,
      'assets',
      assets.find((name) => name.startsWith('stream-upload')),
    ),
    'utf8',
  );
  const bundle = assets.find((name) => patterns[1].test(name));
  assert(upload.includes(`from"./${bundle}"`), 'the upload client imports the bridge client from the bundle');
});

test('the page renders in English and in Arabic from right to left', async () => {
  await mkdir(resultsDir, { recursive: true });
  for (const [locale, lang, dir, startText] of [
    ['en-US', 'en', 'ltr', 'Start camera'],
    ['ar-EG', 'ar', 'rtl', null],
  ]) {
    await withPage({ locale }, async (page, consoleLines) => {
      await page.getByRole('heading', { name: 'Quorvelle' }).waitFor();
      assertEqual(await page.evaluate(() => document.documentElement.lang), lang, 'document language');
      assertEqual(await page.evaluate(() => document.documentElement.dir), dir, 'direction');
      if (startText) await page.getByRole('button', { name: startText }).waitFor();
      // The stage placeholder's picture keeps the product name in every language.
      await page.getByRole('img', { name: 'Quorvelle' }).waitFor();
      await page.screenshot({ path: path.join(resultsDir, `page-${lang}.png`), fullPage: true });
      assert(!consoleLines.some((line) => line.startsWith('pageerror')), consoleLines.join('\n'));
    });
  }
});

test('the language select redraws every text, sets the document language and stores the code', async () => {
  await withPage({ locale: 'en-US' }, async (page) => {
    const title = page.getByRole('heading', { level: 2 });
    const before = await title.textContent();
    assertEqual(before, text('step1.title'), 'English step title');
    await page.getByRole('combobox', { name: text('language.label') }).click();
    await page.getByRole('option', { name: 'עברית' }).click();
    await waitFor(async () => (await page.evaluate(() => document.documentElement.lang)) === 'he', { what: 'lang he' });
    assertEqual(await page.evaluate(() => document.documentElement.dir), 'rtl', 'direction');
    assertEqual(await page.evaluate(() => localStorage.getItem('quorvelle-lang')), 'he', 'stored code');
    const hebrewTitle = await page.evaluate(() => document.title);
    assert(hebrewTitle.startsWith('Quorvelle - ') && hebrewTitle !== text('app.title'), `title ${hebrewTitle}`);
    assert((await title.textContent()) !== before, 'the step title is redrawn');
    // The language select itself now shows the chosen language.
    await page.getByRole('combobox').filter({ hasText: 'עברית' }).waitFor();
    // Back to English: every text returns.
    await page.getByRole('combobox').filter({ hasText: 'עברית' }).click();
    await page.getByRole('option', { name: 'English' }).click();
    await waitFor(async () => (await title.textContent()) === text('step1.title'), { what: 'English again' });
    assertEqual(
      await page.evaluate(() => [
        document.documentElement.lang,
        document.documentElement.dir,
        localStorage.getItem('quorvelle-lang'),
        document.title,
      ]),
      ['en', 'ltr', 'en', text('app.title')],
      'English state',
    );
  });
});

test('the upload client is not fetched at page load', async () => {
  await withPage({}, async (page) => {
    await page.getByRole('heading', { name: 'Quorvelle' }).waitFor();
    await page.waitForLoadState('networkidle');
    const fetched = await page.evaluate(() =>
      performance.getEntriesByType('resource').map((entry) => new URL(entry.name).pathname),
    );
    assert(
      fetched.some((name) => /^\/assets\/index-.*\.js$/.test(name)),
      `bundle among ${fetched}`,
    );
    assert(!fetched.some((name) => name.includes('stream-upload')), `requests ${fetched}`);
  });
});
