// The advertising strip at the very top of the screen.
export function AdBanner() {
  return null;
}
