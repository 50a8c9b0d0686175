// Request bodies for the bridge. Byte arrays travel as JSON arrays of numbers;
// a clip of several megabytes as a JavaScript number[] through JSON.stringify
// costs seconds and hundreds of megabytes, so a Uint8Array argument is written
// straight into the body's bytes instead. The text on the wire is the same as
// JSON.stringify would give for the bytes as an array of numbers.

// For each byte value its decimal text and a comma, packed little-endian into
// one word, and how many of those characters count.
const BYTE_TEXT = new Uint32Array(256);
const BYTE_TEXT_LENGTH = new Uint8Array(256);
for (let value = 0; value < 256; value += 1) {
  const text = `${value},`;
  let word = 0;
  for (let k = 0; k < text.length; k += 1) word |= text.charCodeAt(k) << (8 * k);
  BYTE_TEXT[value] = word >>> 0;
  BYTE_TEXT_LENGTH[value] = text.length;
}

const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;

function containsBytes(value: unknown): boolean {
  if (value instanceof Uint8Array) return true;
  if (value === null || typeof value !== 'object') return false;
  if (Array.isArray(value)) {
    for (const element of value)
      if (element !== null && typeof element === 'object' && containsBytes(element)) return true;
    return false;
  }
  if (typeof (value as { toJSON?: unknown }).toJSON === 'function') return false;
  for (const key of Object.keys(value)) if (containsBytes((value as Record<string, unknown>)[key])) return true;
  return false;
}

// What JSON.stringify leaves out of an object and writes as null in an array.
function skipped(value: unknown): boolean {
  return value === undefined || typeof value === 'function' || typeof value === 'symbol';
}

// The value as pieces: JSON text, and byte arrays to be written in place.
function collect(value: unknown, pieces: Array<string | Uint8Array>): void {
  if (value instanceof Uint8Array) {
    pieces.push(value);
  } else if (Array.isArray(value)) {
    pieces.push('[');
    value.forEach((element, index) => {
      if (index > 0) pieces.push(',');
      if (skipped(element)) pieces.push('null');
      else collect(element, pieces);
    });
    pieces.push(']');
  } else if (
    value !== null &&
    typeof value === 'object' &&
    typeof (value as { toJSON?: unknown }).toJSON !== 'function'
  ) {
    pieces.push('{');
    let first = true;
    for (const key of Object.keys(value)) {
      const field = (value as Record<string, unknown>)[key];
      if (skipped(field)) continue;
      pieces.push(`${first ? '' : ','}${JSON.stringify(key)}:`);
      first = false;
      collect(field, pieces);
    }
    pieces.push('}');
  } else {
    pieces.push(JSON.stringify(value) ?? 'null');
  }
}

function byteTextLength(bytes: Uint8Array): number {
  let length = 2;
  for (let i = 0; i < bytes.length; i += 1) length += BYTE_TEXT_LENGTH[bytes[i]];
  return bytes.length > 0 ? length - 1 : length;
}

// Writes "[b0,b1,…]" at `at`; answers the offset after it. Each byte's word is
// written whole and the next one overwrites what lies past its text, so the
// buffer needs three bytes of room after the last element.
function writeByteText(bytes: Uint8Array, view: DataView, out: Uint8Array, at: number): number {
  let o = at;
  out[o++] = OPEN_BRACKET;
  for (let i = 0; i < bytes.length; i += 1) {
    const value = bytes[i];
    view.setUint32(o, BYTE_TEXT[value], true);
    o += BYTE_TEXT_LENGTH[value];
  }
  if (bytes.length > 0) o -= 1; // the last comma
  out[o++] = CLOSE_BRACKET;
  return o;
}

const utf8 = new TextEncoder();

// The JSON text of `args` as a string, or, when it holds a Uint8Array, as
// UTF-8 bytes with every Uint8Array written as an array of numbers.
export function jsonBody(args: unknown): string | Uint8Array {
  if (!containsBytes(args)) return JSON.stringify(args);
  const pieces: Array<string | Uint8Array> = [];
  collect(args, pieces);
  const encoded = pieces.map((piece) => (typeof piece === 'string' ? utf8.encode(piece) : piece));
  let size = 3;
  pieces.forEach((piece, index) => {
    size += typeof piece === 'string' ? encoded[index].length : byteTextLength(piece);
  });
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  let o = 0;
  pieces.forEach((piece, index) => {
    if (typeof piece === 'string') {
      out.set(encoded[index], o);
      o += encoded[index].length;
    } else {
      o = writeByteText(piece, view, out, o);
    }
  });
  return out.subarray(0, o);
}
