import i18next, { type i18n as I18n } from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';
import { resources } from './resources';

// The languages offered, in the order of the language select.
export const LANGUAGES = [
  { code: 'en', label: 'English' },
  { code: 'es', label: 'Español' },
  { code: 'pt', label: 'Português' },
  { code: 'fr', label: 'Français' },
  { code: 'de', label: 'Deutsch' },
  { code: 'it', label: 'Italiano' },
  { code: 'pl', label: 'Polski' },
  { code: 'ru', label: 'Русский' },
  { code: 'tr', label: 'Türkçe' },
  { code: 'id', label: 'Bahasa Indonesia' },
  { code: 'vi', label: 'Tiếng Việt' },
  { code: 'th', label: 'ไทย' },
  { code: 'zh', label: '中文' },
  { code: 'ja', label: '日本語' },
  { code: 'ko', label: '한국어' },
  { code: 'hi', label: 'हिन्दी' },
  { code: 'ar', label: 'العربية' },
  { code: 'he', label: 'עברית' },
] as const;

export const LANGUAGE_STORAGE_KEY = 'quorvelle-lang';

const RTL_LANGUAGES = new Set(['ar', 'he']);

export function baseLanguage(code: string): string {
  return code.split('-')[0].toLowerCase();
}

export function documentDirection(code: string): 'rtl' | 'ltr' {
  return RTL_LANGUAGES.has(baseLanguage(code)) ? 'rtl' : 'ltr';
}

export function applyDocumentLanguage(code: string): void {
  const root = document.documentElement;
  root.setAttribute('lang', code);
  root.setAttribute('dir', documentDirection(code));
}

// The language the texts are drawn in: the base of a regional code ("pt" for
// "pt-BR"), English when nothing supported was detected.
export function displayLanguage(instance: I18n): string {
  return instance.resolvedLanguage ?? (instance.language ? baseLanguage(instance.language) : 'en');
}

// A fresh, fully initialised instance: the stored choice first, then the
// browser's languages; a regional code is kept as detected (and stored so),
// while texts are looked up by its base language.
export function createI18n(): I18n {
  const instance = i18next.createInstance();
  void instance
    .use(LanguageDetector)
    .use(initReactI18next)
    .init({
      resources,
      fallbackLng: 'en',
      supportedLngs: LANGUAGES.map((language) => language.code),
      nonExplicitSupportedLngs: true,
      load: 'languageOnly',
      initAsync: false,
      detection: {
        order: ['localStorage', 'navigator'],
        lookupLocalStorage: LANGUAGE_STORAGE_KEY,
        caches: ['localStorage'],
      },
      interpolation: { escapeValue: false },
      returnNull: false,
      // No promotional line in the console: the debug log shows console
      // output, and a console message during start-up also costs the first
      // paint when an inspector is attached.
      showSupportNotice: false,
    });
  return instance;
}

// Sets the document language now and after every change of language.
export function followDocumentLanguage(instance: I18n): void {
  applyDocumentLanguage(displayLanguage(instance));
  instance.on('languageChanged', () => applyDocumentLanguage(displayLanguage(instance)));
}
