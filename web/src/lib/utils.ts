import { clsx, type ClassValue } from 'clsx';
import { extendTailwindMerge } from 'tailwind-merge';

// The theme's own utilities merge with their real kinds: the gradient is a
// background image (it does not replace a background colour) and the glow is
// a box shadow.
const twMerge = extendTailwindMerge({
  extend: {
    classGroups: {
      'bg-image': [{ bg: ['gradient-primary'] }],
      shadow: [{ shadow: ['glow'] }],
    },
  },
});

export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
