// The slider's right end: loop forever.
export const LOOP_FOREVER = 10;

export function loopCountFor(setting: number): number {
  return setting === LOOP_FOREVER ? 0 : setting;
}

export function loopTotal(loopCount: number): string {
  return loopCount === 0 || loopCount === LOOP_FOREVER ? '∞' : String(loopCount);
}
