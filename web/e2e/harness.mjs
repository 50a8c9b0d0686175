// A small sequential test runner over playwright-core: the browser tests need
// no more than named cases and a summary. There is no skip: a test whose
// precondition is missing fails.
const cases = [];
const finishers = [];

export function onFinish(fn) {
  finishers.push(fn);
}

export function test(name, fn) {
  cases.push({ name, fn });
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export function assertEqual(actual, expected, message = 'values differ') {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${message}: expected ${e}, got ${a}`);
}

export async function runAll(filter) {
  let failed = 0;
  let passed = 0;
  for (const { name, fn } of cases) {
    if (filter && !name.includes(filter)) continue;
    const started = Date.now();
    try {
      await fn();
      passed += 1;
      console.log(`  ok    ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      failed += 1;
      console.log(`  FAIL  ${name}\n${String(error?.stack ?? error).replace(/^/gm, '        ')}`);
    }
  }
  for (const fn of finishers) await fn().catch((error) => console.log(`  cleanup failed: ${error}`));
  console.log(`browser tests: ${passed} passed, ${failed} failed`);
  // A filter that matches nothing has tested nothing, which is not a pass.
  if (passed + failed === 0) console.log(`no browser test matches ${JSON.stringify(filter ?? '')}`);
  return failed === 0 && passed > 0;
}
