// Hands a video file to the native side and answers the loaded clip's
// description. Loaded on demand: the page fetches this module only at the
// first upload.
import { invoke } from '@/lib/bridge';
import { readBytes } from '@/lib/file-bytes';
import type { VideoInfo } from '@/lib/types';

// How far an upload has got, in per cent of the file's bytes.
export interface UploadProgress {
  progress: number;
}

export type ProgressCallback = (progress: UploadProgress) => void;

export const CHUNK_SIZE = 1024 * 1024;
export const WHOLE_FILE_LIMIT = 10 * 1024 * 1024;

export const NO_FILE_PATH_ERROR = 'Upload completed but no file path returned';

// Bytes travel as JSON arrays of numbers, one per byte; the bridge writes a
// Uint8Array in that form without a number[] in between.

function asError(failure: unknown): Error {
  if (failure instanceof Error) return failure;
  return new Error(typeof failure === 'string' ? failure : String(failure));
}

export class StreamUploader {
  private readonly file: Blob & { name: string };
  private readonly onProgress?: ProgressCallback;

  constructor(file: Blob & { name: string }, onProgress?: ProgressCallback) {
    this.file = file;
    this.onProgress = onProgress;
  }

  async upload(): Promise<VideoInfo> {
    try {
      const size = this.file.size;
      const session = await invoke('start_stream_upload', {
        filename: this.file.name,
        fileSize: size,
        chunkSize: CHUNK_SIZE,
      });
      const totalChunks = session.expected_chunks;
      for (let index = 0; index < totalChunks; index += 1) {
        const start = index * CHUNK_SIZE;
        const end = Math.min(start + CHUNK_SIZE, size);
        const bytes = new Uint8Array(await this.file.slice(start, end).arrayBuffer());
        const reply = await invoke('upload_chunk_stream', {
          request: {
            upload_id: session.upload_id,
            chunk_index: index,
            chunk_data: bytes,
            is_final_chunk: index === totalChunks - 1,
          },
        });
        const accepted = reply.total_bytes_written;
        this.onProgress?.({ progress: (accepted / size) * 100 });
        if (reply.is_complete && reply.file_path) {
          return await invoke('load_video_file', { filePath: reply.file_path });
        }
      }
      throw new Error(NO_FILE_PATH_ERROR);
    } catch (failure) {
      throw asError(failure);
    }
  }
}

export async function uploadVideoFileStream(
  file: Blob & { name: string },
  onProgress?: ProgressCallback,
): Promise<VideoInfo> {
  console.log('uploadVideoFileStream called with file:', file.name, 'size:', file.size);
  try {
    if (file.size > WHOLE_FILE_LIMIT) {
      console.log('Using chunked upload for large file...');
      return await new StreamUploader(file, onProgress).upload();
    }
    console.log('Using complete file upload for small file...');
    const bytes = await readBytes(file);
    console.log('File converted to array buffer, size:', bytes.length);
    onProgress?.({ progress: 50 });
    console.log('Calling stream_upload_and_load_video...');
    const info = await invoke('stream_upload_and_load_video', { filename: file.name, fileData: bytes });
    console.log('stream_upload_and_load_video returned:', info);
    onProgress?.({ progress: 100 });
    return info;
  } catch (error) {
    console.error('Error in uploadVideoFileStream:', error);
    throw error;
  }
}
