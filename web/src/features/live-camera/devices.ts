// The part of a device entry before the first ":" is its path.
export function devicePath(entry: string): string {
  const colon = entry.indexOf(':');
  return colon < 0 ? entry : entry.slice(0, colon);
}

export function isOwnCamera(entry: string): boolean {
  return entry.toLowerCase().includes('quorvelle');
}
