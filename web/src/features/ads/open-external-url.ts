import { invoke } from '@/lib/bridge';

// Opens the address in the desktop's default browser; the page never names a
// program, so the URL-opener plug-in picks the user's own handler.
export async function openExternalUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}
