// The page's one way to the native side: every command is a POST to
// /ipc/<command> on the page's own origin with the argument object as JSON.
// A 200 answer carries the JSON result; any other status carries the error
// text as a JSON string, which becomes the rejection value. A Uint8Array
// anywhere in the arguments travels as a JSON array of its byte values.
import { jsonBody } from './json-body';

export type CommandArgs = Record<string, unknown>;

function errorText(body: string, status: number): string {
  try {
    const parsed: unknown = JSON.parse(body);
    if (typeof parsed === 'string') return parsed;
    return JSON.stringify(parsed);
  } catch {
    return body !== '' ? body : `Command failed with HTTP status ${status}`;
  }
}

export async function invoke<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  let response: Response;
  try {
    response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: jsonBody(args),
    });
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
  const body = await response.text();
  if (response.status !== 200) throw errorText(body, response.status);
  return (body === '' ? null : JSON.parse(body)) as T;
}
