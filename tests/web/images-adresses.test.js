'use strict';
// Pictures at other addresses than data URLs and the pictogram service: dropped when a board enters a page,
// counted for the user, never fetched; and the pages' Content-Security-Policy, served or opened from disk.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { lancerNavigateur, fermerContextesDesTests, nouvellePage, capturer } = require('./aide/navigateur');
const { demarrerServeur, RACINE } = require('./aide/serveur');
const { PNG, cellule } = require('./aide/tableaux');
const { png } = require('./aide/obz');
const { ouvrirEditeur, vue, brouillonApres, ouvrirFichier, attendreImages } = require('./aide/editeur');
const { ouvrirTablette, importer, lireStockage } = require('./aide/tablette-outils');

const PICTO = 'https://static.arasaac.org/pictograms/7/7_300.png';
const AILLEURS = ['http://ailleurs.test/a.png', '//ailleurs.test/b.png', 'https://ailleurs.test/c.png', 'img/d.png'];
const RETIREES = 'Images venant d’un autre site qu’ARASAAC, retirées';

// One page of a data URL, a pictogram and every other kind of address.
function tableauImages() {
  const images = [PNG, PICTO, ...AILLEURS];
  return {
    format: 'zelvane-caa',
    version: 1,
    nom: 'Images',
    accueil: 'pA',
    // prettier-ignore
    pages: { pA: { id: 'pA', nom: 'Accueil', lignes: 2, colonnes: 3, retourAuto: false, cases: images.map((image, i) => cellule(`c${i}`, { image })) } },
    reglages: {},
  };
}

let navigateur;
let serveur;
test.before(async () => {
  navigateur = await lancerNavigateur();
  serveur = await demarrerServeur();
});
test.after(async () => {
  await navigateur.close();
  await serveur.fermer();
});
fermerContextesDesTests(() => navigateur);

// Every request of the page's context, every policy violation the browser reports, and the relay's
// picture route answered with a PNG.
async function surveiller(page) {
  const requetes = [];
  const refus = [];
  page.context().on('request', (r) => requetes.push(r.url()));
  page.on('console', (m) => {
    if (m.text().includes('Content Security Policy')) refus.push(m.text());
  });
  await page.context().route('**/arasaac-img/**', (r) => r.fulfill({ contentType: 'image/png', body: png(4, 4) }));
  return {
    ailleurs: () => requetes.filter((u) => u.includes('ailleurs.test') || u.includes('/img/d.png')),
    pictos: () => requetes.filter((u) => u.includes('/pictograms/7/')),
    refus,
  };
}

test('editor: a board opened, drafted, tested and printed shows only its own and pictogram pictures', async () => {
  const page = await ouvrirEditeur(navigateur, `${serveur.url}/editor/`, { brouillon: '{"pages":{}}' });
  const suivi = await surveiller(page);
  await ouvrirFichier(page, JSON.stringify(tableauImages()), 'images.caa');
  await attendreImages(page, 2);
  assert.equal((await vue(page)).etat, `« images.caa » ouvert – ${RETIREES} : 4`);
  const brouillon = await brouillonApres(page);
  assert.deepEqual(
    brouillon.pages.pA.cases.map((c) => c.image),
    [PNG, PICTO, null, null, null, null],
    'allowed pictures kept as written',
  );
  assert.deepEqual(
    brouillon.pages.pA.cases.map((c) => c.label),
    ['c0', 'c1', 'c2', 'c3', 'c4', 'c5'],
    'the cells stay',
  );

  await page.click('#btnTester');
  await page.waitForSelector('#zoneTest .caa-case');
  await capturer(page, 'images-adresses-test');
  await page.keyboard.press('Escape');
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  assert.equal(await page.locator('.impression img').count(), 2);

  assert.deepEqual(suivi.ailleurs(), []);
  assert.ok(
    suivi.pictos().length > 0 && suivi.pictos().every((u) => u === `${serveur.url}/arasaac-img/pictograms/7/7_300.png`),
    suivi.pictos().join(),
  );
  assert.deepEqual(suivi.refus, []);
  assert.deepEqual(page.erreurs, []);
});

test('editor: an OBF import never fetches a picture from another host and its report lists it', async () => {
  const page = await ouvrirEditeur(navigateur, `${serveur.url}/editor/`, { brouillon: '{"pages":{}}' });
  const suivi = await surveiller(page);
  const obf = {
    format: 'open-board-0.1',
    id: 'b1',
    name: 'Importée',
    grid: { rows: 1, columns: 3, order: [['1', '2', '3']] },
    buttons: [
      { id: '1', label: 'loin', image_id: 'i1' },
      { id: '2', label: 'picto', image_id: 'i2' },
      { id: '3', label: 'autre', image_id: 'i3' },
    ],
    images: [
      { id: 'i1', url: AILLEURS[0] },
      { id: 'i2', url: PICTO },
      { id: 'i3', url: AILLEURS[2] },
    ],
  };
  await ouvrirFichier(page, JSON.stringify(obf), 'planche.obf');
  await page.waitForSelector('#dlgImport[open]');
  const report = await page.locator('#importListe').innerText();
  assert.match(
    report,
    /Images distantes non récupérées : http:\/\/ailleurs\.test\/a\.png, https:\/\/ailleurs\.test\/c\.png/,
    report,
  );
  const brouillon = await brouillonApres(page);
  const images = Object.values(brouillon.pages)[0].cases.map((c) => c.image);
  assert.deepEqual(
    [images[0], images[1].startsWith('data:image/'), images[2]],
    [null, true, null],
    'the pictogram is fetched and kept',
  );
  assert.deepEqual(suivi.ailleurs(), []);
  assert.deepEqual(suivi.pictos(), [`${serveur.url}/arasaac-img/pictograms/7/7_300.png`], 'through the relay');
  assert.deepEqual(suivi.refus, []);
});

