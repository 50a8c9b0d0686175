import { transformWithEsbuild, type Plugin } from 'vite';

const TABLE_MODULE = /\/src\/i18n\/locales\/[a-z]{2}\.ts$/;

// The 18 translation tables are written as object literals for the people who
// keep them; in the page they become JSON text read with JSON.parse, which the
// browser scans and builds much faster than the same literals in script, and
// the page's start waits for that work. The texts and their order are kept
// exactly.
export function tablesAsJson(): Plugin {
  return {
    name: 'quorvelle-tables-as-json',
    enforce: 'pre',
    async transform(code, id) {
      if (!TABLE_MODULE.test(id)) return null;
      const script = await transformWithEsbuild(code, id, { loader: 'ts', format: 'cjs' });
      const module: { exports: { default?: unknown } } = { exports: {} };
      new Function('module', 'exports', script.code)(module, module.exports);
      if (typeof module.exports.default !== 'object' || module.exports.default === null) {
        this.error(`${id}: a translation table must be its module's default export`);
      }
      const json = JSON.stringify(module.exports.default);
      return { code: `export default JSON.parse(${JSON.stringify(json)});\n`, map: { mappings: '' } };
    },
  };
}
