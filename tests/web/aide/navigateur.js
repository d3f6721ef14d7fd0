'use strict';
// One headless Debian Chromium per test file, with the flags a closed network needs.
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { before, after, beforeEach, afterEach } = require('node:test');
const { installerDoublures } = require('./doublures');
const { demarrerServeur } = require('./serveur');

// Screenshots to look at go to build/captures/, which git does not track.
const CAPTURES = path.resolve(__dirname, '../../../build/captures');

const DRAPEAUX = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function lancerNavigateur() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: DRAPEAUX,
  });
}

// A fresh context with the speech and bridge test doubles installed before any page script runs.
// `options.voix`, `options.pont`: see doublures.js; other members go to newContext (viewport, hasTouch…).
async function nouvellePage(navigateur, options = {}) {
  const { voix, pont, ...optionsContexte } = options;
  const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 }, ...optionsContexte });
  await contexte.addInitScript(installerDoublures, { voix, pont });
  const page = await contexte.newPage();
  const erreurs = [];
  page.on('pageerror', (e) => erreurs.push(e));
  page.erreurs = erreurs;
  return page;
}

// Contexts kept from one test to the next, closed with their browser.
const gardes = new WeakSet();
function garderContexte(contexte) {
  gardes.add(contexte);
}

// Every context a test (or subtest) opens is closed when it ends, failed or not: a failing assertion
// would otherwise leave it running for the rest of the file. `navigateurDuFichier()` gives the
// file's browser, if launched yet.
function fermerContextesDesTests(navigateurDuFichier) {
  const dejaOuverts = [];
  beforeEach(() => {
    dejaOuverts.push(new Set(navigateurDuFichier()?.contexts() ?? []));
  });
  afterEach(async () => {
    const avant = dejaOuverts.pop();
    const ouverts = navigateurDuFichier()?.contexts() ?? [];
    await Promise.all(ouverts.filter((c) => !avant.has(c) && !gardes.has(c)).map((c) => c.close()));
  });
}

// One browser and one static server for the calling test file; `env.ouvrir(options)` calls
// `ouvrirPage(navigateur, urlDuServeur, options)` with them. `pagesHote`: test pages the server adds
// to the site (see demarrerServeur).
function environnementPage(ouvrirPage, pagesHote) {
  const env = {};
  before(async () => {
    env.navigateur = await lancerNavigateur();
    env.serveur = await demarrerServeur(pagesHote);
  });
  after(async () => {
    await env.navigateur.close();
    await env.serveur.fermer();
  });
  fermerContextesDesTests(() => env.navigateur);
  env.ouvrir = (options) => ouvrirPage(env.navigateur, env.serveur.url, options);
  return env;
}

// Saves a screenshot of the page as build/captures/<nom>.png.
async function capturer(page, nom) {
  fs.mkdirSync(CAPTURES, { recursive: true });
  await page.screenshot({ path: path.join(CAPTURES, `${nom}.png`) });
}

module.exports = {
  lancerNavigateur,
  nouvellePage,
  environnementPage,
  fermerContextesDesTests,
  garderContexte,
  capturer,
  CAPTURES,
  DRAPEAUX,
};
