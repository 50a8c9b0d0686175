import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, type MockInstance, vi } from 'vitest';
import { MainView } from '@/main-view/main-view';
import { CAMERA_STATUS_ON, fakeNative, rejecting, STREAM_STATUS, VIDEO_INFO } from './support/native';
import { renderWithI18n, text, textPattern } from './support/i18n';

vi.mock('@/lib/bridge', () => ({ invoke: vi.fn(), invokeForBase64Bytes: vi.fn() }));

// The view captures the console while mounted, so the spies are kept here.
const consoleSpies = {} as Record<'log' | 'error' | 'warn', MockInstance>;

beforeEach(() => {
  for (const stream of ['log', 'error', 'warn'] as const) {
    consoleSpies[stream] = vi.spyOn(console, stream).mockImplementation(() => {});
  }
});

function logged(stream: 'log' | 'error', first: string) {
  return consoleSpies[stream].mock.calls.filter((call) => call[0] === first);
}

async function mount() {
  const view = renderWithI18n(<MainView />);
  await waitFor(() => expect(screen.getByRole('heading', { name: text('step1.title') })).toBeTruthy());
  return view;
}

function chooseFile(file: File | null) {
  const input = document.getElementById('video-file-input') as HTMLInputElement;
  expect(input.accept).toBe('video/*');
  Object.defineProperty(input, 'files', { value: file ? [file] : [], configurable: true });
  fireEvent.change(input);
}

const clip = (name = 'clip.mp4', type = 'video/mp4') => new File([new Uint8Array([1, 2, 3, 4])], name, { type });

async function goLive() {
  fireEvent.click(screen.getByRole('button', { name: text('step1.startCamera') }));
  await screen.findByRole('button', { name: text('step1.next') });
}

// From the live camera to a recording under way.
async function startRecording() {
  await goLive();
  fireEvent.click(screen.getByRole('button', { name: text('step1.next') }));
  fireEvent.click(await screen.findByRole('button', { name: text('step2.start') }));
}

function openAdvanced() {
  fireEvent.click(screen.getByRole('button', { name: text('advanced.toggle') }));
}

describe('start-up', () => {
  it('reads the virtual camera status, then the camera list, once, and titles the document', async () => {
    const native = fakeNative();
    await mount();
    await waitFor(() => expect(native.commands()).toEqual(['get_virtual_camera_status', 'list_video_devices']));
    expect(document.title).toBe(text('app.title'));
  });

  it.each([
    ['no camera', []],
    ['only the own camera, in any case', ['/dev/video9: QUORVELLE virtual camera (v4l2 loopback)']],
  ])('with %s offers no select and no start, but a file still loops', async (_name, entries) => {
    const native = fakeNative({ list_video_devices: () => entries });
    await mount();
    await screen.findByText(text('step1.noCamera'));
    expect(screen.queryByRole('combobox', { name: text('step1.cameraLabel') })).toBeNull();
    expect((screen.getByRole('button', { name: text('step1.startCamera') }) as HTMLButtonElement).disabled).toBe(true);
    chooseFile(clip());
    await screen.findByRole('heading', { name: text('loop.title') });
    await waitFor(() => expect(native.commands()).toContain('start_video_stream'));
    const order = native.commands();
    expect(order.indexOf('start_virtual_camera')).toBeLessThan(order.indexOf('start_video_stream'));
  });

  it('never offers the own camera and chooses the first remaining one', async () => {
    const native = fakeNative({
      list_video_devices: () => [
        '/dev/video9: Quorvelle Virtual Camera (v4l2 loopback)',
        '/dev/video2: HD Webcam: HD Webcam (uvcvideo)',
        '/dev/video4: Unknown device',
      ],
    });
    await mount();
    const select = await screen.findByRole('combobox', { name: text('step1.cameraLabel') });
    await waitFor(() => expect(select.textContent).toContain('/dev/video2: HD Webcam: HD Webcam (uvcvideo)'));
    await goLive();
    expect(native.callsOf('start_camera_preview')[0].args).toEqual({ deviceId: '/dev/video2' });
  });
});

describe('going live and recording', () => {
  it('starts the virtual camera before the preview, and a failed start does not stop the flow', async () => {
    const native = fakeNative({
      start_virtual_camera: () => {
        throw 'No v4l2loopback device found';
      },
    });
    await mount();
    await goLive();
    expect(native.flow().slice(2)).toEqual(['start_virtual_camera', 'start_camera_preview']);
    expect(native.callsOf('start_virtual_camera')[0].args).toEqual({
      config: { width: 1920, height: 1080, fps: 30, camera_name: 'Quorvelle Virtual Camera' },
    });
    expect(logged('error', 'Failed to start virtual camera:')[0][1]).toBe('No v4l2loopback device found');
    expect(screen.getByText(text('stage.badgeLive'))).toBeTruthy();
    expect(screen.getByText(text('stage.startingCamera'))).toBeTruthy();
    openAdvanced();
    expect(screen.getByRole('switch', { name: text('advanced.enable') }).getAttribute('aria-checked')).toBe('false');
    expect(screen.getByText(text('advanced.inactive'))).toBeTruthy();
  });

  it('records, reviews and loops the recording as "recording.webm"', async () => {
    const native = fakeNative();
    await mount();
    await startRecording();
    const stop = await screen.findByRole('button', { name: text('step2.stop', { time: '0:00' }) });
    expect((screen.getByRole('button', { name: text('step2.back') }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText(text('stage.badgeRec', { time: '0:00' }))).toBeTruthy();
    fireEvent.click(stop);
    await screen.findByRole('heading', { name: text('review.title') });
    expect(native.callsOf('start_camera_preview')).toHaveLength(2);
    expect(native.callsOf('get_recorded_video_base64')[0].args).toEqual({ path: '/tmp/recording_1.webm' });
    expect(screen.getByTestId('review-player').getAttribute('src')).toMatch(/^blob:/);

    fireEvent.click(screen.getByRole('button', { name: text('review.use') }));
    await screen.findByRole('heading', { name: text('loop.title') });
    const upload = native.callsOf('stream_upload_and_load_video')[0];
    expect(Object.keys(upload.args)).toEqual(['filename', 'fileData']);
    expect(upload.args.filename).toBe('recording.webm');
    expect(Array.from(upload.args.fileData as ArrayLike<number>)).toEqual(
      Array.from(new TextEncoder().encode('webm bytes')),
    );
    const order = native.commands();
    expect(order.indexOf('stop_camera_preview')).toBeLessThan(order.indexOf('stream_upload_and_load_video'));
    expect(order.indexOf('stream_upload_and_load_video')).toBeLessThan(order.indexOf('start_video_stream'));
    await screen.findByText(text('stage.badgeLoop', { current: 1, total: '∞' }));
  });

  it('stays on the record step when the preview cannot be restarted after recording', async () => {
    let previews = 0;
    const native = fakeNative({
      start_camera_preview: () => {
        previews += 1;
        if (previews > 1) throw 'Failed to start ffmpeg';
      },
    });
    await mount();
    await startRecording();
    fireEvent.click(await screen.findByRole('button', { name: textPattern('step2.stop') }));
    await screen.findByRole('button', { name: text('step2.start') });
    expect(screen.getByRole('heading', { name: text('step2.title') })).toBeTruthy();
    expect(native.commands()).not.toContain('get_recorded_video_base64');
    expect(logged('error', 'Failed to stop live recording:')).toHaveLength(1);
  });

  it('opens the review without a preview when it cannot be built, and the clip still loads', async () => {
    let reads = 0;
    fakeNative({
      get_recorded_video_base64: () => {
        reads += 1;
        if (reads === 1) throw 'No such file';
        return btoa('webm');
      },
    });
    await mount();
    await startRecording();
    fireEvent.click(await screen.findByRole('button', { name: textPattern('step2.stop') }));
    await screen.findByRole('heading', { name: text('review.title') });
    expect(screen.queryByTestId('review-player')).toBeNull();
    expect(screen.getByText(text('stage.startingCamera'))).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: text('review.use') }));
    await screen.findByRole('heading', { name: text('loop.title') });
  });
});

