import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';

// The document's title is the app's title in the page's language.
export function useDocumentTitle(): void {
  const { i18n } = useTranslation();
  useEffect(() => {
    const applyTitle = () => {
      document.title = i18n.t('app.title');
    };
    applyTitle();
    i18n.on('languageChanged', applyTitle);
    return () => i18n.off('languageChanged', applyTitle);
  }, [i18n]);
}
