import { describe, expect, it } from 'vitest';
import en from '../src/i18n/locales/en';
import { resources } from '../src/i18n/resources';

type Table = Record<string, Record<string, string>>;

const ORDER = [
  'en',
  'es',
  'pt',
  'fr',
  'de',
  'it',
  'pl',
  'ru',
  'tr',
  'id',
  'vi',
  'th',
  'zh',
  'ja',
  'ko',
  'hi',
  'ar',
  'he',
];

// The plural forms each language writes for a counted key.
const PLURAL_FORMS: Record<string, string[]> = Object.fromEntries(ORDER.map((lng) => [lng, ['one', 'other']]));
PLURAL_FORMS.ru = ['one', 'few', 'many', 'other'];
PLURAL_FORMS.pl = ['one', 'few', 'many', 'other'];
PLURAL_FORMS.he = ['one', 'two', 'many', 'other'];
PLURAL_FORMS.ar = ['zero', 'one', 'two', 'few', 'many', 'other'];

// Arabic and Hebrew may spell out the number in these forms.
const SPELLED_OUT: Record<string, string[]> = { ar: ['zero', 'one', 'two'], he: ['one', 'two'] };

const SUFFIX = /_(zero|one|two|few|many|other)$/;
const QUOTED_NAME = /^[«„“「‘”»]\u00a0?Quorvelle Virtual Camera\u00a0?[»“”」’«]$/u;

const table = (lng: string) => (resources as unknown as Record<string, { translation: Table }>)[lng].translation;

const logicalKeys = (group: Record<string, string>) =>
  [...new Set(Object.keys(group).map((key) => key.replace(SUFFIX, '')))].sort();

const placeholders = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();
const tags = (text: string) => [...text.matchAll(/<\/?\w+>/g)].map((m) => m[0]);
const tagged = (text: string, tag: string) => text.match(new RegExp(`<${tag}>(.*?)</${tag}>`))?.[1];

// The forms of every counted key: { 'advanced.logEntries': { one: ..., other: ... } }.
function pluralKeys(t: Table) {
  const out: Record<string, Record<string, string>> = {};
  for (const [group, keys] of Object.entries(t)) {
    for (const [key, text] of Object.entries(keys)) {
      const form = key.match(SUFFIX)?.[1];
      if (form) (out[`${group}.${key.replace(SUFFIX, '')}`] ??= {})[form] = text;
    }
  }
  return out;
}

const english = en as unknown as Table;
const englishPlurals = pluralKeys(english);

describe('translation resources', () => {
  it('offers the 18 languages in the order of the language select', () => {
    expect(Object.keys(resources)).toEqual(ORDER);
    expect(table('en')).toBe(en);
  });

  it('English has the 13 groups and 112 keys, one of them counted in two forms', () => {
    const groups = Object.keys(english);
    expect(groups).toHaveLength(13);
    expect(groups.reduce((n, g) => n + Object.keys(english[g]).length, 0)).toBe(112);
    expect(Object.keys(englishPlurals)).toEqual(['advanced.logEntries']);
  });

  describe.each(ORDER)('%s', (lng) => {
    const t = table(lng);

    it('has exactly the groups and keys of English', () => {
      expect(Object.keys(t).sort()).toEqual(Object.keys(english).sort());
      for (const group of Object.keys(english)) {
        expect(logicalKeys(t[group]), group).toEqual(logicalKeys(english[group]));
      }
    });

    it('keeps the placeholders and tags of English in every text', () => {
      for (const [group, keys] of Object.entries(english)) {
        for (const [key, source] of Object.entries(keys)) {
          if (SUFFIX.test(key)) continue;
          const text = t[group][key];
          expect(text.trim(), `${group}.${key}`).not.toBe('');
          expect(placeholders(text), `${group}.${key}`).toEqual(placeholders(source));
          expect(tags(text), `${group}.${key}`).toEqual(tags(source));
        }
      }
    });

    it('writes every plural form of the language, each counting with the English placeholder', () => {
      const plurals = pluralKeys(t);
      expect(Object.keys(plurals)).toEqual(Object.keys(englishPlurals));
      for (const [key, forms] of Object.entries(plurals)) {
        expect(Object.keys(forms).sort(), key).toEqual([...PLURAL_FORMS[lng]].sort());
        for (const [form, text] of Object.entries(forms)) {
          expect(text.trim(), `${key}_${form}`).not.toBe('');
          expect(tags(text), `${key}_${form}`).toEqual([]);
          const spelled = SPELLED_OUT[lng]?.includes(form) && placeholders(text).length === 0;
          if (!spelled) expect(placeholders(text), `${key}_${form}`).toEqual(['count']);
        }
      }
    });

    it('keeps the product, camera and meeting program names', () => {
      expect(t.app.title.startsWith('Quorvelle - ')).toBe(true);
      expect(t.app.title.length).toBeGreaterThan('Quorvelle - '.length + 3);
      expect(t.step1.noCamera).toContain('Quorvelle');
      expect(t.advanced.loopTimes).toBe('{{count}}×');
      expect(tagged(t.loop.covered, 'device')).toMatch(QUOTED_NAME);
      const apps = tagged(t.loop.covered, 'apps') ?? '';
      for (const name of ['Zoom', 'Teams', 'Meet']) expect(apps).toContain(name);
    });
  });

  // The platform's plural rules decide the form; whatever they pick must exist.
  it.each(['en', 'ru', 'pl', 'he', 'ar'])('%s has the form the plural rules pick for each count', (lng) => {
    const rules = new Intl.PluralRules(lng);
    const advanced = table(lng).advanced;
    for (const count of [0, 1, 2, 3, 4, 5, 10, 11, 12, 14, 20, 21, 22, 25, 100, 101, 102, 103, 111, 1000, 1.5]) {
      const key = `logEntries_${rules.select(count)}`;
      expect(advanced[key], `${lng} ${count} -> ${key}`).toBeDefined();
    }
  });
});
