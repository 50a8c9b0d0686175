import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, invokeForBase64Bytes } from '@/lib/bridge';

function answer(status: number, body: string) {
  return vi.fn(async () => new Response(body, { status }));
}

afterEach(() => vi.unstubAllGlobals());

describe('invoke', () => {
  it('posts the arguments as JSON with the bridge header to the encoded command path and returns the parsed result', async () => {
    const fetchMock = answer(200, '{"ok":[1,2]}');
    vi.stubGlobal('fetch', fetchMock);
    await expect(invoke('plugin:opener|open_url', { url: 'https://x' })).resolves.toEqual({ ok: [1, 2] });
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/ipc/plugin%3Aopener%7Copen_url');
    expect(init.method).toBe('POST');
    expect(new Headers(init.headers).get('Content-Type')).toBe('application/json');
    // The native side refuses, before reading the body, any call without it.
    expect(new Headers(init.headers).get('Quorvelle-Bridge')).toBe('1');
    expect(JSON.parse(init.body as string)).toEqual({ url: 'https://x' });
  });

  it('sends an empty object when no arguments are given and maps null', async () => {
    const fetchMock = answer(200, 'null');
    vi.stubGlobal('fetch', fetchMock);
    await expect(invoke('stop_video_stream')).resolves.toBeNull();
    expect((fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1].body).toBe('{}');
  });

  it.each([
    ['a JSON string error', 400, '"Virtual camera not running"', 'Virtual camera not running'],
    ['a body that is not JSON', 500, 'oops', 'oops'],
    ['an empty body', 502, '', 'Command failed with HTTP status 502'],
  ])('rejects with the error text for %s', async (_name, status, body, text) => {
    vi.stubGlobal('fetch', answer(status, body));
    // @ts-expect-error: a name the command map does not know
    await expect(invoke('x')).rejects.toBe(text);
  });

  // What the native side reads: the same JSON text as byte values in a number[].
  const allBytes = Uint8Array.from({ length: 256 }, (_, i) => i);
  const offsetView = new Uint8Array([9, 200, 7, 255, 0, 42]).subarray(1, 5);
  it.each([
    ['every byte value as fileData', { filename: 'recording.webm', fileData: allBytes }],
    ['an empty byte array', { filename: 'é ☃ 𝄞 "x"\n', fileData: new Uint8Array(0) }],
    [
      'a view into a larger buffer, nested in a record',
      { request: { upload_id: 'u1', chunk_index: 3, chunk_data: offsetView, is_final_chunk: true } },
    ],
    [
      'skipped fields and several arrays',
      { a: undefined, b: [new Uint8Array([1, 10, 100]), undefined, null], c: new Uint8Array([5]), d: () => 1 },
    ],
  ])('writes %s as a JSON array of numbers', async (_name, args) => {
    const fetchMock = answer(200, 'null');
    vi.stubGlobal('fetch', fetchMock);
    // The transport writes any argument object; these are not all this command's.
    await invoke('stream_upload_and_load_video', args as never);
    const init = (fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(new Headers(init.headers).get('Content-Type')).toBe('application/json');
    const asNumbers = JSON.stringify(args, (_key, value: unknown) =>
      value instanceof Uint8Array ? Array.from(value) : value,
    );
    expect(init.body).toBeInstanceOf(Uint8Array);
    expect(new TextDecoder().decode(init.body as Uint8Array)).toBe(asNumbers);
  });

  it('sends a number[] as plain JSON text', async () => {
    const fetchMock = answer(200, 'null');
    vi.stubGlobal('fetch', fetchMock);
    await invoke('upload_complete_file_stream', { filename: 'a.mp4', fileData: [0, 255] });
    expect((fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1].body).toBe(
      '{"filename":"a.mp4","fileData":[0,255]}',
    );
  });

  it('rejects with a text when the request itself fails', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => {
        throw new TypeError('Failed to fetch');
      }),
    );
    // @ts-expect-error: a name the command map does not know
    await expect(invoke('x')).rejects.toBe('Failed to fetch');
  });
});

describe('invokeForBase64Bytes', () => {
  const all = Uint8Array.from({ length: 256 }, (_, i) => 255 - i);
  it.each([
    ['plain Base64 of every byte value', JSON.stringify(Buffer.from(all).toString('base64')), all],
    ['an empty text', '""', new Uint8Array(0)],
    ['one and two bytes with padding', '"/w=="', Uint8Array.of(255)],
    ['escaped slashes', '"\\/\\/\\/\\/"', Uint8Array.of(255, 255, 255)],
    ['a text without its padding', '"QUI"', Uint8Array.of(65, 66)],
  ])('answers the bytes of %s', async (_name, body, bytes) => {
    const fetchMock = answer(200, body);
    vi.stubGlobal('fetch', fetchMock);
    const result = await invokeForBase64Bytes('get_recorded_video_base64', { path: '/tmp/r.webm' });
    expect(Array.from(result)).toEqual(Array.from(bytes));
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/ipc/get_recorded_video_base64');
    expect(init.body).toBe('{"path":"/tmp/r.webm"}');
  });

  it.each([
    ['the error text', 400, '"No such file or directory (os error 2)"', 'No such file or directory (os error 2)'],
    ['a failure for text that is not Base64', 200, '"not base64!"', expect.anything()],
    ['a failure for a result that is not a text', 200, '{"a":1}', expect.anything()],
  ])('rejects with %s', async (_name, status, body, rejection) => {
    vi.stubGlobal('fetch', answer(status, body));
    await expect(invokeForBase64Bytes('get_recorded_video_base64', { path: 'x' })).rejects.toEqual(rejection);
  });
});
