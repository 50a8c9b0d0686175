import { launchBrowser } from './fixture.mjs';
import { onFinish } from './harness.mjs';

let browser;

// One browser for the whole run; every test opens its own context.
export async function sharedBrowser() {
  if (!browser) {
    browser = await launchBrowser();
    onFinish(() => browser.close());
  }
  return browser;
}
