import { clsx, type ClassValue } from 'clsx';
import { createTailwindMerge, getDefaultConfig, mergeConfigs, type ClassNameValue } from 'tailwind-merge';

// The kinds of utility the page's classes belong to. The merge indexes every
// kind it knows on its first call, and the full set (about 280) took 15-20 ms
// inside the page's first render; the page uses these. A test merges every
// pair of classes in the built style sheet with this set and with the full one
// and fails, naming the class, as soon as a new kind of utility is used
// without being listed here; it also fails on a listed kind no class uses.
export const CLASS_GROUPS_IN_USE = [
  'align-items',
  'animate',
  'aspect',
  'backdrop-blur',
  'bg-clip',
  'bg-color',
  'bg-image',
  'border-color',
  'border-w',
  'border-w-b',
  'bottom',
  'break',
  'cursor',
  'display',
  'duration',
  'end',
  'fill',
  'filter',
  'flex',
  'flex-direction',
  'flex-wrap',
  'font-family',
  'font-size',
  'font-weight',
  'gap',
  'gap-x',
  'gap-y',
  'grid-cols',
  'grow',
  'h',
  'inset',
  'justify-content',
  'line-clamp',
  'max-h',
  'max-w',
  'min-h',
  'min-w',
  'mt',
  'mx',
  'object-fit',
  'opacity',
  'outline-color',
  'outline-style',
  'overflow',
  'overflow-y',
  'p',
  'pe',
  'pointer-events',
  'position',
  'ps',
  'px',
  'py',
  'resize',
  'right',
  'ring-color',
  'ring-offset-color',
  'ring-offset-w',
  'ring-w',
  'rotate',
  'rounded',
  'scale',
  'scale-x',
  'select',
  'shadow',
  'shadow-color',
  'shrink',
  'size',
  'space-y',
  'start',
  'text-alignment',
  'text-color',
  'text-decoration',
  'top',
  'touch',
  'transform',
  'transition',
  'translate-x',
  'translate-y',
  'underline-offset',
  'visibility',
  'w',
  'whitespace',
  'z',
];

// The theme's own utilities must merge with their real kinds: the gradient is
// a background image (it does not replace a background colour) and the glow
// is a box shadow.
function themeMergeConfig() {
  return mergeConfigs(getDefaultConfig(), {
    extend: {
      classGroups: {
        'bg-image': [{ bg: ['gradient-primary'] }],
        shadow: [{ shadow: ['glow'] }],
      },
    },
  });
}

function onlyGroups<T>(table: Partial<Record<string, T>>, groups: ReadonlySet<string>): Record<string, T> {
  return Object.fromEntries(Object.entries(table).filter(([group]) => groups.has(group))) as Record<string, T>;
}

// A group's list of the groups it overrides, cut to the listed ones.
function onlyConflicts(table: Partial<Record<string, readonly string[]>>, groups: ReadonlySet<string>) {
  return Object.fromEntries(
    Object.entries(onlyGroups(table, groups)).map(([group, others]) => [group, others.filter((other) => groups.has(other))]),
  );
}

/** A merge that knows only the given kinds of utility (all of them without a list). */
export function createClassMerge(groups?: readonly string[]): (...classLists: ClassNameValue[]) => string {
  return createTailwindMerge(() => {
    const config = themeMergeConfig();
    if (!groups) return config;
    const kept = new Set(groups);
    return {
      ...config,
      classGroups: onlyGroups(config.classGroups, kept),
      conflictingClassGroups: onlyConflicts(config.conflictingClassGroups, kept),
      conflictingClassGroupModifiers: onlyConflicts(config.conflictingClassGroupModifiers, kept),
    };
  });
}

const merge = createClassMerge(CLASS_GROUPS_IN_USE);

export function cn(...inputs: ClassValue[]): string {
  return merge(clsx(inputs));
}
