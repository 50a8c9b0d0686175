import { render } from '@testing-library/react';
import { createInstance, type ParseKeys } from 'i18next';
import type { ReactElement } from 'react';
import { I18nextProvider } from 'react-i18next';
import { createI18n, LANGUAGE_STORAGE_KEY } from '@/i18n';
import { resources } from '@/i18n/resources';

// Renders with a fresh translation instance made as the page makes it, the
// given language (English unless told) standing as the user's stored choice.
export function renderWithI18n(ui: ReactElement, lng = 'en') {
  localStorage.setItem(LANGUAGE_STORAGE_KEY, lng);
  const i18n = createI18n();
  return { i18n, ...render(<I18nextProvider i18n={i18n}>{ui}</I18nextProvider>) };
}

// The page's English text for a key: tests find elements by what a key says,
// so they hold whatever the English words become.
const english = createInstance();
void english.init({
  resources,
  lng: 'en',
  fallbackLng: 'en',
  initAsync: false,
  interpolation: { escapeValue: false },
  showSupportNotice: false,
});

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
