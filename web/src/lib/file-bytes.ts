// A file the page makes from bytes it holds (a recording read back) is read
// back from those bytes: reading a file's contents goes through the engine's
// blob store, which for a clip of megabytes costs a copy and a wait.
const known = new WeakMap<Blob, Uint8Array>();

export function fileFromBytes(bytes: Uint8Array, name: string, type: string): File {
  const file = new File([bytes], name, { type });
  known.set(file, bytes);
  return file;
}

export async function readBytes(file: Blob): Promise<Uint8Array> {
  return known.get(file) ?? new Uint8Array(await file.arrayBuffer());
}
