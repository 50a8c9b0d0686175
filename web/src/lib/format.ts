// Minutes, ":" and two-digit seconds; minutes are not padded (0:07, 12:30).
export function formatClock(totalSeconds: number | null | undefined): string {
  const seconds = Number.isFinite(totalSeconds) && (totalSeconds as number) > 0 ? (totalSeconds as number) : 0;
  const minutes = Math.floor(seconds / 60);
  const rest = Math.floor(seconds % 60);
  return `${minutes}:${String(rest).padStart(2, '0')}`;
}

export function formatFixed(value: number | null | undefined, digits: number): string {
  return (Number.isFinite(value) ? (value as number) : 0).toFixed(digits);
}

export function formatRounded(value: number | null | undefined): string {
  return String(Math.round(Number.isFinite(value) ? (value as number) : 0));
}
