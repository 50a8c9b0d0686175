import { Globe } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Select, SelectContent, SelectItem, SelectTrigger } from '@/components/ui/select';
import { displayLanguage, LANGUAGES } from '@/i18n';

export function LanguageSelect() {
  const { t, i18n } = useTranslation();
  const current = displayLanguage(i18n);
  const label = LANGUAGES.find((language) => language.code === current)?.label ?? LANGUAGES[0].label;
  return (
    <Select value={current} onValueChange={(code) => void i18n.changeLanguage(code)}>
      <SelectTrigger className="h-9 w-auto gap-2" aria-label={t('language.label')}>
        <Globe className="h-4 w-4" aria-hidden="true" />
        <span>{label}</span>
      </SelectTrigger>
      <SelectContent>
        {LANGUAGES.map((language) => (
          <SelectItem key={language.code} value={language.code} lang={language.code}>
            {language.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}
