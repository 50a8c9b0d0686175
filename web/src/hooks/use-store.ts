import { useState, useSyncExternalStore } from 'react';
import { ValueStore } from '@/lib/value-store';

// A value that the view draws from and that async flows read as it is now,
// not as it was when they began: one store, no copy of it in a ref.
export function useStore<T>(initial: T): [T, ValueStore<T>] {
  const [store] = useState(() => new ValueStore(initial));
  return [useSyncExternalStore(store.subscribe, store.get), store];
}
