import js from '@eslint/js';
import html from 'eslint-plugin-html';
import globals from 'globals';

// The scripts the shell injects into every page, and the window tests' pages
// and helpers: they run in the web view as written, outside the page's build,
// so they are linted as browser code. Run from the repository's root (see the
// lint script), as these files live outside web/.
export default [
  {
    files: ['native/**/*.{js,html}'],
    plugins: { html },
    ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.browser } },
    rules: {
      ...js.configs.recommended.rules,
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
      'no-shadow': 'error',
    },
  },
  // Injected as user scripts, or put in front of a test's own script: classic
  // scripts, whose top-level names the code that follows may use.
  {
    files: ['native/src/shell/*.js', 'native/tests/shell/page_helpers.js'],
    languageOptions: { sourceType: 'script' },
    rules: { 'no-unused-vars': ['error', { vars: 'local', args: 'none', caughtErrors: 'none' }] },
  },
];
