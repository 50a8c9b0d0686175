import { useCallback, useRef, useState, type MutableRefObject } from 'react';

// State whose newest value async flows can read at any moment: the flows of
// the main view await commands between their steps and must see the state as
// it is then, not as it was when the flow began.
export function useRefState<T>(initial: T): [T, (next: T) => void, MutableRefObject<T>] {
  const [value, setValue] = useState(initial);
  const ref = useRef(initial);
  const set = useCallback((next: T) => {
    ref.current = next;
    setValue(next);
  }, []);
  return [value, set, ref];
}
