// Every command the native side answers: its name, the argument object it
// reads and the result it answers with. A wrong name, a missing or misspelt
// argument, or a result read as the wrong record is a type error.
import type {
  ChunkUploadRequest,
  ChunkUploadResponse,
  FrameBatch,
  PerformanceMetrics,
  StreamStatus,
  StreamUploadResponse,
  VideoInfo,
  VirtualCameraConfig,
  VirtualCameraStatus,
} from './types';

type NoArguments = Record<string, never>;
type Bytes = Uint8Array | number[];

interface Command<Arguments, Result> {
  arguments: Arguments;
  result: Result;
}

export interface Commands {
  greet: Command<{ name: string }, string>;
  start_virtual_camera: Command<{ config: VirtualCameraConfig }, VirtualCameraStatus>;
  stop_virtual_camera: Command<NoArguments, VirtualCameraStatus>;
  get_virtual_camera_status: Command<NoArguments, VirtualCameraStatus>;
  send_frame_to_virtual_camera: Command<{ frameData: Bytes }, null>;
  list_video_devices: Command<NoArguments, string[]>;
  start_stream_upload: Command<{ filename: string; fileSize: number; chunkSize: number }, StreamUploadResponse>;
  upload_chunk_stream: Command<{ request: ChunkUploadRequest }, ChunkUploadResponse>;
  upload_complete_file_stream: Command<{ filename: string; fileData: Bytes }, string>;
  get_upload_progress: Command<{ uploadId: string }, unknown>;
  start_video_upload: Command<{ filename: string; totalChunks: number }, unknown>;
  upload_video_chunk: Command<{ uploadRequest: unknown }, unknown>;
  upload_complete_video_file: Command<{ filename: string; fileData: Bytes }, unknown>;
  get_upload_status: Command<{ uploadId: string }, unknown>;
  cleanup_video_upload: Command<{ uploadId: string }, unknown>;
  load_video_file: Command<{ filePath: string }, VideoInfo>;
  start_video_stream: Command<NoArguments, null>;
  pause_video_stream: Command<NoArguments, null>;
  stop_video_stream: Command<NoArguments, null>;
  get_video_stream_status: Command<NoArguments, StreamStatus>;
  set_video_loop_settings: Command<{ loopCount: number; autoStart: boolean }, null>;
  get_video_info: Command<NoArguments, VideoInfo | null>;
  get_performance_metrics: Command<NoArguments, PerformanceMetrics>;
  stream_upload_and_load_video: Command<{ filename: string; fileData: Bytes }, VideoInfo>;
  upload_and_load_video: Command<{ filename: string; fileData: Bytes }, VideoInfo>;
  get_recorded_video_base64: Command<{ path: string }, string>;
  get_camera_preview_frame: Command<NoArguments, string>;
  stop_camera_recording: Command<NoArguments, string>;
  start_camera_recording: Command<{ deviceId: string | null }, null>;
  stop_camera_preview: Command<NoArguments, null>;
  start_camera_preview: Command<{ deviceId: string | null }, null>;
  get_video_frame_batch: Command<NoArguments, FrameBatch | null>;
  // Answered by the shell: opens an address in the desktop's browser.
  'plugin:opener|open_url': Command<{ url: string }, null>;
}

export type CommandName = keyof Commands;
export type ArgumentsOf<C extends CommandName> = Commands[C]['arguments'];
export type ResultOf<C extends CommandName> = Commands[C]['result'];

// The argument object may be left out exactly where the command reads none.
export type ArgumentList<C extends CommandName> =
  NoArguments extends ArgumentsOf<C> ? [arguments?: ArgumentsOf<C>] : [arguments: ArgumentsOf<C>];

/** The commands whose result is Base64 text. */
export type Base64CommandName = { [C in CommandName]: ResultOf<C> extends string ? C : never }[CommandName];
