// The records the native side answers with, as they travel on the bridge.

export interface VideoInfo {
  id: string;
  filename: string;
  duration: number | null;
  width: number;
  height: number;
  fps: number | null;
  format: string;
}

export interface VideoFrame {
  data: number[];
  timestamp: number | null;
  width: number;
  height: number;
}

export interface FrameBatch {
  frames: VideoFrame[];
  sequence_id: number;
  total_frames: number;
}

export interface StreamStatus {
  is_playing: boolean;
  current_time: number | null;
  duration: number | null;
  loop_count: number;
  current_loop: number;
  buffer_health: number | null;
  actual_fps: number | null;
  target_fps: number | null;
  frames_dropped: number;
  average_processing_time: number | null;
  // Why the last run ended on its own without playing its loops; null while a
  // run plays and after a normal end, a stop or a pause.
  end_reason: string | null;
}

export interface PerformanceMetrics {
  frames_processed: number;
  frames_dropped: number;
  average_encode_time: number | null;
  average_decode_time: number | null;
  current_quality: number;
  buffer_size: number;
  memory_usage: number;
}

export interface VirtualCameraStatus {
  is_active: boolean;
  camera_name: string;
  resolution: string;
  fps: number;
  frame_count: number;
  /** Why a camera that was started is no longer active: its writer ended. */
  end_reason?: string;
}

export interface VirtualCameraConfig {
  width: number;
  height: number;
  fps: number;
  camera_name: string;
}

export interface StreamUploadResponse {
  upload_id: string;
  temp_file_path: string;
  chunk_size: number;
  expected_chunks: number;
}

export interface ChunkUploadRequest {
  upload_id: string;
  chunk_index: number;
  chunk_data: Uint8Array;
  is_final_chunk: boolean;
}

export interface ChunkUploadResponse {
  upload_id: string;
  chunk_index: number;
  bytes_written: number;
  total_bytes_written: number;
  is_complete: boolean;
  file_path: string | null;
}
