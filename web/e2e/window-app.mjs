// The test program (the shipped page in the real WebKitGTK window, with a
// trace and a folder of scripts to run in the page) started in a home of its
// own under the current display, for figures taken in the real window.
import { execFileSync, spawn } from 'node:child_process';
import {
  closeSync,
  mkdirSync,
  openSync,
  readFileSync,
  readSync,
  readdirSync,
  renameSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { buildDir, repoDir } from './fixture.mjs';

const TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The helpers the window tests' page scripts use (pause, until, button).
export const PAGE_HELPERS = readFileSync(join(repoDir, 'native/tests/shell/page_helpers.js'), 'utf8');

// The test program in a home of its own, with a trace and a script folder.
export async function startWindowApp(folder, env) {
  const home = join(folder, 'home');
  for (const dir of ['data', 'config', 'cache', 'scripts']) mkdirSync(join(home, dir), { recursive: true });
  const trace = join(home, 'trace.log');
  writeFileSync(trace, '');
  const child = spawn(join(buildDir(), 'native/tests/shell/quorvelle-test-shell'), [], {
    env: {
      ...process.env,
      ...env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(buildDir(), 'test-cache'),
      QUORVELLE_TEST_TRACE: trace,
      QUORVELLE_TEST_SCRIPTS: join(home, 'scripts'),
    },
    stdio: 'ignore',
  });
  // The trace carries every answer (frames too), so it is read on from where it was.
  const fd = openSync(trace, 'r');
  let offset = 0;
  let rest = '';
  const lines = [];
  const readTrace = () => {
    const size = statSync(trace).size;
    while (offset < size) {
      const buffer = Buffer.alloc(Math.min(size - offset, 1 << 24));
      const n = readSync(fd, buffer, 0, buffer.length, offset);
      offset += n;
      const parts = (rest + buffer.toString('utf8', 0, n)).split('\n');
      rest = parts.pop();
      for (const line of parts) if (line.startsWith('script ') || line.startsWith('loaded ')) lines.push(line);
    }
  };
  const waitLine = async (prefix, ms) => {
    const deadline = Date.now() + ms;
    for (;;) {
      readTrace();
      const line = lines.find((candidate) => candidate.startsWith(prefix));
      if (line) return line;
      if (Date.now() > deadline) throw new Error(`no trace line ${prefix}`);
      await sleep(50);
    }
  };
  let scripts = 0;
  const evaluate = async (body, ms = 30_000) => {
    scripts += 1;
    const name = String(scripts).padStart(6, '0');
    const file = join(home, 'scripts', name);
    writeFileSync(`${file}.part`, body);
    renameSync(`${file}.part`, `${file}.js`);
    const line = await waitLine(`script ${name} `, ms);
    const outcome = line.slice(`script ${name} `.length);
    if (!outcome.startsWith('ok ')) throw new Error(`script failed: ${outcome}`);
    return JSON.parse(outcome.slice(3));
  };
  await waitLine('loaded quorvelle://', 60_000);
  // The web process is the program's child of that name (cut to 15 letters).
  let webProcess = null;
  for (let i = 0; i < 100 && !webProcess; i += 1) {
    for (const entry of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        if (Number(fields[1]) === child.pid && stat.includes('(WebKitWebProces')) webProcess = Number(entry);
      } catch {
        // gone meanwhile
      }
    }
    if (!webProcess) await sleep(100);
  }
  if (!webProcess) throw new Error('no web process found');
  const cpuSeconds = () => {
    const stat = readFileSync(`/proc/${webProcess}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / TICKS;
  };
  return {
    evaluate,
    cpuSeconds,
    async close() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
      closeSync(fd);
    },
  };
}
