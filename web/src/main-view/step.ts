export type Step = 'live' | 'record' | 'review' | 'loop';

export const STEP_POSITION: Record<Step, number> = { live: 1, record: 2, review: 2, loop: 3 };
