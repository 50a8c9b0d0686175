// Builds the page, then runs every e2e/*.e2e.mjs in Chromium against the host.
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { runAll } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
if (!process.env.QUORVELLE_SKIP_BUILD) {
  execFileSync('npx', ['vite', 'build', '--logLevel', 'warn'], { cwd: path.resolve(here, '..'), stdio: 'inherit' });
}
for (const file of readdirSync(here)
  .filter((name) => /\.e2e\.mjs$/.test(name))
  .sort()) {
  await import(pathToFileURL(path.join(here, file)).href);
}
const ok = await runAll(process.argv[2]);
process.exit(ok ? 0 : 1);
