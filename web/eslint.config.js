import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import path from 'node:path';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// Imports run one way: the app (app-root, main-view) uses the features, the
// features use the shared folders, and nothing imports back. A feature
// reaches its own files by relative path and no other feature at all.
const APP = ['@/app-root', '@/main-view', '@/main-view/*'];
const FEATURES = ['@/features', '@/features/*'];
const OUT_OF_FOLDER = ['../*'];

function forbid(groups, message) {
  return ['error', { patterns: [{ group: groups, message }] }];
}

// One file per component, named in kebab case and exporting PascalCase
// parts, as the ui folder does; every other file follows the same case.
const KEBAB_FILE = /^[a-z0-9]+(-[a-z0-9]+)*(\.[a-z0-9]+)*$/;
const fileNames = {
  rules: {
    'kebab-case': {
      meta: { type: 'suggestion', schema: [], messages: { name: 'File name "{{name}}" is not kebab case.' } },
      create(context) {
        const name = path.basename(context.filename);
        return {
          Program(node) {
            if (!KEBAB_FILE.test(name)) context.report({ node, messageId: 'name', data: { name } });
          },
        };
      },
    },
  },
};

export default tseslint.config(
  { ignores: ['node_modules', 'test-results'] },
  {
    plugins: { 'file-names': fileNames },
    rules: { 'file-names/kebab-case': 'error' },
  },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    plugins: { 'react-hooks': reactHooks },
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['src/components/**', 'src/hooks/**', 'src/lib/**', 'src/i18n/**'],
    rules: {
      'no-restricted-imports': forbid(
        [...APP, ...FEATURES, ...OUT_OF_FOLDER],
        'A shared folder holds only what features share: it imports no feature and nothing of the app.',
      ),
    },
  },
  {
    files: ['src/features/**'],
    rules: {
      'no-restricted-imports': forbid(
        [...APP, ...FEATURES, ...OUT_OF_FOLDER],
        'A feature imports its own files by relative path, the shared folders by alias, and no other feature or the app.',
      ),
    },
  },
  {
    files: ['**/*.{js,mjs}'],
    extends: [js.configs.recommended],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: {
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      'no-shadow': 'error',
    },
  },
);
