// The page's English texts by translation key, read from the table the page
// is built from: the browser tests find elements by what a key says.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { transformSync } from 'esbuild';

const table = path.join(path.dirname(fileURLToPath(import.meta.url)), '../src/i18n/locales/en.ts');
const { code } = transformSync(readFileSync(table, 'utf8'), { loader: 'ts', format: 'cjs' });
const module = { exports: {} };
new Function('module', 'exports', code)(module, module.exports);
const en = module.exports.default;

export function text(key, values = {}) {
  const [group, name] = key.split('.');
  const template = en[group]?.[name];
  if (typeof template !== 'string') throw new Error(`no English text for ${key}`);
  return template.replace(/\{\{(\w+)\}\}/g, (_, value) => String(values[value]));
}

// A pattern for the page's text for a key: each placeholder matches what the
// given source pattern says, or anything.
export function textPattern(key, values = {}) {
  const [group, name] = key.split('.');
  const escaped = en[group][name].replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  return new RegExp(`^${escaped.replace(/\\\{\\\{(\w+)\\\}\\\}/g, (_, part) => values[part] ?? '.+')}$`);
}
