import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useFramePolling } from '@/features/loop/use-frame-polling';
import { usePreviewPolling } from '@/features/live-camera/use-preview-polling';
import { invoke } from '@/lib/bridge';
import { LoopPlayState } from '@/features/loop/loop-play-state';

vi.mock('@/lib/bridge', () => ({ invoke: vi.fn(), invokeForBase64Bytes: vi.fn() }));

const frame = (n: number) => ({ data: [n], timestamp: n / 30, width: 1920, height: 1080 });
const batch = (sequence: number, frames = [frame(sequence)]) => ({
  frames,
  sequence_id: sequence,
  total_frames: frames.length,
});

// Answers the queued replies in order (a function throws), then null forever;
// records the fake clock at every call.
// The preview loop, with the pictures it showed and the failures it reported.
function renderPreviewPolling() {
  const pictures: string[] = [];
  const failures: unknown[] = [];
  const { result } = renderHook(() =>
    usePreviewPolling(
      (url) => pictures.push(url),
      (error) => failures.push(error),
    ),
  );
  return { result, pictures, failures };
}

function scripted(replies: Array<unknown>) {
  const times: number[] = [];
  vi.mocked(invoke).mockImplementation(async () => {
    times.push(Date.now());
    const next = replies.shift();
    if (typeof next === 'function') return next();
    return (next ?? null) as never;
  });
  return times;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

describe('frame loop', () => {
  it('pauses 10 ms after a batch, none after the test event, 33 ms when empty and 100 ms after an error', async () => {
    const times = scripted([
      batch(0, [frame(0), frame(1)]),
      batch(999),
      batch(5, []),
      null,
      () => {
        throw 'boom';
      },
      batch(6),
    ]);
    const holder = new LoopPlayState();
    const shown: unknown[] = [];
    const { result } = renderHook(() => useFramePolling(holder, (f) => shown.push(f)));
    const start = Date.now();
    act(() => result.current.startFramePolling());
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(times.slice(0, 7).map((t) => t - start)).toEqual([0, 10, 10, 20, 53, 153, 163]);
    // Only the last frame of a batch is shown; the test event never is.
    expect(shown).toEqual([frame(1), frame(6)]);
    expect(vi.mocked(console.error).mock.calls).toEqual([['Error getting video frame batch:', 'boom']]);
    expect(vi.mocked(console.log)).toHaveBeenCalledWith('Received test event - event system is working!');
  });

  it('fetches batches once the holder is stopped but shows none of them', async () => {
    scripted([batch(0), batch(1), batch(2), batch(3)]);
    const holder = new LoopPlayState();
    const shown: unknown[] = [];
    const { result } = renderHook(() => useFramePolling(holder, (f) => shown.push(f)));
    act(() => result.current.startFramePolling());
    await act(() => vi.advanceTimersByTimeAsync(15));
    holder.stop();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(shown).toEqual([frame(0), frame(1)]);
    expect(vi.mocked(console.log).mock.calls.filter(([text]) => String(text).startsWith('Received'))).toHaveLength(4);
  });

  it('runs once however often it is started, and stops when the view goes away', async () => {
    const times = scripted([]);
    const { result, unmount } = renderHook(() => useFramePolling(new LoopPlayState(), () => {}));
    act(() => {
      result.current.startFramePolling();
      result.current.startFramePolling();
      result.current.startFramePolling();
    });
    await act(() => vi.advanceTimersByTimeAsync(330));
    // Three starts, but one loop asking every 33 ms (the two replaced loops
    // each had one fetch already under way).
    expect(times.length).toBeGreaterThanOrEqual(11);
    expect(times.length).toBeLessThanOrEqual(13);
    unmount();
    const count = times.length;
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(times.length).toBe(count);
  });
});

describe('preview loop', () => {
  it('asks about 30 times a second, silently through failures, until stopped', async () => {
    let calls = 0;
    vi.mocked(invoke).mockImplementation(async () => {
      calls += 1;
      if (calls % 2) throw 'No frame available';
      return 'AAAA' as never;
    });
    const { result, pictures, failures } = renderPreviewPolling();
    act(() => result.current.startPreviewPolling());
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(calls).toBeGreaterThanOrEqual(29);
    expect(calls).toBeLessThanOrEqual(31);
    expect(pictures[0]).toBe('data:image/jpeg;base64,AAAA');
    expect(console.error).not.toHaveBeenCalled();
    expect(failures).toEqual([]);
    act(() => result.current.stopPreviewPolling());
    const count = calls;
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(calls).toBe(count);
  });

  it('ends at any other rejection, the camera failure, and reports it once', async () => {
    const times = scripted([
      'AAAA',
      () => {
        throw 'No frame available';
      },
      () => {
        throw 'Camera stopped: /dev/video0: No such file or directory';
      },
    ]);
    const { result, failures } = renderPreviewPolling();
    act(() => result.current.startPreviewPolling());
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(failures).toEqual(['Camera stopped: /dev/video0: No such file or directory']);
    expect(times).toHaveLength(3);
  });

  it('neither shows nor reports what a stopped loop fetched', async () => {
    let answer: (value: unknown) => void = () => {};
    let fail: (error: unknown) => void = () => {};
    vi.mocked(invoke)
      .mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)))
      .mockImplementationOnce(() => new Promise((_resolve, reject) => (fail = reject)));
    const { result, pictures, failures } = renderPreviewPolling();
    act(() => result.current.startPreviewPolling());
    act(() => result.current.stopPreviewPolling());
    await act(async () => answer('AAAA'));
    act(() => result.current.startPreviewPolling());
    act(() => result.current.stopPreviewPolling());
    await act(async () => fail('Camera stopped: exit status 1'));
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(pictures).toEqual([]);
    expect(failures).toEqual([]);
  });
});
