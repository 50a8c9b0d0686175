import { createI18n } from './index';

// The page's one translation instance.
const i18n = createI18n();
export default i18n;
