// Brings the host and its page up to date, then runs every e2e/*.e2e.mjs in
// Chromium against the host.
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { buildDir } from './fixture.mjs';
import { runAll } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// The host serves the page embedded in it, so the CMake build that embeds it
// builds the page too, with that build's settings (a page built here into
// dist/ would carry none of them, and the next build would embed it).
if (!process.env.QUORVELLE_SKIP_BUILD) {
  execFileSync('cmake', ['--build', buildDir(), '--target', 'quorvelle-host'], { stdio: 'inherit' });
}
for (const file of readdirSync(here)
  .filter((name) => /\.e2e\.mjs$/.test(name))
  .sort()) {
  await import(pathToFileURL(path.join(here, file)).href);
}
const ok = await runAll(process.argv[2]);
process.exit(ok ? 0 : 1);
