import { memo } from 'react';
import { Globe } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Select, SelectContent, SelectItem, SelectTrigger } from '@/components/ui/select';
import { useAfterFirstPaint } from '@/hooks/use-after-first-paint';
import { displayLanguage, LANGUAGES } from '@/i18n';

// The closed select still renders its 18 options out of sight (they serve the
// trigger's type-ahead) and settles them over several commits; that work waits
// until the page has painted, since the trigger shows the label by itself.
// Takes no props: the main view redraws several times a second while a clip
// loops, and this part need not redraw with it.
export const LanguageSelect = memo(function LanguageSelect() {
  const { t, i18n } = useTranslation();
  const withOptions = useAfterFirstPaint();
  const current = displayLanguage(i18n);
  const label = LANGUAGES.find((language) => language.code === current)?.label ?? LANGUAGES[0].label;
  return (
    <Select value={current} onValueChange={(code) => void i18n.changeLanguage(code)}>
      <SelectTrigger className="h-9 w-auto shrink-0 gap-2 whitespace-nowrap" aria-label={t('language.label')}>
        <Globe className="h-4 w-4" aria-hidden="true" />
        <span>{label}</span>
      </SelectTrigger>
      {withOptions && (
        <SelectContent>
          {LANGUAGES.map((language) => (
            <SelectItem key={language.code} value={language.code} lang={language.code}>
              {language.label}
            </SelectItem>
          ))}
        </SelectContent>
      )}
    </Select>
  );
});
