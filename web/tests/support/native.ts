import { vi } from 'vitest';
import { invoke, invokeForBase64Bytes } from '@/lib/bridge';
import { base64ToBytes } from '@/lib/base64';

type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export const VIDEO_INFO = {
  id: '1b4e28ba-2fa1-11d2-883f-0016d3cca427',
  filename: 'clip.mp4',
  duration: 75.4,
  width: 1280,
  height: 720,
  fps: 29.97,
  format: 'YUV420P',
};

export const CAMERA_STATUS_ON = {
  is_active: true,
  camera_name: 'Quorvelle Virtual Camera',
  resolution: '1920x1080',
  fps: 30,
  frame_count: 42,
};

export const CAMERA_STATUS_OFF = { ...CAMERA_STATUS_ON, is_active: false, frame_count: 0 };

export const STREAM_STATUS = {
  is_playing: true,
  current_time: 1.5,
  duration: 75.4,
  loop_count: 0,
  current_loop: 0,
  buffer_health: 1,
  actual_fps: 29.5,
  target_fps: 30,
  frames_dropped: 0,
  average_processing_time: 0,
};

const POLLING = new Set([
  'get_camera_preview_frame',
  'get_video_frame_batch',
  'get_video_stream_status',
  'get_performance_metrics',
]);

// A stand-in for the native side behind the mocked bridge: a handler per
// command (a thrown text becomes the rejection), and every call recorded.
export function fakeNative(overrides: Record<string, Handler> = {}) {
  const calls: Call[] = [];
  const handlers: Record<string, Handler> = {
    list_video_devices: () => ['/dev/video0: USB Camera (uvcvideo)'],
    get_virtual_camera_status: () => CAMERA_STATUS_OFF,
    start_virtual_camera: () => CAMERA_STATUS_ON,
    stop_virtual_camera: () => CAMERA_STATUS_OFF,
    start_camera_preview: () => null,
    stop_camera_preview: () => null,
    get_camera_preview_frame: () => {
      throw 'No frame available';
    },
    start_camera_recording: () => null,
    stop_camera_recording: () => '/tmp/recording_1.webm',
    get_recorded_video_base64: () => btoa('webm bytes'),
    stream_upload_and_load_video: (args) => ({ ...VIDEO_INFO, filename: args.filename }),
    start_video_stream: () => null,
    stop_video_stream: () => null,
    set_video_loop_settings: () => null,
    get_video_stream_status: () => STREAM_STATUS,
    get_performance_metrics: () => ({
      frames_processed: 10,
      frames_dropped: 0,
      average_encode_time: 1.234,
      average_decode_time: 0,
      current_quality: 80,
      buffer_size: 1,
      memory_usage: 0,
    }),
    get_video_frame_batch: () => null,
    ...overrides,
  };
  vi.mocked(invoke).mockImplementation(async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const handler = handlers[command];
    if (!handler) throw `Command ${command} not found`;
    return handler(args) as never;
  });
  // Base64 results reach the page as the bytes they stand for.
  vi.mocked(invokeForBase64Bytes).mockImplementation(async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const handler = handlers[command];
    if (!handler) throw `Command ${command} not found`;
    return base64ToBytes(handler(args) as string);
  });
  return {
    calls,
    handlers,
    commands: () => calls.map((call) => call.command),
    // The commands of the flows, without the polling loops' own.
    flow: () => calls.map((call) => call.command).filter((command) => !POLLING.has(command)),
    callsOf: (command: string) => calls.filter((call) => call.command === command),
  };
}

// A handler that rejects with the native side's text.
export const rejecting = (text: string) => () => {
  throw text;
};
