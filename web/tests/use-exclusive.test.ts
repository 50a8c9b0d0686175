import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useExclusive } from '@/main-view/use-exclusive';

describe('useExclusive', () => {
  it('refuses a click while a flow runs, but runs what the page must do once that flow has ended', async () => {
    const { result } = renderHook(() => useExclusive());
    const [, run, runAfter] = result.current;
    const order: string[] = [];
    let finish: () => void = () => {};
    let first!: Promise<unknown>;
    act(() => {
      first = run('click', () =>
        new Promise<void>((resolve) => (finish = resolve)).then(() => void order.push('click')),
      );
    });
    expect(result.current[0]).toBe('click');
    let refused: unknown = 'not yet';
    let after!: Promise<unknown>;
    await act(async () => {
      refused = await run('second click', async () => order.push('second click'));
      after = runAfter('by itself', async () => {
        order.push('by itself');
        return 'ran';
      });
    });
    expect(refused).toBeUndefined();
    expect(order).toEqual([]);
    await act(async () => finish());
    await act(async () => {
      await first;
      expect(await after).toBe('ran');
    });
    expect(order).toEqual(['click', 'by itself']);
    expect(result.current[0]).toBeNull();
  });
});
