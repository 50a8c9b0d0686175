import { fireEvent, screen } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { MainView } from '@/main-view/main-view';
import { fakeNative } from './support/native';
import { renderWithI18n, text } from './support/i18n';

vi.mock('@/lib/bridge', () => ({ invoke: vi.fn(), invokeForBase64Bytes: vi.fn() }));
// The upload client's script cannot be fetched.
vi.mock('@/features/clip-upload/stream-upload', () => {
  throw new Error('Failed to fetch dynamically imported module');
});

it('counts an upload client that cannot be loaded as a failed upload', async () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const native = fakeNative();
  renderWithI18n(<MainView />);
  const input = document.getElementById('video-file-input') as HTMLInputElement;
  Object.defineProperty(input, 'files', { value: [new File(['x'], 'clip.mp4', { type: 'video/mp4' })] });
  fireEvent.change(input);
  expect((await screen.findByRole('alert')).textContent).toBe(text('errors.uploadFailed'));
  expect(native.commands()).not.toContain('stream_upload_and_load_video');
  expect(screen.getByRole('heading', { name: text('step1.title') })).toBeTruthy();
});
