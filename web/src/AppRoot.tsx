import type { i18n as I18n } from 'i18next';
import { I18nextProvider } from 'react-i18next';
import { MainView } from '@/main-view/MainView';

export function AppRoot({ i18n }: { i18n: I18n }) {
  return (
    <I18nextProvider i18n={i18n}>
      <MainView />
    </I18nextProvider>
  );
}
