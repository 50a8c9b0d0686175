import { readFileSync } from 'node:fs';
import path from 'node:path';
import postcss from 'postcss';
import selectorParser from 'postcss-selector-parser';
import tailwindcss from 'tailwindcss';
import { describe, expect, it } from 'vitest';
import tailwindConfig from '../tailwind.config';
import { CLASS_GROUPS_IN_USE, cn, createClassMerge } from '@/lib/utils';

describe('cn', () => {
  it.each([
    [['a', false, null, undefined, '', 'b'], 'a b'],
    [['px-2 py-1', 'px-4'], 'py-1 px-4'],
    [['text-sm text-muted-foreground', 'text-foreground'], 'text-sm text-foreground'],
    [['bg-primary', 'bg-gradient-primary'], 'bg-primary bg-gradient-primary'],
    [['shadow-sm', 'shadow-glow'], 'shadow-glow'],
    [['h-10', { 'h-9': true, hidden: false }], 'h-9'],
    [['p-2 px-4', 'p-3'], 'p-3'],
    [['hover:bg-accent bg-muted', 'hover:bg-primary'], 'bg-muted hover:bg-primary'],
  ])('cn(%j) is %j', (inputs, expected) => {
    expect(cn(...inputs)).toBe(expected);
  });
});

// Every class the page's style sheet defines, as written in the markup.
async function classesInStyleSheet(): Promise<string[]> {
  const source = path.resolve(__dirname, '../src/index.css');
  const web = path.resolve(__dirname, '..');
  const content = (tailwindConfig.content as string[]).map((glob) =>
    glob.startsWith('!') ? `!${path.resolve(web, glob.slice(1))}` : path.resolve(web, glob),
  );
  const result = await postcss([tailwindcss({ ...tailwindConfig, content })]).process(
    readFileSync(source, 'utf8'),
    { from: source },
  );
  const classes = new Set<string>();
  const collect = selectorParser((selectors) => selectors.walkClasses((node) => void classes.add(node.value)));
  result.root.walkRules((rule) => {
    collect.processSync(rule.selector);
  });
  return [...classes].sort();
}

describe('the merge limited to the kinds of utility in use', () => {
  it('merges every pair of the style sheet classes exactly as the full merge does', async () => {
    const classes = await classesInStyleSheet();
    expect(classes.length).toBeGreaterThan(100);
    expect(classes).toContain('hover:bg-accent');
    const full = createClassMerge();
    const limited = createClassMerge(CLASS_GROUPS_IN_USE);
    const differences: string[] = [];
    for (const first of classes) {
      for (const second of classes) {
        const pair = `${first} ${second}`;
        if (limited(pair) !== full(pair)) differences.push(`"${pair}": "${limited(pair)}" instead of "${full(pair)}"`);
      }
    }
    expect(differences.slice(0, 10)).toEqual([]);

    // And the list holds no kind that no class of the sheet belongs to.
    const unused = CLASS_GROUPS_IN_USE.filter((group) => {
      const only = createClassMerge([group]);
      return !classes.some((name) => only(`${name} ${name}`) === name);
    });
    expect(unused).toEqual([]);
  });
});
