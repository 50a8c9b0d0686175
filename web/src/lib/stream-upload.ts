import { invoke } from './bridge';

export async function probe(): Promise<unknown> {
  return invoke('greet', { name: 'upload' });
}
