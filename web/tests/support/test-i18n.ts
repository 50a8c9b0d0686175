import i18next, { type i18n as I18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { resources } from '@/i18n/resources';

// A translation instance set up like the page's (regional codes resolve to
// their base language), without detection, for components under test.
export async function testI18n(lng: string): Promise<I18n> {
  const instance = i18next.createInstance();
  await instance.use(initReactI18next).init({
    resources,
    lng,
    fallbackLng: 'en',
    supportedLngs: Object.keys(resources),
    nonExplicitSupportedLngs: true,
    load: 'languageOnly',
    interpolation: { escapeValue: false },
    showSupportNotice: false,
  });
  return instance;
}