describe('loading a clip', () => {
  it.each([
    ['no file', null],
    ['a file that is not a video', new File(['x'], 'notes.txt', { type: 'text/plain' })],
  ])('%s changes nothing but one log line', async (_name, file) => {
    const native = fakeNative();
    await mount();
    await waitFor(() => expect(native.calls).toHaveLength(2));
    chooseFile(file);
    await act(async () => {});
    expect(native.calls).toHaveLength(2);
    expect(logged('log', 'Invalid file selected or no file selected')).toHaveLength(1);
    expect(screen.getByRole('heading', { name: text('step1.title') })).toBeTruthy();
  });

  const UNSUPPORTED = text('errors.unsupportedFormat');
  it.each([
    ['Unsupported video format', UNSUPPORTED],
    ['ffprobe: UNSUPPORTED codec in this format', UNSUPPORTED],
    // A retry cannot mend these: the native side's reason is shown, not "try again".
    ['format unsupported', text('errors.loadFailed') + 'format unsupported'],
    [
      'Failed to open video file: Invalid data found when processing input',
      text('errors.loadFailed') + 'Failed to open video file: Invalid data found when processing input',
    ],
  ])('a load failing with "%s" shows the step-1 text until the next load succeeds', async (failure, shown) => {
    let fail = true;
    fakeNative({
      stream_upload_and_load_video: (args) => {
        if (fail) throw failure;
        return { ...VIDEO_INFO, filename: args.filename };
      },
    });
    await mount();
    chooseFile(clip('clip.mpeg', 'video/mpeg'));
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
    expect(screen.getByRole('heading', { name: text('step1.title') })).toBeTruthy();
    fail = false;
    chooseFile(clip());
    await screen.findByRole('heading', { name: text('loop.title') });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('with auto-play off moves to the loop step without playing or claiming to, and plays on request', async () => {
    const native = fakeNative();
    await mount();
    openAdvanced();
    fireEvent.click(screen.getByRole('switch', { name: text('advanced.autoplay') }));
    chooseFile(clip());
    await screen.findByRole('heading', { name: text('loop.titlePaused') });
    expect(screen.queryByText(/now looping/)).toBeNull();
    await waitFor(() => expect(native.callsOf('set_video_loop_settings')).toHaveLength(1));
    expect(native.callsOf('set_video_loop_settings')[0].args).toEqual({ loopCount: 0, autoStart: false });
    expect(native.commands()).not.toContain('start_video_stream');
    expect(screen.queryByText(textPattern('stage.badgeLoop'))).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: text('loop.play') }));
    await screen.findByRole('heading', { name: text('loop.title') });
    await screen.findByText(text('stage.badgeLoop', { current: 1, total: '∞' }));
  });

  it('sends the loop settings only with a clip: 10 as forever, 1 to 9 as they are', async () => {
    const native = fakeNative();
    await mount();
    openAdvanced();
    const slider = screen.getByRole('slider', { name: text('advanced.numberOfLoops') });
    fireEvent.keyDown(slider, { key: 'ArrowLeft' });
    fireEvent.keyDown(slider, { key: 'ArrowRight' });
    await act(async () => {});
    expect(native.commands()).not.toContain('set_video_loop_settings');
    chooseFile(clip());
    await waitFor(() => expect(native.callsOf('set_video_loop_settings')).toHaveLength(1));
    expect(screen.getByTestId('loop-count-value').textContent).toBe(text('advanced.forever'));
    for (const [key, count, shown] of [
      ['ArrowLeft', 9, '9×'],
      ['Home', 1, '1×'],
      ['End', 0, 'Forever'],
    ] as const) {
      fireEvent.keyDown(slider, { key });
      await waitFor(() =>
        expect(native.callsOf('set_video_loop_settings').at(-1)?.args).toEqual({ loopCount: count, autoStart: true }),
      );
      expect(screen.getByTestId('loop-count-value').textContent).toBe(shown);
    }
  });

  it('shows the loading badge with the percentage reported, in whole numbers', async () => {
    let finish: (value: unknown) => void = () => {};
    fakeNative({
      stream_upload_and_load_video: () => new Promise((resolve) => (finish = resolve)),
    });
    await mount();
    chooseFile(clip());
    await screen.findByText(text('stage.badgeLoading', { progress: 50 }));
    await act(async () => finish(VIDEO_INFO));
    await screen.findByRole('heading', { name: text('loop.title') });
    expect(screen.queryByText(textPattern('stage.badgeLoading'))).toBeNull();
  });
  it("shows a chunked upload's fraction of a percent as a whole number", async () => {
    let release: () => void = () => {};
    const released = new Promise<void>((resolve) => (release = resolve));
    const size = 10 * 1024 * 1024 + 1;
    fakeNative({
      start_stream_upload: () => ({ upload_id: 'u1', expected_chunks: 3 }),
      upload_chunk_stream: async (args) => {
        const index = (args.request as { chunk_index: number }).chunk_index;
        if (index === 0) return { total_bytes_written: size / 3, is_complete: false, file_path: '' };
        await released;
        return { total_bytes_written: size, is_complete: true, file_path: '/tmp/.tmpabc123' };
      },
      load_video_file: () => VIDEO_INFO,
    });
    await mount();
    chooseFile(new File([new Uint8Array(size)], 'big.mp4', { type: 'video/mp4' }));
    await screen.findByText(text('stage.badgeLoading', { progress: 33 }));
    await act(async () => release());
    await screen.findByRole('heading', { name: text('loop.title') });
  });
});

