// One value outside the view tree that components read with
// useSyncExternalStore: a change redraws only the components that read it,
// not the view that owns it.
export class ValueStore<T> {
  private readonly listeners = new Set<() => void>();

  constructor(private value: T) {}

  readonly get = (): T => this.value;

  readonly set = (next: T): void => {
    if (Object.is(next, this.value)) return;
    this.value = next;
    for (const listener of this.listeners) listener();
  };

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

// For a state setter: the record held so far when a reply brings the same
// fields again, so that a poll that finds nothing new redraws nothing.
export function unlessSame<T extends object>(next: T): (previous: T) => T {
  return (previous) => {
    const keys = Object.keys(next) as Array<keyof T>;
    const same =
      keys.length === Object.keys(previous).length && keys.every((key) => Object.is(previous[key], next[key]));
    return same ? previous : next;
  };
}
