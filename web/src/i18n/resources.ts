// All translation tables, bundled into the page's script (nothing is fetched).
import en from './locales/en';

export const resources = {
  en: { translation: en },
} as const;
