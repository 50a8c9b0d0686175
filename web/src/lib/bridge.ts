// The page's one way to the native side: every command is a POST to
// /ipc/<command> on the page's own origin with the argument object as JSON.
// A 200 answer carries the JSON result; any other status carries the error
// text as a JSON string, which becomes the rejection value. A Uint8Array
// anywhere in the arguments travels as a JSON array of its byte values.
import { asciiBase64ToBytes, base64ToBytes } from './base64';
import type { ArgumentList, Base64CommandName, CommandName, ResultOf } from './commands';
import { jsonBody } from './json-body';

type CommandArgs = Record<string, unknown>;

function errorText(body: string, status: number): string {
  try {
    const parsed: unknown = JSON.parse(body);
    if (typeof parsed === 'string') return parsed;
    return JSON.stringify(parsed);
  } catch {
    return body !== '' ? body : `Command failed with HTTP status ${status}`;
  }
}

async function post(command: string, args: CommandArgs): Promise<Response> {
  try {
    return await fetch(`/ipc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Quorvelle-Bridge': '1' },
      body: jsonBody(args),
    });
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
}

export async function invoke<C extends CommandName>(command: C, ...[args = {}]: ArgumentList<C>): Promise<ResultOf<C>> {
  const response = await post(command, args);
  const body = await response.text();
  if (response.status !== 200) throw errorText(body, response.status);
  return (body === '' ? null : JSON.parse(body)) as ResultOf<C>;
}

const QUOTE = 0x22;
const BACKSLASH = 0x5c;

// For a command whose result is Base64 text (a recording read back): the
// bytes it stands for. A recording is ten megabytes of text; decoded straight
// from the answer's bytes it never becomes a JavaScript string, nor a binary
// string after it. Rejects like invoke; a result that is not a string, or
// not Base64, rejects with the decoder's error.
export async function invokeForBase64Bytes<C extends Base64CommandName>(
  command: C,
  ...[args = {}]: ArgumentList<C>
): Promise<Uint8Array> {
  const response = await post(command, args);
  const body = new Uint8Array(await response.arrayBuffer());
  if (response.status !== 200) throw errorText(new TextDecoder().decode(body), response.status);
  const plain = body.length >= 2 && body[0] === QUOTE && body[body.length - 1] === QUOTE && !body.includes(BACKSLASH);
  const decoded = plain ? asciiBase64ToBytes(body, 1, body.length - 1) : null;
  if (decoded) return decoded;
  const text: unknown = JSON.parse(new TextDecoder().decode(body));
  if (typeof text !== 'string') throw new TypeError(`${command} did not answer a text`);
  return base64ToBytes(text);
}
