'use strict';
// Accessibility: axe-core (WCAG 2.1 A and AA) on every state of the editor and the tablet page that a user
// reaches, on the demonstration board, which shows every category colour.
const test = require('node:test');
const assert = require('node:assert/strict');
const { tableauEssai, environnementEditeur } = require('./aide/editeur');
const { ouvrirTablette, ouvrirMenu } = require('./aide/tablette-outils');
const { ecrireZip } = require('./aide/obz');
const { capturer } = require('./aide/navigateur');
const { violations } = require('./aide/acces');

const env = environnementEditeur();

// Colours, texts and a viewport fixed for the product, kept although a rule flags them; each is excused
// for its own element and rule only.
const ECARTS = [
  // The test button: white on the product's green (3.6:1), its colours shared with the drop-target outline.
  { regle: 'color-contrast', cible: '.vert' },
  // The send outcome's large green line: 18 px bold (large text begins at 18.7 px bold) in the same green.
  { regle: 'color-contrast', cible: '.gros.ok' },
  // The player's grey placeholder of the empty sentence, and the tablet's grey credit line (3.2:1 on white).
  { regle: 'color-contrast', cible: '.caa-phrase-vide, .carte .credit' },
  // The sentence button is named by what it does ("Lire la phrase"); what it shows is the sentence itself.
  { regle: 'label-content-name-mismatch', cible: '.caa-phrase' },
  // The tablet page does not zoom: a finger held or sliding on the board must never move the cells away.
  { regle: 'meta-viewport', cible: 'meta[name="viewport"]' },
];

async function editeurDemo() {
  const page = await env.ouvrir({ brouillon: JSON.stringify(tableauEssai()) });
  page.reponses.push(true);
  await page.click('#btnDemo');
  return page;
}

// A package whose import leaves a report: one stray board that cannot be read.
const PAQUET_RAPPORT = ecrireZip([
  { nom: 'manifest.json', donnees: { format: 'open-board-0.1', root: 'boards/m.obf', paths: { boards: { m: 'boards/m.obf' } } } },
  {
    nom: 'boards/m.obf',
    donnees: {
      format: 'open-board-0.1', id: 'm', locale: 'fr', name: 'Maison', grid: { rows: 1, columns: 1, order: [['1']] },
      buttons: [{ id: '1', label: 'oui' }], images: [], sounds: [],
    },
  },
  { nom: 'brouillon.obf', donnees: '{"id": "b", "buttons": [' },
]);

// Each state as the user reaches it, from a fresh page.
const ETATS = [
  { trace: 'editor at rest', ouvrir: editeurDemo },
  {
    trace: 'editor, a cell selected',
    ouvrir: async () => {
      const page = await editeurDemo();
      await page.click('#grilleEdition > .caa-case >> nth=0');
      return page;
    },
  },
  {
    trace: 'editor, settings dialog',
    ouvrir: async () => {
      const page = await editeurDemo();
      await page.click('#btnReglages');
      return page;
    },
  },
  {
    trace: 'editor, tablet send dialog with its outcome',
    ouvrir: async () => {
      const page = await editeurDemo();
      await page.route('**/envoyer-tablette', (route) => route.fulfill({
        contentType: 'application/json; charset=utf-8',
        body: JSON.stringify({ appareils: [{ nom: 'Galaxy Tab A', stockage: true, appli: true, envoye: 'direct', autorisee: true }] }),
      }));
      await page.click('#btnTablette');
      await page.waitForFunction(() => !document.getElementById('envoiReessayer').disabled, null, { polling: 20, timeout: 15000 });
      return page;
    },
  },
  {
    trace: 'editor, tablet send dialog while waiting',
    ouvrir: async () => {
      const page = await editeurDemo();
      await page.route('**/envoyer-tablette', () => {});
      await page.click('#btnTablette');
      await page.waitForSelector('#envoiEtat .attente-rond');
      return page;
    },
  },
  {
    trace: 'editor, donation dialog',
    ouvrir: async () => {
      const page = await editeurDemo();
      await page.click('#btnDon');
      return page;
    },
  },
  {
    trace: 'editor, import report',
    ouvrir: async () => {
      const page = await editeurDemo();
      await page.locator('#fichierOuvrir').setInputFiles({ name: 'maison.obz', mimeType: 'application/octet-stream', buffer: PAQUET_RAPPORT });
      await page.waitForFunction(() => document.getElementById('dlgImport').open, null, { polling: 20, timeout: 15000 });
      return page;
    },
  },
  {
    trace: 'editor, test mode',
    ouvrir: async () => {
      const page = await editeurDemo();
      await page.click('#btnTester');
      return page;
    },
  },
  {
    trace: 'editor, print sheets',
    ouvrir: async () => {
      const page = await editeurDemo();
      await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
      await page.emulateMedia({ media: 'print' });
      return page;
    },
  },
  {
    trace: 'tablet, welcome screen',
    ouvrir: async () => {
      const page = await ouvrirTablette(env.navigateur, env.serveur.url);
      await page.waitForSelector('#accueil:not([hidden])');
      return page;
    },
  },
  {
    trace: 'tablet, a board',
    ouvrir: async () => {
      const page = await ouvrirTablette(env.navigateur, env.serveur.url);
      await page.click('#btnDemo');
      return page;
    },
  },
  {
    trace: 'tablet, its menu open',
    ouvrir: async () => {
      const page = await ouvrirTablette(env.navigateur, env.serveur.url);
      await page.click('#btnDemo');
      await ouvrirMenu(page);
      return page;
    },
  },
];

test('no WCAG 2.1 A or AA violation in any state of the pages', async (t) => {
  for (const e of ETATS) {
    await t.test(e.trace, async () => {
      const page = await e.ouvrir();
      try {
        assert.deepEqual(await violations(page, ECARTS), []);
      } finally {
        await capturer(page, `acces-${e.trace.replace(/[^a-z]+/g, '-')}`);
        await page.context().close();
      }
    });
  }
});