test('tablet page: imported and stored boards make no request elsewhere; the stored board keeps its allowed pictures', async (t) => {
  for (const [trace, options] of [
    ['imported', {}],
    ['stored before start-up', { stockage: { 'caa-tableau': JSON.stringify(tableauImages()) } }],
  ]) {
    await t.test(trace, async () => {
      const page = await ouvrirTablette(navigateur, serveur.url, options);
      const suivi = await surveiller(page);
      await page.reload();
      if (!options.stockage) await importer(page, 'accueil', JSON.stringify(tableauImages()));
      await page.waitForFunction(() => document.querySelectorAll('#app img').length === 2, null, {
        polling: 20,
        timeout: 5000,
      });
      await capturer(page, `images-adresses-tablette-${options.stockage ? 'stocke' : 'importe'}`);
      assert.deepEqual(suivi.ailleurs(), []);
      assert.ok(
        suivi.pictos().every((u) => u === `${serveur.url}/arasaac-img/pictograms/7/7_300.png`),
        suivi.pictos().join(),
      );
      if (!options.stockage) {
        const stocke = JSON.parse(await lireStockage(page, 'caa-tableau'));
        assert.deepEqual(
          stocke.pages.pA.cases.map((c) => c.image),
          [PNG, PICTO, null, null, null, null],
        );
      }
      assert.deepEqual(suivi.refus, []);
      assert.deepEqual(page.alertes, []);
    });
  }
});

// The inline script and style of the tablet page run only by their hash: a change to either needs the new
// hash in the page's policy (the message gives it).
test('tablet page policy carries the hashes of its inline script and style', () => {
  const html = fs.readFileSync(path.join(RACINE, 'player/index.html'), 'utf8');
  const politique = /<meta http-equiv="Content-Security-Policy" content="([^"]+)">/.exec(html)[1];
  for (const [balise, directive] of [
    ['script', 'script-src'],
    ['style', 'style-src'],
  ]) {
    const blocs = [...html.matchAll(new RegExp(`<${balise}>([\\s\\S]*?)</${balise}>`, 'g'))];
    assert.equal(blocs.length, 1, balise);
    const empreinte = `'sha256-${crypto.createHash('sha256').update(blocs[0][1]).digest('base64')}'`;
    assert.ok(politique.includes(`${directive} 'self' ${empreinte};`), `${directive} needs ${empreinte}`);
  }
});

// Both pages work from disk and from a server, and their policy refuses a picture from elsewhere even when a
// script puts one in the page; pictures from the pictogram service and data URLs still show.
test('policy of both pages, served and from disk', async (t) => {
  const adresses = [
    ['editor served', `${serveur.url}/editor/`],
    ['editor from disk', pathToFileURL(path.join(RACINE, 'editor/index.html')).href],
    ['tablet page served', `${serveur.url}/player/`],
    ['tablet page from disk', pathToFileURL(path.join(RACINE, 'player/index.html')).href],
  ];
  for (const [trace, adresse] of adresses) {
    await t.test(trace, async () => {
      const page = await nouvellePage(navigateur);
      const suivi = await surveiller(page);
      // Answered like the real hosts: only the policy can keep the page from showing the first one.
      const atteints = [];
      for (const hote of ['http://ailleurs.test/**', 'https://static.arasaac.org/**']) {
        await page.context().route(hote, (r) => {
          atteints.push(r.request().url());
          r.fulfill({ contentType: 'image/png', body: png(4, 4) });
        });
      }
      await page.goto(adresse);
      await page.waitForFunction(
        () => document.querySelector('#grilleEdition .caa-case, #accueil:not([hidden])'),
        null,
        { timeout: 5000 },
      );
      const charge = await page.evaluate(
        async (images) =>
          Promise.all(
            images.map(
              (src) =>
                new Promise((fin) => {
                  const img = document.createElement('img');
                  img.onload = () => fin('chargée');
                  img.onerror = () => fin('refusée');
                  img.src = src;
                  document.body.append(img);
                }),
            ),
          ),
        [
          'http://ailleurs.test/x.png',
          'https://static.arasaac.org/pictograms/1/1_300.png',
          `data:image/png;base64,${png(2, 2).toString('base64')}`,
        ],
      );
      assert.deepEqual(charge, ['refusée', 'chargée', 'chargée'], 'elsewhere, pictogram service, data URL');
      assert.deepEqual(atteints, ['https://static.arasaac.org/pictograms/1/1_300.png']);
      assert.equal(suivi.refus.length, 1, suivi.refus.join('\n'));
      assert.match(suivi.refus[0], /http:\/\/ailleurs\.test\/x\.png.*img-src/);
      assert.deepEqual(page.erreurs, []);
    });
  }
});
