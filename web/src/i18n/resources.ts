// All translation tables, bundled into the page's script (nothing is fetched),
// in the order of the language select.
import en from './locales/en';
import es from './locales/es';
import pt from './locales/pt';
import fr from './locales/fr';
import de from './locales/de';
import it from './locales/it';
import pl from './locales/pl';
import ru from './locales/ru';
import tr from './locales/tr';
import id from './locales/id';
import vi from './locales/vi';
import th from './locales/th';
import zh from './locales/zh';
import ja from './locales/ja';
import ko from './locales/ko';
import hi from './locales/hi';
import ar from './locales/ar';
import he from './locales/he';

export const resources = {
  en: { translation: en },
  es: { translation: es },
  pt: { translation: pt },
  fr: { translation: fr },
  de: { translation: de },
  it: { translation: it },
  pl: { translation: pl },
  ru: { translation: ru },
  tr: { translation: tr },
  id: { translation: id },
  vi: { translation: vi },
  th: { translation: th },
  zh: { translation: zh },
  ja: { translation: ja },
  ko: { translation: ko },
  hi: { translation: hi },
  ar: { translation: ar },
  he: { translation: he },
} as const;
