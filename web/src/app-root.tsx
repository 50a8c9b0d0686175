import type { ReactNode } from 'react';
import { DirectionProvider } from '@radix-ui/react-direction';
import type { i18n as I18n } from 'i18next';
import { I18nextProvider, useTranslation } from 'react-i18next';
import { displayLanguage, documentDirection } from '@/i18n';
import { MainView } from '@/main-view/main-view';

// The control library reads the direction from its own context, not from the
// document: without it sliders and select lists stay left to right in Arabic
// and Hebrew while their labels follow the page.
function LanguageDirection({ children }: { children: ReactNode }) {
  const { i18n } = useTranslation();
  return <DirectionProvider dir={documentDirection(displayLanguage(i18n))}>{children}</DirectionProvider>;
}

export function AppRoot({ i18n }: { i18n: I18n }) {
  return (
    <I18nextProvider i18n={i18n}>
      <LanguageDirection>
        <MainView />
      </LanguageDirection>
    </I18nextProvider>
  );
}
