'use strict';
// JavaScript lint of the pages (their inline scripts too), the page tests and the benchmarks: eslint's recommended rules.
const js = require('@eslint/js');
const globals = require('globals');
const html = require('eslint-plugin-html');

module.exports = [
  { ignores: ['node_modules/', 'build/', 'build-windows/'] },
  js.configs.recommended,
  {
    // Taking members out of an object by destructuring the rest is how the tests compare.
    rules: { 'no-unused-vars': ['error', { ignoreRestSiblings: true }] },
  },
  {
    // The pages' scripts run in the browser as classic scripts.
    files: ['web/**/*.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser } },
  },
  {
    // The tablet page's inline script, under the same rules as the scripts it loads.
    files: ['web/**/*.html'],
    plugins: { html },
    languageOptions: { sourceType: 'script', globals: { ...globals.browser } },
  },
  {
    // The launcher reads the donation address from this declaration of the editor script.
    files: ['web/editor/editor.js'],
    rules: { 'no-unused-vars': ['error', { ignoreRestSiblings: true, varsIgnorePattern: '^LIEN_DON$' }] },
  },
  {
    // Tests, benchmarks and this file run in Node as CommonJS; the code they pass to the page
    // runs in the browser.
    files: [
      'tests/**/*.js',
      'bench/player.js',
      'bench/normaliser',
      'bench/editor',
      'bench/echange',
      'bench/historique',
      'bench/editeur-grand.js',
      'bench/relais*.js',
      'bench/mediane.js',
      'scripts/*.js',
      'eslint.config.js',
    ],
    languageOptions: {
      sourceType: 'commonjs',
      globals: { ...globals.node, ...globals.browser, CAA: 'readonly' },
    },
  },
];