describe('what the page claims follows the native side', () => {
  it('without a loopback device the loop step and the panel never say "covered", "Active" or "Ready"', async () => {
    fakeNative({
      start_virtual_camera: rejecting('No v4l2loopback device found'),
    });
    await mount();
    chooseFile(clip());
    await screen.findByRole('heading', { name: text('loop.titleUnseen') });
    await screen.findByText(text('stage.badgeLoop', { current: 1, total: '∞' }));
    expect(screen.queryByText(/You're covered|step away/)).toBeNull();
    const notice = text('errors.noLoopbackDevice');
    // The command as it is typed, in no language's words, under the sentence.
    const command = 'sudo modprobe v4l2loopback card_label="Quorvelle Virtual Camera"';
    expect(within(screen.getByRole('alert')).getByText(notice)).toBeTruthy();
    expect(within(screen.getByRole('alert')).getByText(command)).toBeTruthy();
    openAdvanced();
    const card = screen.getByTestId('virtual-camera-card');
    expect(within(card).getByText(text('advanced.inactive'))).toBeTruthy();
    expect(within(card).queryByText(/Active|Ready/)).toBeNull();
    const enable = within(card).getByRole('switch', { name: text('advanced.enable') }) as HTMLButtonElement;
    expect(enable.disabled).toBe(true);
    expect(document.getElementById(enable.getAttribute('aria-describedby') ?? '')?.textContent).toBe(notice + command);
  });

  it('without a webcam "Jump in live" is disabled and says why', async () => {
    const native = fakeNative({ list_video_devices: () => [] });
    await mount();
    chooseFile(clip());
    await screen.findByRole('heading', { name: text('loop.title') });
    const live = screen.getByRole('switch', { name: text('loop.liveOff') }) as HTMLButtonElement;
    expect(live.disabled).toBe(true);
    expect(document.getElementById(live.getAttribute('aria-describedby') ?? '')?.textContent).toBe(
      "No camera found, so you can't jump in live. Plug in a webcam and reopen Quorvelle.",
    );
    fireEvent.click(live);
    await act(async () => {});
    expect(native.commands()).not.toContain('start_camera_preview');
  });

  it.each([
    ['the camera', 'start_camera_preview', text('errors.cameraFailed')],
    ['the recording', 'start_camera_recording', text('errors.recordingFailed')],
  ])('a failed start of %s shows the native text in the card', async (_name, command, summary) => {
    const spawnFailed = 'Failed to spawn ffmpeg at ffmpeg: No such file or directory';
    fakeNative({
      [command]: rejecting(spawnFailed),
    });
    await mount();
    if (command === 'start_camera_preview') {
      fireEvent.click(screen.getByRole('button', { name: text('step1.startCamera') }));
    } else {
      await startRecording();
    }
    const alert = await screen.findByRole('alert');
    expect(within(alert).getByText(summary)).toBeTruthy();
    expect(within(alert).getByText(spawnFailed)).toBeTruthy();
  });

  it('a failed start of the loop shows the native text in the loop card', async () => {
    fakeNative({
      start_video_stream: rejecting('No video file loaded'),
    });
    await mount();
    chooseFile(clip());
    const alert = await screen.findByRole('alert');
    expect(within(alert).getByText(text('errors.loopFailed'))).toBeTruthy();
    expect(within(alert).getByText('No video file loaded')).toBeTruthy();
    expect(screen.getByRole('heading', { name: text('loop.titlePaused') })).toBeTruthy();
  });
});

describe('busy flows', () => {
  async function reviewing(native = fakeNative()) {
    await mount();
    await startRecording();
    fireEvent.click(await screen.findByRole('button', { name: textPattern('step2.stop') }));
    await screen.findByRole('heading', { name: text('review.title') });
    return native;
  }

  it('a double click on "Use this clip" uploads the clip once and starts the stream once', async () => {
    let finish: (value: unknown) => void = () => {};
    const native = await reviewing(
      fakeNative({ stream_upload_and_load_video: () => new Promise((resolve) => (finish = resolve)) }),
    );
    const use = screen.getByRole('button', { name: text('review.use') }) as HTMLButtonElement;
    fireEvent.click(use);
    fireEvent.click(use);
    await waitFor(() => expect(native.callsOf('stream_upload_and_load_video')).toHaveLength(1));
    expect(use.disabled).toBe(true);
    expect((screen.getByRole('button', { name: text('review.retake') }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(use);
    await act(async () => finish(VIDEO_INFO));
    await screen.findByText(text('stage.badgeLoop', { current: 1, total: '∞' }));
    expect(native.callsOf('stream_upload_and_load_video')).toHaveLength(1);
    expect(native.callsOf('get_recorded_video_base64')).toHaveLength(2);
    expect(native.callsOf('start_video_stream')).toHaveLength(1);
  });

  // A double click's second click lands on what its first put under the
  // pointer; it must do nothing there, while a click of its own still works.
  it.each([
    ['"Next: Record" onto "← Back"', 'live', 'step1.next', 'step2.back', 'step2.title', 'step1.title'],
    ['"← Back" onto "Next: Record"', 'record', 'step2.back', 'step1.next', 'step1.title', 'step2.title'],
    ['"Retake" onto "Start recording"', 'review', 'review.retake', 'step2.start', 'step2.title', 'step2.title'],
  ] as const)('a double click on %s does one thing', async (_name, from, first, second, landed, after) => {
    const native = fakeNative();
    if (from === 'review') await reviewing(native);
    else {
      await mount();
      await goLive();
      if (from === 'record') fireEvent.click(screen.getByRole('button', { name: text('step1.next') }));
    }
    const recordings = native.callsOf('start_camera_recording').length;
    fireEvent.click(screen.getByRole('button', { name: text(first) }), { detail: 1 });
    fireEvent.click(screen.getByRole('button', { name: text(second) }), { detail: 2 });
    expect(screen.getByRole('heading', { name: text(landed) })).toBeTruthy();
    expect(native.callsOf('start_camera_recording')).toHaveLength(recordings);
    fireEvent.click(screen.getByRole('button', { name: text(second) }), { detail: 1 });
    await screen.findByRole('heading', { name: text(after) });
    if (second === 'step2.start') {
      await screen.findByRole('button', { name: textPattern('step2.stop') });
      expect(native.callsOf('start_camera_recording')).toHaveLength(recordings + 1);
    }
  });

  it('"Stop recording" is disabled and its clock stands still until the recording is saved', async () => {
    let saved: (path: unknown) => void = () => {};
    const native = fakeNative({ stop_camera_recording: () => new Promise((resolve) => (saved = resolve)) });
    await mount();
    await startRecording();
    // Whatever second a busy machine reaches first: the clock has run.
    const stop = (await screen.findByRole(
      'button',
      { name: textPattern('step2.stop', { time: '\\d+:(0[1-9]|[1-5]\\d)' }) },
      { timeout: 10_000 },
    )) as HTMLButtonElement;
    fireEvent.click(stop);
    await waitFor(() => expect(stop.disabled).toBe(true));
    const time = /\d+:\d\d/.exec(stop.textContent ?? '')![0];
    fireEvent.click(stop);
    // A one-second timer started after the clock's has fired, so the clock's
    // own tick has come round too.
    let ticked = false;
    const tick = setTimeout(() => (ticked = true), 1000);
    await waitFor(() => expect(ticked).toBe(true), { timeout: 10_000 });
    clearTimeout(tick);
    expect(screen.getByRole('button', { name: text('step2.stop', { time }) })).toBe(stop);
    expect(screen.getByText(text('stage.badgeRec', { time }))).toBeTruthy();
    expect(native.callsOf('stop_camera_recording')).toHaveLength(1);
    await act(async () => saved('/tmp/recording_1.webm'));
    await screen.findByRole('heading', { name: text('review.title') });
  });

  it('the start and file buttons wait while a clip is being loaded', async () => {
    let finish: (value: unknown) => void = () => {};
    fakeNative({ stream_upload_and_load_video: () => new Promise((resolve) => (finish = resolve)) });
    await mount();
    chooseFile(clip());
    await screen.findByText(text('stage.badgeLoading', { progress: 50 }));
    expect((screen.getByRole('button', { name: text('step1.startCamera') }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: text('step1.loopExisting') }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish(VIDEO_INFO));
    await screen.findByRole('heading', { name: text('loop.title') });
  });
});

describe('the loop step', () => {
  async function looping(native = fakeNative()) {
    await mount();
    chooseFile(clip());
    await screen.findByRole('heading', { name: text('loop.title') });
    await screen.findByText(text('stage.badgeLoop', { current: 1, total: '∞' }));
    return native;
  }

  it('"Jump in live" stops the loop for the camera, and back restarts it', async () => {
    const native = await looping();
    const live = screen.getByRole('switch', { name: text('loop.liveOff') });
    fireEvent.click(live);
    await screen.findByRole('switch', { name: text('loop.liveOn') });
    const order = native.commands();
    expect(order.lastIndexOf('stop_video_stream')).toBeLessThan(order.lastIndexOf('start_camera_preview'));
    expect(screen.queryByText(text('stage.badgeLoop', { current: 1, total: '∞' }))).toBeNull();
    fireEvent.click(screen.getByRole('switch', { name: text('loop.liveOn') }));
    await screen.findByRole('switch', { name: text('loop.liveOff') });
    await waitFor(() => expect(native.callsOf('start_video_stream')).toHaveLength(2));
    expect(native.commands().lastIndexOf('stop_camera_preview')).toBeLessThan(
      native.commands().lastIndexOf('start_video_stream'),
    );
  });

  it('"Stop" goes back to step 1 with the clip still loaded and polled', async () => {
    const native = await looping();
    fireEvent.click(screen.getByRole('button', { name: text('loop.stop') }));
    await screen.findByRole('heading', { name: text('step1.title') });
    expect(native.commands()).toContain('stop_virtual_camera');
    const polls = native.callsOf('get_video_stream_status').length;
    await waitFor(() => expect(native.callsOf('get_video_stream_status').length).toBeGreaterThan(polls + 1));
    openAdvanced();
    expect(within(screen.getByTestId('video-info-card')).getByText('clip.mp4')).toBeTruthy();
    expect(within(screen.getByTestId('video-info-card')).getByText('1:15')).toBeTruthy();
  });

  it('shows no looping frame after "Stop", though batches still queued keep coming', async () => {
    let sequence = 0;
    // The queue keeps giving batches well after the stop, as a full one would.
    const native = await looping(
      fakeNative({
        get_video_frame_batch: () => ({
          frames: [{ data: [0xff, 0xd8, sequence, 0xff, 0xd9], timestamp: sequence / 30, width: 1920, height: 1080 }],
          sequence_id: sequence++,
          total_frames: 1,
        }),
      }),
    );
    await screen.findByRole('img', { name: text('stage.altLoop') });
    fireEvent.click(screen.getByRole('button', { name: text('loop.stop') }));
    await screen.findByRole('heading', { name: text('step1.title') });
    const fetched = native.callsOf('get_video_frame_batch').length;
    await waitFor(() => expect(native.callsOf('get_video_frame_batch').length).toBeGreaterThan(fetched + 3));
    expect(screen.queryByRole('img', { name: text('stage.altLoop') })).toBeNull();
    expect(screen.getByText(text('stage.previewPlaceholder'))).toBeTruthy();
  });

  it.each([
    ['used up its count', 3, text('loop.titleEnded')],
    ['was cut short', 2, text('loop.titleStopped')],
  ])('drops the loop badge and says so when the native side says a counted loop %s', async (_name, passes, title) => {
    let playing = true;
    fakeNative({
      get_video_stream_status: () =>
        playing
          ? { ...STREAM_STATUS, is_playing: true, loop_count: 3, current_loop: 2 }
          : { ...STREAM_STATUS, is_playing: false, loop_count: 3, current_loop: passes },
    });
    await mount();
    chooseFile(clip());
    await screen.findByText(text('stage.badgeLoop', { current: 3, total: '3' }));
    playing = false;
    await waitFor(() => expect(screen.queryByText(textPattern('stage.badgeLoop'))).toBeNull());
    expect(screen.getByRole('heading', { name: title })).toBeTruthy();
    expect(screen.queryByRole('heading', { name: text('loop.title') })).toBeNull();
    expect(screen.getByRole('button', { name: text('loop.play') })).toBeTruthy();
  });

  it('says apps cannot see the clip once the virtual camera has stopped by itself', async () => {
    let cameraActive = true;
    fakeNative({ get_virtual_camera_status: () => ({ ...CAMERA_STATUS_ON, is_active: cameraActive }) });
    await looping();
    cameraActive = false;
    await screen.findByRole('heading', { name: text('loop.titleUnseen') });
    openAdvanced();
    expect(screen.getByText(text('advanced.inactive'))).toBeTruthy();
    expect(screen.getByText(text('advanced.statusLine', { status: text('advanced.statusDisabled') }))).toBeTruthy();
  });
});

describe('the advanced panel', () => {
  it('shows 85 % quality before any figures arrive and asks for figures only while switched on', async () => {
    const native = fakeNative();
    await mount();
    chooseFile(clip());
    await screen.findByText(text('stage.badgeLoop', { current: 1, total: '∞' }));
    await waitFor(() => expect(native.callsOf('get_video_stream_status').length).toBeGreaterThan(2));
    expect(native.commands()).not.toContain('get_performance_metrics');
    openAdvanced();
    fireEvent.click(screen.getByRole('switch', { name: text('advanced.perfMetrics') }));
    const figures = screen.getByTestId('performance-figures');
    expect(within(figures).getByText('85%')).toBeTruthy();
    await within(figures).findByText('80%');
    expect(within(figures).getByText('1.23ms')).toBeTruthy();
    expect(within(figures).getByText('29.5/30')).toBeTruthy();
    expect(within(figures).getByText(text('advanced.playing'))).toBeTruthy();
  });

  it('switches the virtual camera and shows its status lines while active', async () => {
    const native = fakeNative();
    await mount();
    openAdvanced();
    expect(screen.getByText(text('advanced.statusLine', { status: text('advanced.statusDisabled') }))).toBeTruthy();
    fireEvent.click(screen.getByRole('switch', { name: text('advanced.enable') }));
    await screen.findByText(text('advanced.statusLine', { status: text('advanced.statusReady') }));
    expect(screen.getByText(text('advanced.resolutionLine', { value: '1920x1080' }))).toBeTruthy();
    expect(screen.getByText(text('advanced.framesLine', { value: 42 }))).toBeTruthy();
    fireEvent.click(screen.getByRole('switch', { name: text('advanced.enable') }));
    await screen.findByText(text('advanced.statusLine', { status: text('advanced.statusDisabled') }));
    expect(native.flow().slice(2)).toEqual(['start_virtual_camera', 'stop_virtual_camera']);
  });
});

describe('the status poll', () => {
  it('ticks every 100 ms without waiting for earlier replies', async () => {
    const native = fakeNative({ get_video_stream_status: () => new Promise(() => {}) });
    await mount();
    chooseFile(clip());
    // No status comes, so no badge either: the run's start is the mark.
    await waitFor(() => expect(native.callsOf('start_video_stream')).toHaveLength(1));
    const first = native.callsOf('get_video_stream_status').length;
    await waitFor(() => expect(native.callsOf('get_video_stream_status').length - first).toBeGreaterThanOrEqual(3), {
      timeout: 5_000,
    });
  });

  it('does not let a reply asked for before a start end the new run', async () => {
    const held: Array<(status: unknown) => void> = [];
    let playing = false;
    const native = fakeNative({
      get_video_stream_status: () =>
        playing ? { ...STREAM_STATUS, is_playing: true } : new Promise((resolve) => held.push(resolve)),
      // Only polls asked for before the start are held; every later one sees the run.
      start_video_stream: () => {
        playing = true;
        return null;
      },
    });
    await mount();
    openAdvanced();
    fireEvent.click(screen.getByRole('switch', { name: text('advanced.autoplay') }));
    chooseFile(clip());
    await screen.findByRole('heading', { name: text('loop.titlePaused') });
    await waitFor(() => expect(held.length).toBeGreaterThan(0));
    fireEvent.click(screen.getByRole('switch', { name: text('loop.liveOff') }));
    await screen.findByRole('switch', { name: text('loop.liveOn') });
    fireEvent.click(screen.getByRole('switch', { name: text('loop.liveOn') }));
    await screen.findByText(text('stage.badgeLoop', { current: 1, total: '∞' }));
    await act(async () => held.forEach((resolve) => resolve({ ...STREAM_STATUS, is_playing: false })));
    // Two polls after the old replies are in, the run they were asked for is long gone.
    const polled = native.callsOf('get_video_stream_status').length;
    await waitFor(() => expect(native.callsOf('get_video_stream_status').length).toBeGreaterThanOrEqual(polled + 2), {
      timeout: 5_000,
    });
    expect(screen.getByText(text('stage.badgeLoop', { current: 1, total: '∞' }))).toBeTruthy();
  });
});

// The texts of the page, looked up by key, so these tests hold in any language.
const t = (key: string, options?: Record<string, unknown>) =>
  (i18n().t as (key: string, options?: object) => string)(key, options);
let currentI18n: ReturnType<typeof renderWithI18n>['i18n'] | null = null;
const i18n = () => currentI18n!;
async function mountTranslated() {
  currentI18n = (await mount()).i18n;
}
const alertTexts = () => screen.getAllByRole('alert').map((alert) => alert.textContent);
// A camera that answers "No frame available" until told what else to answer.
function cameraAnswering() {
  const camera = { answer: rejecting('No frame available') as () => unknown };
  return { camera, handler: () => camera.answer() };
}
const picture = () => 'AAAA';

describe('every start runs with the settings shown', () => {
  it.each([
    ['a chosen file', async () => chooseFile(clip())],
    [
      '"Use this clip" with the camera on',
      async () => {
        await startRecording();
        fireEvent.click(await screen.findByRole('button', { name: t('step2.stop', { time: '0:00' }) }));
        fireEvent.click(await screen.findByRole('button', { name: t('review.use') }));
      },
    ],
  ])('%s: the settings are sent and answered before the stream starts', async (_name, load) => {
    let answerSettings: () => void = () => {};
    const native = fakeNative({
      set_video_loop_settings: () => new Promise<null>((resolve) => (answerSettings = () => resolve(null))),
    });
    await mountTranslated();
    openAdvanced();
    const slider = screen.getByRole('slider', { name: t('advanced.numberOfLoops') });
    fireEvent.keyDown(slider, { key: 'ArrowLeft' });
    fireEvent.keyDown(slider, { key: 'End' });
    await load();
    await waitFor(() => expect(native.callsOf('set_video_loop_settings').length).toBeGreaterThan(0));
    // Held settings hold the start back.
    await act(async () => {});
    expect(native.commands()).not.toContain('start_video_stream');
    await act(async () => answerSettings());
    await waitFor(() => expect(native.commands()).toContain('start_video_stream'));
    // The virtual camera's status is polled beside the flow.
    const order = native.flow().filter((command) => command !== 'get_virtual_camera_status');
    const start = order.indexOf('start_video_stream');
    expect(order[start - 1]).toBe('set_video_loop_settings');
    expect(native.callsOf('set_video_loop_settings').at(-1)?.args).toEqual({ loopCount: 0, autoStart: true });
    await screen.findByText(t('stage.badgeLoop', { current: 1, total: '∞' }));
  });

  it('a start after the slider moved sends the new count first, also on the way back from live', async () => {
    const native = fakeNative();
    await mountTranslated();
    chooseFile(clip());
    await screen.findByText(t('stage.badgeLoop', { current: 1, total: '∞' }));
    openAdvanced();
    fireEvent.keyDown(screen.getByRole('slider', { name: t('advanced.numberOfLoops') }), { key: 'Home' });
    fireEvent.click(screen.getByRole('switch', { name: t('loop.liveOff') }));
    fireEvent.click(await screen.findByRole('switch', { name: t('loop.liveOn') }));
    await waitFor(() => expect(native.callsOf('start_video_stream')).toHaveLength(2));
    const order = native.flow();
    expect(order[order.lastIndexOf('start_video_stream') - 1]).toBe('set_video_loop_settings');
    expect(native.callsOf('set_video_loop_settings').at(-1)?.args).toEqual({ loopCount: 1, autoStart: true });
  });

  it('a start whose settings are refused does not run, and says why', async () => {
    const native = fakeNative({ set_video_loop_settings: rejecting('invalid argument "loopCount"') });
    await mountTranslated();
    chooseFile(clip());
    const alert = await screen.findByRole('alert');
    expect(within(alert).getByText(t('errors.loopFailed'))).toBeTruthy();
    expect(within(alert).getByText('invalid argument "loopCount"')).toBeTruthy();
    expect(native.commands()).not.toContain('start_video_stream');
  });
});

describe('a camera that fails is not shown as live', () => {
  const CAUSES = [
    ['the device cannot be opened', 'Camera stopped: /dev/video0: No such file or directory'],
    ['no picture comes', 'Camera stopped: no picture within 10 seconds'],
    ['the capture child exits', 'Camera stopped: exit status 1'],
  ];

  it.each(CAUSES)('at step 1, when %s: no LIVE, no Next, the reason in the card', async (_name, reason) => {
    const { camera, handler } = cameraAnswering();
    const native = fakeNative({ get_camera_preview_frame: handler });
    await mountTranslated();
    fireEvent.click(screen.getByRole('button', { name: t('step1.startCamera') }));
    await screen.findByText(t('stage.startingCamera'));
    camera.answer = rejecting(reason);
    await waitFor(() => expect(screen.queryByText(t('stage.startingCamera'))).toBeNull());
    expect(screen.queryByText(t('stage.badgeLive'))).toBeNull();
    expect(screen.queryByRole('button', { name: t('step1.next') })).toBeNull();
    expect(screen.getByRole('button', { name: t('step1.startCamera') })).toBeTruthy();
    expect(alertTexts()).toEqual([t('errors.cameraFailed') + reason]);
    // The failed session is released.
    await waitFor(() => expect(native.commands()).toContain('stop_camera_preview'));
  });

  it('a new start waits until the failed session is released, so the release cannot end the new one', async () => {
    const { camera, handler } = cameraAnswering();
    let released: () => void = () => {};
    const native = fakeNative({
      get_camera_preview_frame: handler,
      stop_camera_preview: () => new Promise<null>((resolve) => (released = () => resolve(null))),
    });
    await mountTranslated();
    fireEvent.click(screen.getByRole('button', { name: t('step1.startCamera') }));
    await screen.findByText(t('stage.startingCamera'));
    camera.answer = rejecting('Camera stopped: exit status 1');
    await waitFor(() => expect(native.commands()).toContain('stop_camera_preview'));
    camera.answer = picture;
    fireEvent.click(screen.getByRole('button', { name: t('step1.startCamera') }));
    await act(async () => {});
    expect(native.callsOf('start_camera_preview')).toHaveLength(1);
    await act(async () => released());
    await screen.findByRole('img', { name: t('stage.altLive') });
    const order = native.flow();
    expect(order.lastIndexOf('stop_camera_preview')).toBeLessThan(order.lastIndexOf('start_camera_preview'));
  });

  it('during a recording: REC and its clock go, and what was recorded opens in the review with the reason', async () => {
    const { camera, handler } = cameraAnswering();
    camera.answer = picture;
    const native = fakeNative({ get_camera_preview_frame: handler });
    await mountTranslated();
    await startRecording();
    await screen.findByText(t('stage.badgeRec', { time: '0:00' }));
    camera.answer = rejecting('Camera stopped: /dev/video0: No such device');
    await waitFor(() => expect(screen.queryByText(textPattern('stage.badgeRec'))).toBeNull());
    expect(screen.queryByText(t('stage.badgeLive'))).toBeNull();
    expect(screen.queryByRole('button', { name: textPattern('step2.stop') })).toBeNull();
    await screen.findByRole('heading', { name: t('review.title') });
    // Stopped as a recording, so the file is kept; not dropped with the preview.
    expect(native.commands()).toContain('stop_camera_recording');
    expect(native.commands()).not.toContain('stop_camera_preview');
    expect(native.callsOf('get_recorded_video_base64')[0].args).toEqual({ path: '/tmp/recording_1.webm' });
    expect(alertTexts()).toEqual([t('errors.recordingCutShort') + 'Camera stopped: /dev/video0: No such device']);
    expect(screen.getByRole('button', { name: t('review.retake') })).toBeTruthy();
  });

  it('during a recording that holds no picture: the record step says the recording failed', async () => {
    const { camera, handler } = cameraAnswering();
    camera.answer = picture;
    fakeNative({
      get_camera_preview_frame: handler,
      stop_camera_recording: rejecting('Recording failed: no picture in /tmp/recording_1.webm'),
    });
    await mountTranslated();
    await startRecording();
    await screen.findByText(t('stage.badgeRec', { time: '0:00' }));
    camera.answer = rejecting('Camera stopped: /dev/video0: No such device');
    await waitFor(() =>
      expect(alertTexts()).toEqual([
        t('errors.recordingFailed') + 'Recording failed: no picture in /tmp/recording_1.webm',
      ]),
    );
    expect(screen.getByRole('heading', { name: t('step2.title') })).toBeTruthy();
    expect(screen.queryByText(textPattern('stage.badgeRec'))).toBeNull();
  });

  it('a stop that finds the recording cut short opens the review with why', async () => {
    let stopped = false;
    const native = fakeNative({
      stop_camera_recording: () => {
        stopped = true;
        return '/tmp/recording_1.webm';
      },
      get_camera_preview_frame: () => {
        throw stopped ? "Camera stopped: the recording's file was left unfinished" : 'No frame available';
      },
      start_camera_preview: () => {
        stopped = false;
        return null;
      },
    });
    await mountTranslated();
    await startRecording();
    fireEvent.click(await screen.findByRole('button', { name: textPattern('step2.stop') }));
    await screen.findByRole('heading', { name: t('review.title') });
    expect(alertTexts()).toEqual([
      t('errors.recordingCutShort') + "Camera stopped: the recording's file was left unfinished",
    ]);
    const order = native.flow();
    expect(order.indexOf('stop_camera_recording')).toBeLessThan(order.lastIndexOf('start_camera_preview'));
  });

  it('a review whose player cannot play the clip says so and offers only Retake', async () => {
    fakeNative();
    await mountTranslated();
    await startRecording();
    fireEvent.click(await screen.findByRole('button', { name: textPattern('step2.stop') }));
    await screen.findByRole('heading', { name: t('review.title') });
    expect(screen.queryAllByRole('alert')).toEqual([]);
    fireEvent.error(screen.getByTestId('review-player'));
    expect(alertTexts()).toEqual([t('errors.reviewUnplayable')]);
    expect((screen.getByRole('button', { name: t('review.use') }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: t('review.retake') }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('a recording that yields no file keeps the record step with its text, and the camera comes back', async () => {
    const { camera, handler } = cameraAnswering();
    camera.answer = picture;
    const native = fakeNative({
      get_camera_preview_frame: handler,
      stop_camera_recording: rejecting('Recording failed: the file is empty'),
    });
    await mountTranslated();
    await startRecording();
    fireEvent.click(await screen.findByRole('button', { name: textPattern('step2.stop') }));
    await screen.findByRole('alert');
    expect(alertTexts()).toEqual([t('errors.recordingFailed') + 'Recording failed: the file is empty']);
    expect(screen.getByRole('heading', { name: t('step2.title') })).toBeTruthy();
    expect(screen.queryByRole('heading', { name: t('review.title') })).toBeNull();
    expect(native.commands()).not.toContain('get_recorded_video_base64');
    expect(screen.queryByText(textPattern('stage.badgeRec'))).toBeNull();
    await waitFor(() => expect(native.callsOf('start_camera_preview')).toHaveLength(2));
    expect(screen.getByRole('img', { name: t('stage.altLive') })).toBeTruthy();
    expect(screen.getByRole('button', { name: t('step2.start') })).toBeTruthy();
  });

  it('"Jump in live" whose camera fails goes back to the loop with the settings shown, and says why', async () => {
    const { camera, handler } = cameraAnswering();
    const native = fakeNative({ get_camera_preview_frame: handler, get_virtual_camera_status: () => CAMERA_STATUS_ON });
    await mountTranslated();
    chooseFile(clip());
    await screen.findByText(t('stage.badgeLoop', { current: 1, total: '∞' }));
    fireEvent.click(screen.getByRole('switch', { name: t('loop.liveOff') }));
    await screen.findByRole('switch', { name: t('loop.liveOn') });
    // Until a picture comes the card does not claim the real camera is seen.
    expect(screen.queryByRole('heading', { name: t('loop.titleLive') })).toBeNull();
    camera.answer = rejecting('Camera stopped: /dev/video0: No such file or directory');
    await screen.findByRole('switch', { name: t('loop.liveOff') });
    await waitFor(() => expect(native.callsOf('start_video_stream')).toHaveLength(2));
    const order = native.flow();
    expect(order[order.lastIndexOf('start_video_stream') - 1]).toBe('set_video_loop_settings');
    await screen.findByText(t('stage.badgeLoop', { current: 1, total: '∞' }));
    expect(screen.getByRole('heading', { name: t('loop.title') })).toBeTruthy();
    expect(alertTexts()).toEqual([t('errors.liveFailed') + 'Camera stopped: /dev/video0: No such file or directory']);
    expect(screen.queryByText(t('stage.badgeLive'))).toBeNull();
  });

  it('"Record a new loop" whose camera cannot start plays the loop again and stays on the loop step', async () => {
    const native = fakeNative({
      start_camera_preview: rejecting('Failed to spawn ffmpeg at ffmpeg: No such file or directory'),
      get_virtual_camera_status: () => CAMERA_STATUS_ON,
    });
    await mountTranslated();
    chooseFile(clip());
    await screen.findByText(t('stage.badgeLoop', { current: 1, total: '∞' }));
    fireEvent.click(screen.getByRole('button', { name: t('loop.recordNew') }));
    await waitFor(() => expect(native.callsOf('start_video_stream')).toHaveLength(2));
    const order = native.flow();
    expect(order[order.lastIndexOf('start_video_stream') - 1]).toBe('set_video_loop_settings');
    await screen.findByText(t('stage.badgeLoop', { current: 1, total: '∞' }));
    expect(screen.getByRole('heading', { name: t('loop.title') })).toBeTruthy();
    expect(screen.queryByRole('button', { name: t('step2.start') })).toBeNull();
  });

  it('without a webcam "Record a new loop" is disabled like "Jump in live", with the same reason', async () => {
    const native = fakeNative({ list_video_devices: () => [] });
    await mountTranslated();
    chooseFile(clip());
    await screen.findByRole('heading', { name: t('loop.title') });
    const live = screen.getByRole('switch', { name: t('loop.liveOff') });
    const recordNew = screen.getByRole('button', { name: t('loop.recordNew') }) as HTMLButtonElement;
    expect(recordNew.disabled).toBe(true);
    expect(recordNew.getAttribute('aria-describedby')).toBe(live.getAttribute('aria-describedby'));
    expect(document.getElementById(recordNew.getAttribute('aria-describedby') ?? '')?.textContent).toBe(
      t('loop.liveNoCameraDesc'),
    );
    fireEvent.click(recordNew);
    await act(async () => {});
    expect(native.commands()).not.toContain('stop_video_stream');
    expect(await screen.findByText(t('stage.badgeLoop', { current: 1, total: '∞' }))).toBeTruthy();
  });
});

describe('what the stream status says reaches the page', () => {
  it('a loop the native side ended with a reason is shown ended, with the reason, and logged', async () => {
    let status: Record<string, unknown> = { ...STREAM_STATUS, current_loop: 70 };
    fakeNative({ get_video_stream_status: () => status });
    await mountTranslated();
    chooseFile(clip());
    await screen.findByText(t('stage.badgeLoop', { current: 71, total: '∞' }));
    const reason = 'The clip gave no pictures: /tmp/x.mp4: No such file or directory';
    status = { ...STREAM_STATUS, is_playing: false, current_loop: 71, end_reason: reason };
    await screen.findByRole('heading', { name: t('loop.titleFailed') });
    expect(screen.queryByText(textPattern('stage.badgeLoop'))).toBeNull();
    expect(screen.queryByRole('heading', { name: t('loop.title') })).toBeNull();
    expect(screen.getByText(t('loop.failed'))).toBeTruthy();
    expect(screen.getByText(reason)).toBeTruthy();
    expect(screen.getByRole('button', { name: t('loop.play') })).toBeTruthy();
    expect(logged('error', 'Loop playback ended:')).toEqual([['Loop playback ended:', reason]]);
  });

  it('a loop that ended is shown ended also while the figures cannot be read', async () => {
    let status: Record<string, unknown> = { ...STREAM_STATUS };
    fakeNative({
      get_video_stream_status: () => status,
      get_performance_metrics: rejecting('figures unavailable'),
    });
    await mountTranslated();
    chooseFile(clip());
    await screen.findByText(t('stage.badgeLoop', { current: 1, total: '∞' }));
    openAdvanced();
    fireEvent.click(screen.getByRole('switch', { name: t('advanced.perfMetrics') }));
    const reason = 'The clip gave no pictures: /tmp/x.mp4: No such file or directory';
    status = { ...STREAM_STATUS, is_playing: false, current_loop: 1, end_reason: reason };
    await screen.findByRole('heading', { name: t('loop.titleFailed') });
    expect(screen.queryByText(textPattern('stage.badgeLoop'))).toBeNull();
  });

  it('"Frames Dropped" is the stream\'s own count', async () => {
    fakeNative({ get_video_stream_status: () => ({ ...STREAM_STATUS, frames_dropped: 386 }) });
    await mountTranslated();
    chooseFile(clip());
    await screen.findByText(t('stage.badgeLoop', { current: 1, total: '∞' }));
    openAdvanced();
    fireEvent.click(screen.getByRole('switch', { name: t('advanced.perfMetrics') }));
    const figures = screen.getByTestId('performance-figures');
    const label = within(figures).getByText(t('advanced.framesDropped'));
    await waitFor(() => expect(label.nextElementSibling?.textContent).toBe('386'));
  });
});

describe('a restart of the loop shows nothing of the run before', () => {
  // Each status reply comes 150 ms after it was asked for, carrying the run
  // of that moment, so replies asked for before a restart land after it.
  function slowRuns() {
    let run = { is_playing: true, current_loop: 0 };
    const badges: (string | null)[] = [];
    const sample = { on: false };
    const native = fakeNative({
      get_video_stream_status: () => {
        if (sample.on) badges.push(screen.queryByText(textPattern('stage.badgeLoop'))?.textContent ?? null);
        const reply = { ...STREAM_STATUS, ...run };
        return new Promise((resolve) => setTimeout(() => resolve(reply), 150));
      },
      start_video_stream: () => {
        run = { is_playing: true, current_loop: 0 };
        return null;
      },
      stop_video_stream: () => {
        run = { is_playing: false, current_loop: 0 };
        // From the stop on, the last run is over: its count must not show.
        sample.on = true;
        return null;
      },
    });
    return { native, badges, thirdPass: () => (run = { is_playing: true, current_loop: 2 }) };
  }

  it.each([
    [
      'coming back from live',
      async () => {
        fireEvent.click(screen.getByRole('switch', { name: text('loop.liveOff') }));
        fireEvent.click(await screen.findByRole('switch', { name: text('loop.liveOn') }));
      },
    ],
    ['choosing another file', async () => chooseFile(clip('other.mp4'))],
  ])('the badge at every status tick, %s, is never the last run count', async (_name, restart) => {
    const { native, badges, thirdPass } = slowRuns();
    await mount();
    chooseFile(clip());
    await screen.findByText(text('stage.badgeLoop', { current: 1, total: '∞' }));
    thirdPass();
    await screen.findByText(text('stage.badgeLoop', { current: 3, total: '∞' }));
    const starts = native.callsOf('start_video_stream').length;
    await restart();
    await waitFor(() => expect(native.callsOf('start_video_stream')).toHaveLength(starts + 1));
    await screen.findByText(text('stage.badgeLoop', { current: 1, total: '∞' }));
    const ticks = badges.length;
    await waitFor(() => expect(badges.length).toBeGreaterThan(ticks + 3));
    expect(badges).not.toContain(text('stage.badgeLoop', { current: 3, total: '∞' }));
    expect(badges).toContain(text('stage.badgeLoop', { current: 1, total: '∞' }));
    // The run before is stopped before the new one is asked for.
    const order = native.flow();
    expect(order.lastIndexOf('stop_video_stream')).toBeLessThan(order.lastIndexOf('start_video_stream'));
  });

  it('"Stop" shows no "Ready to loop" and no enabled "Play the loop" while it runs', async () => {
    let releaseStop = () => {};
    fakeNative({
      stop_virtual_camera: () =>
        new Promise((resolve) => {
          releaseStop = () => resolve({ ...CAMERA_STATUS_ON, is_active: false });
        }),
    });
    await mount();
    chooseFile(clip());
    await screen.findByRole('heading', { name: text('loop.title') });
    fireEvent.click(screen.getByRole('button', { name: text('loop.stop') }));
    await screen.findByRole('heading', { name: text('loop.titleStopping') });
    expect(screen.queryByRole('heading', { name: text('loop.titlePaused') })).toBeNull();
    expect(screen.queryByRole('button', { name: text('loop.play') })).toBeNull();
    act(() => releaseStop());
    await screen.findByRole('heading', { name: text('step1.title') });
  });

  it('says "covered" only once the device has taken pictures, never for one that refuses them', async () => {
    let status: Record<string, unknown> = { ...CAMERA_STATUS_ON, frame_count: 0 };
    fakeNative({
      get_virtual_camera_status: () => status,
      start_virtual_camera: () => ({ ...CAMERA_STATUS_ON, frame_count: 0 }),
    });
    await mount();
    chooseFile(clip());
    await screen.findByRole('heading', { name: text('loop.titleConnecting') });
    status = { ...status, is_active: false, frame_count: 1, end_reason: 'the loopback device’s ffmpeg ended' };
    await screen.findByRole('heading', { name: text('loop.titleUnseen') });
    expect(screen.queryByRole('heading', { name: text('loop.title') })).toBeNull();
  });
});

describe('the virtual camera card follows the native side, clip or not', () => {
  it.each([
    ['its writer was killed', 'the loopback device’s ffmpeg ended (signal: 9)'],
    ['the device refused its format', 'the loopback device’s ffmpeg ended (exit status: 1)'],
  ])('with no clip loaded it says not active with the reason when %s', async (_name, reason) => {
    let status: Record<string, unknown> = { ...CAMERA_STATUS_ON, is_active: false, frame_count: 0 };
    const native = fakeNative({
      get_virtual_camera_status: () => status,
      start_virtual_camera: () => (status = { ...status, is_active: true }),
    });
    await mount();
    openAdvanced();
    fireEvent.click(screen.getByRole('switch', { name: text('advanced.enable') }));
    await screen.findByText(text('advanced.statusLine', { status: text('advanced.statusReady') }));
    // Its Frames figure is the native count, read at the poll's pace.
    status = { ...status, frame_count: 137 };
    await screen.findByText(text('advanced.framesLine', { value: 137 }), {}, { timeout: 5_000 });
    status = { ...status, is_active: false, end_reason: reason };
    const card = screen.getByTestId('virtual-camera-card');
    await within(card).findByText(reason, {}, { timeout: 5_000 });
    expect(within(card).getByText(text('advanced.inactive'))).toBeTruthy();
    expect(within(card).getByText(text('errors.virtualCameraEnded'))).toBeTruthy();
    expect(
      within(card).getByText(text('advanced.statusLine', { status: text('advanced.statusDisabled') })),
    ).toBeTruthy();
    expect(native.commands()).not.toContain('get_video_stream_status');
  });
});

describe('a page that replaced one that had left things running', () => {
  afterEach(() => {
    delete (window as { quorvellePageReset?: unknown }).quorvellePageReset;
  });

  it.each([
    [
      ['camera', 'recording'],
      ['pageReset.camera', 'pageReset.recording'],
    ],
    [['loop', 'nonsense', 7], ['pageReset.loop']],
  ] as const)('says once what the native side stopped: %j', async (told, keys) => {
    (window as { quorvellePageReset?: unknown }).quorvellePageReset = told;
    fakeNative();
    await mount();
    const items = new Intl.ListFormat('en', { type: 'conjunction' }).format(keys.map((key) => text(key)));
    expect(screen.getByText(text('pageReset.stopped', { items }))).toBeTruthy();
    // Gone with the user's next step.
    await goLive();
    expect(screen.queryByText(textPattern('pageReset.stopped'))).toBeNull();
  });

  it('says nothing when nothing was stopped or the value is not a list', async () => {
    (window as { quorvellePageReset?: unknown }).quorvellePageReset = 'camera';
    fakeNative();
    await mount();
    expect(screen.queryByText(textPattern('pageReset.stopped'))).toBeNull();
  });
});
