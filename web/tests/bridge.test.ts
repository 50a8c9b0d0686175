import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '@/lib/bridge';

function answer(status: number, body: string) {
  return vi.fn(async () => new Response(body, { status }));
}

afterEach(() => vi.unstubAllGlobals());

describe('invoke', () => {
  it('posts the arguments as JSON to the encoded command path and returns the parsed result', async () => {
    const fetchMock = answer(200, '{"ok":[1,2]}');
    vi.stubGlobal('fetch', fetchMock);
    await expect(invoke('plugin:opener|open_url', { url: 'https://x' })).resolves.toEqual({ ok: [1, 2] });
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/ipc/plugin%3Aopener%7Copen_url');
    expect(init.method).toBe('POST');
    expect(new Headers(init.headers).get('Content-Type')).toBe('application/json');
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
    await expect(invoke('x')).rejects.toBe(text);
  });

  it('rejects with a text when the request itself fails', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => { throw new TypeError('Failed to fetch'); }));
    await expect(invoke('x')).rejects.toBe('Failed to fetch');
  });
});
