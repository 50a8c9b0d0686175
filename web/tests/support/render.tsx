import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { I18nextProvider } from 'react-i18next';
import { createI18n } from '@/i18n';

// Renders with a fresh English translation instance, as the page does.
export function renderWithI18n(ui: ReactElement) {
  localStorage.setItem('quorvelle-lang', 'en');
  const i18n = createI18n();
  return { i18n, ...render(<I18nextProvider i18n={i18n}>{ui}</I18nextProvider>) };
}
