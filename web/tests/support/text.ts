import { createInstance, type ParseKeys } from 'i18next';
import { resources } from '@/i18n/resources';

// The page's text for a key, in the language the tests render in: tests find
// elements by what a key says, so they hold whatever the English words become.
const english = createInstance();
void english.init({ resources, lng: 'en', fallbackLng: 'en', initAsync: false, interpolation: { escapeValue: false } });

// Keys are checked against the English table when the tests are compiled.
export function text(key: ParseKeys, options?: Record<string, unknown>): string {
  return (english.t as (key: string, options?: object) => string)(key, options);
}

// A pattern for the page's text for a key: each placeholder matches what the
// given source pattern says, or anything.
export function textPattern(key: ParseKeys, values: Record<string, string> = {}): RegExp {
  const template = english.getResource('en', 'translation', key) as string;
  const escaped = template.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  return new RegExp(`^${escaped.replace(/\\\{\\\{(\w+)\\\}\\\}/g, (_, name: string) => values[name] ?? '.+')}$`);
}
