// What the native side stopped because this page replaced one that had left
// it running. It comes as a global the window sets before the page's own
// scripts run; any script of the page could set the same, so it only ever
// chooses a notice, and only known words count.
const STOPPED_WORDS = ['camera', 'recording', 'loop'] as const;

export type StoppedWork = (typeof STOPPED_WORDS)[number];

export function workStoppedForThisPage(): StoppedWork[] {
  const told: unknown = (window as { quorvellePageReset?: unknown }).quorvellePageReset;
  if (!Array.isArray(told)) return [];
  return STOPPED_WORDS.filter((word) => told.includes(word));
}
