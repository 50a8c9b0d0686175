import { beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '@/lib/bridge';
import {
  NO_FILE_PATH_ERROR,
  StreamUploader,
  uploadVideoFileStream,
  type UploadProgress,
} from '@/features/clip-upload/stream-upload';

vi.mock('@/lib/bridge', () => ({ invoke: vi.fn(), invokeForBase64Bytes: vi.fn() }));

const MiB = 1024 * 1024;

// A file of any size without holding its bytes: byte i is i % 251.
function fakeFile(size: number, name = 'clip.mp4') {
  const bytes = (start: number, end: number) => {
    const out = new Uint8Array(Math.max(0, end - start));
    for (let i = 0; i < out.length; i += 1) out[i] = (start + i) % 251;
    return out.buffer;
  };
  return {
    name,
    size,
    type: 'video/mp4',
    arrayBuffer: async () => bytes(0, size),
    slice: (start: number, end: number) => ({ arrayBuffer: async () => bytes(start, Math.min(end, size)) }),
  } as unknown as File;
}

const INFO = { id: 'x', filename: 'clip.mp4', duration: 3, width: 640, height: 480, fps: 30, format: 'YUV420P' };

interface Chunk {
  upload_id: string;
  chunk_index: number;
  chunk_data: ArrayLike<number>;
  is_final_chunk: boolean;
}

// The native upload commands, with a completion reply that can be withheld.
function native({ pathOnComplete = '/tmp/.tmpAb12Cd', failChunk = -1 } = {}) {
  const commands: string[] = [];
  const chunks: Chunk[] = [];
  let written = 0;
  let announced = 0;
  vi.mocked(invoke).mockImplementation(async (command: string, args: Record<string, unknown> = {}) => {
    commands.push(command);
    switch (command) {
      case 'stream_upload_and_load_video':
        if ((args.fileData as ArrayLike<number>).length === 0)
          throw 'Failed to open video file: Invalid data found when processing input';
        return { ...INFO, filename: args.filename } as never;
      case 'start_stream_upload':
        if (!String(args.filename).endsWith('.mp4')) throw 'Unsupported video format';
        announced = args.fileSize as number;
        return {
          upload_id: 'u1',
          temp_file_path: '/tmp/.tmpAb12Cd',
          chunk_size: args.chunkSize,
          expected_chunks: Math.ceil(announced / (args.chunkSize as number)),
        } as never;
      case 'upload_chunk_stream': {
        const request = args.request as Chunk;
        if (request.chunk_index === failChunk) throw 'Failed to write chunk: No space left on device';
        chunks.push({ ...request, chunk_data: request.chunk_data });
        written += request.chunk_data.length;
        const complete = request.is_final_chunk || written >= announced;
        return {
          upload_id: 'u1',
          chunk_index: request.chunk_index,
          bytes_written: request.chunk_data.length,
          total_bytes_written: written,
          is_complete: complete,
          file_path: complete ? pathOnComplete : null,
        } as never;
      }
      case 'load_video_file':
        return { ...INFO, filename: '.tmpAb12Cd' } as never;
      default:
        throw `Command ${command} not found`;
    }
  });
  return { commands, chunks };
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('uploadVideoFileStream', () => {
  it('sends a file of exactly 10 MiB whole, reporting 50 and 100', async () => {
    const { commands } = native();
    const reports: UploadProgress[] = [];
    const info = await uploadVideoFileStream(fakeFile(10 * MiB), (report) => reports.push(report));
    expect(commands).toEqual(['stream_upload_and_load_video']);
    expect(info.filename).toBe('clip.mp4');
    const [{ args }] = vi.mocked(invoke).mock.calls.map(([, a]) => ({ args: a as { fileData: Uint8Array } }));
    expect(args.fileData).toHaveLength(10 * MiB);
    expect(Array.from(args.fileData.subarray(250, 253))).toEqual([250, 0, 1]);
    expect(reports).toEqual([{ progress: 50 }, { progress: 100 }]);
  });

  it('sends one byte more in 11 chunks, the last of one byte, then loads the saved file', async () => {
    const { commands, chunks } = native();
    const reports: UploadProgress[] = [];
    const info = await uploadVideoFileStream(fakeFile(10 * MiB + 1), (report) => reports.push(report));
    expect(commands[0]).toBe('start_stream_upload');
    expect(vi.mocked(invoke).mock.calls[0][1]).toEqual({
      filename: 'clip.mp4',
      fileSize: 10 * MiB + 1,
      chunkSize: MiB,
    });
    expect(chunks.map((chunk) => chunk.chunk_data.length)).toEqual([...Array(10).fill(MiB), 1]);
    expect(chunks.map((chunk) => chunk.chunk_index)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(chunks.map((chunk) => chunk.is_final_chunk)).toEqual([...Array(10).fill(false), true]);
    expect(Array.from(chunks[10].chunk_data)).toEqual([(10 * MiB) % 251]);
    expect(commands.at(-1)).toBe('load_video_file');
    expect(vi.mocked(invoke).mock.calls.at(-1)?.[1]).toEqual({ filePath: '/tmp/.tmpAb12Cd' });
    expect(info.filename).toBe('.tmpAb12Cd');
    // Each report is the share the native side has written so far, unrounded.
    expect(reports.map((report) => report.progress)).toEqual(
      chunks.map((_, index) => (Math.min((index + 1) * MiB, 10 * MiB + 1) / (10 * MiB + 1)) * 100),
    );
    expect(reports[0].progress).not.toBe(Math.round(reports[0].progress));
    expect(reports[10].progress).toBe(100);
  });

  it.each([
    [
      'a refused extension fails before any byte is sent',
      fakeFile(12 * MiB, 'clip.mpeg'),
      'Unsupported video format',
      ['start_stream_upload'],
    ],
    [
      'an empty file goes whole and fails with the native text',
      fakeFile(0),
      'Failed to open video file: Invalid data found when processing input',
      ['stream_upload_and_load_video'],
    ],
  ])('%s', async (_name, file, text, sent) => {
    const { commands } = native();
    const failure = await uploadVideoFileStream(file).catch((error: unknown) => error);
    expect(failure instanceof Error ? failure.message : failure).toBe(text);
    expect(commands).toEqual(sent);
    expect(vi.mocked(console.error).mock.calls[0][0]).toBe('Error in uploadVideoFileStream:');
  });
});

describe('StreamUploader', () => {
  it('fails when no reply names the saved file, after sending every chunk', async () => {
    const { commands, chunks } = native({ pathOnComplete: '' });
    const uploader = new StreamUploader(fakeFile(3 * MiB));
    await expect(uploader.upload()).rejects.toThrow(NO_FILE_PATH_ERROR);
    expect(chunks).toHaveLength(3);
    expect(commands).not.toContain('load_video_file');
  });

  it('stops at the first failed chunk and passes the native text on as an error', async () => {
    const { commands, chunks } = native({ failChunk: 1 });
    const failure = await new StreamUploader(fakeFile(5 * MiB)).upload().catch((e: Error) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('Failed to write chunk: No space left on device');
    expect(chunks).toHaveLength(1);
    expect(commands.filter((command) => command === 'upload_chunk_stream')).toHaveLength(2);
    expect(commands).not.toContain('load_video_file');
  });
});
