import { describe, expect, it } from 'vitest';
import { cn } from '@/lib/utils';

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
