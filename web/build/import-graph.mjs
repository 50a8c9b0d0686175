// Prints the front end's import graph between its areas (the app, each
// feature, each shared folder) and fails on any edge that runs back: from a
// shared folder into a feature or the app, or from a feature into the app or
// another feature.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const src = fileURLToPath(new URL('../src', import.meta.url));
const SHARED = new Set(['components', 'hooks', 'lib', 'i18n']);

function sources(folder) {
  return readdirSync(folder).flatMap((name) => {
    const full = path.join(folder, name);
    if (statSync(full).isDirectory()) return sources(full);
    return /\.tsx?$/.test(name) && !name.endsWith('.d.ts') ? [full] : [];
  });
}

// The area a file belongs to: "app", "features/<name>" or a shared folder.
function areaOf(file) {
  const [top, next] = path.relative(src, file).split(path.sep);
  if (top === 'features') return `features/${next}`;
  return SHARED.has(top) ? top : 'app';
}

function kind(area) {
  if (area === 'app') return 'app';
  return area.startsWith('features/') ? 'feature' : 'shared';
}

function resolve(from, specifier) {
  let base;
  if (specifier.startsWith('@/')) base = path.join(src, specifier.slice(2));
  else if (specifier.startsWith('.')) base = path.resolve(path.dirname(from), specifier);
  else return null;
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, path.join(base, 'index.ts')]) {
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      // not this one
    }
  }
  throw new Error(`${path.relative(src, from)}: cannot resolve ${specifier}`);
}

const edges = new Map();
for (const file of sources(src)) {
  const { importedFiles } = ts.preProcessFile(readFileSync(file, 'utf8'), true, true);
  for (const { fileName } of importedFiles) {
    const target = resolve(file, fileName);
    if (!target) continue;
    const from = areaOf(file);
    const to = areaOf(target);
    if (from === to) continue;
    const key = `${from} -> ${to}`;
    edges.set(key, (edges.get(key) ?? 0) + 1);
  }
}

const backward = [];
for (const key of [...edges.keys()].sort()) {
  const [from, to] = key.split(' -> ');
  const wrong =
    (kind(from) === 'shared' && kind(to) !== 'shared') || (kind(from) === 'feature' && kind(to) !== 'shared');
  if (wrong) backward.push(key);
  console.log(`${wrong ? '!!' : '  '} ${key} (${edges.get(key)})`);
}
console.log(`${edges.size} edges between areas, ${backward.length} running back`);
process.exitCode = backward.length === 0 ? 0 : 1;
