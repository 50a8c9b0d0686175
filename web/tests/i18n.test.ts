import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyDocumentLanguage, createI18n, displayLanguage, followDocumentLanguage, LANGUAGES } from '@/i18n';
import en from '@/i18n/locales/en';
import { resources } from '@/i18n/resources';

function withBrowserLanguages(languages: string[]) {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages);
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(languages[0] ?? '');
}

afterEach(() => {
  document.documentElement.removeAttribute('lang');
  document.documentElement.removeAttribute('dir');
});

describe('LANGUAGES', () => {
  it('offers the 18 languages in the order of the select', () => {
    expect(LANGUAGES.map((language) => language.code).join(' ')).toBe(
      'en es pt fr de it pl ru tr id vi th zh ja ko hi ar he',
    );
  });
});

describe('language detection', () => {
  it.each([
    ['a stored code outside the 18 gives way to the browser', 'xx', ['fr-CA', 'en'], 'fr-CA', 'fr'],
    ['the stored code wins over the browser', 'de', ['fr'], 'de', 'de'],
    ['a regional code is kept as detected and shown by its base', null, ['pt-BR'], 'pt-BR', 'pt'],
    ['the first supported browser language is taken', null, ['xx-YY', 'ko-KR', 'ja'], 'ko-KR', 'ko'],
    ['nothing supported means English', 'klingon', ['xx', 'yy-ZZ'], 'en', 'en'],
  ])('%s', (_name, stored, browser, language, base) => {
    if (stored) localStorage.setItem('quorvelle-lang', stored);
    withBrowserLanguages(browser);
    const i18n = createI18n();
    expect(i18n.language).toBe(language);
    expect(localStorage.getItem('quorvelle-lang')).toBe(language);
    // Texts use the base language's table.
    expect(displayLanguage(i18n)).toBe(base);
  });

  it('stores every later choice and follows it with the document language', async () => {
    withBrowserLanguages(['en-US']);
    const i18n = createI18n();
    followDocumentLanguage(i18n);
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(['en', 'ltr']);
    await i18n.changeLanguage('he');
    expect(localStorage.getItem('quorvelle-lang')).toBe('he');
    const shown = 'he';
    expect(document.documentElement.lang).toBe(shown);
  });
});

describe('applyDocumentLanguage', () => {
  it.each([
    ['ar', 'rtl'],
    ['he', 'rtl'],
    ['ar-EG', 'rtl'],
    ['en', 'ltr'],
    ['pt-BR', 'ltr'],
    ['ja', 'ltr'],
  ])('%s reads %s', (code, dir) => {
    applyDocumentLanguage(code);
    expect(document.documentElement.getAttribute('lang')).toBe(code);
    expect(document.documentElement.getAttribute('dir')).toBe(dir);
  });
});

// Keys of a table as "group.key", plural forms folded onto their base key.
function keys(table: Record<string, Record<string, string>>) {
  return Object.entries(table)
    .flatMap(([group, entries]) =>
      Object.keys(entries).map((key) => `${group}.${key.replace(/_(zero|one|two|few|many|other)$/, '')}`),
    )
    .filter((key, index, all) => all.indexOf(key) === index)
    .sort();
}

function markers(text: string) {
  return [...(text.match(/\{\{\w+\}\}|<\/?\w+>/g) ?? [])].sort();
}

describe.each(LANGUAGES.map((language) => language.code))('the %s table', (code) => {
  // A language offered without a table fails here rather than being passed over.
  const table = (resources as Record<string, { translation: Record<string, Record<string, string>> }>)[code]
    ?.translation as Record<string, Record<string, string>>;

  it('is in the bundle', () => {
    expect(table).toBeDefined();
  });

  it('has every key of English with the same placeholders and tags', () => {
    expect(keys(table)).toEqual(keys(en as never));
    for (const [group, entries] of Object.entries(en as Record<string, Record<string, string>>)) {
      for (const [key, english] of Object.entries(entries)) {
        if (key.startsWith('logEntries')) continue;
        expect(markers(table[group][key]), `${code} ${group}.${key}`).toEqual(markers(english));
      }
    }
    expect(table.app.title.startsWith('Quorvelle - ')).toBe(true);
    expect(table.advanced.loopTimes).toBe('{{count}}×');
    expect(table.loop.covered).toContain('Quorvelle Virtual Camera');
  });

  it('has a log-entry form for every plural category the platform picks', () => {
    const i18n = createI18n();
    void i18n.changeLanguage(code);
    const rules = new Intl.PluralRules(code);
    for (const count of [0, 1, 2, 3, 4, 5, 11, 12, 21, 22, 25, 100, 101, 102, 111]) {
      const form = table.advanced[`logEntries_${rules.select(count)}`];
      expect(form, `${code} ${count} (${rules.select(count)})`).toBeTruthy();
      expect(i18n.t('advanced.logEntries', { count })).toBe(form.replace('{{count}}', String(count)));
    }
  });
});
