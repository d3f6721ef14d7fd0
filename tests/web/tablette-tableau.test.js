'use strict';
// Tablet player page: which board starts, where it is stored, USB arrivals and file import.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const {
  texteTableau,
  environnementTablette,
  etat,
  appelsPont,
  lireStockage,
  importer,
} = require('./aide/tablette-outils');

const tablette = environnementTablette();

const { ouvrir } = tablette;
const PAS_UN_TABLEAU = "Impossible d'ouvrir ce fichier : Ce fichier n'est pas un tableau Zelvane CAA.";

test("at start-up: the board kept by the app, else the browser's, else the welcome screen", async (t) => {
  const cas = [
    { nom: "the app's board", pont: { loadBoard: { retour: texteTableau('Appli') } }, titre: 'Accueil Appli' },
    {
      nom: 'empty app: browser storage',
      pont: { loadBoard: { retour: '' } },
      stockage: { 'caa-tableau': texteTableau('Navigateur') },
      titre: 'Accueil Navigateur',
    },
    {
      nom: 'loadBoard throws: browser storage',
      pont: { loadBoard: { jette: 'panne' } },
      stockage: { 'caa-tableau': texteTableau('Navigateur') },
      titre: 'Accueil Navigateur',
    },
    {
      nom: 'bridge without loadBoard: browser storage',
      pont: { checkInbox: { retour: '' } },
      stockage: { 'caa-tableau': texteTableau('Navigateur') },
      titre: 'Accueil Navigateur',
    },
    { nom: 'browser only', stockage: { 'caa-tableau': texteTableau('Navigateur') }, titre: 'Accueil Navigateur' },
    { nom: 'nothing kept', pont: { loadBoard: { retour: '' } }, titre: null },
    { nom: 'damaged text', pont: { loadBoard: { retour: '{"nom":"x","pages":' } }, titre: null },
    { nom: 'JSON that is not a board', pont: { loadBoard: { retour: '{"nom":"x"}' } }, titre: null },
    { nom: 'damaged storage, browser only', stockage: { 'caa-tableau': '[1,2]' }, titre: null },
  ];
  for (const c of cas) {
    await t.test(c.nom, async () => {
      const page = await ouvrir({ pont: c.pont, stockage: c.stockage });
      const e = await etat(page);
      assert.equal(e.titre, c.titre);
      assert.equal(e.accueil, c.titre === null);
      assert.equal(e.menu, false);
      // A board read back at start-up is not stored again.
      assert.deepEqual(await appelsPont(page, 'saveBoard'), []);
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test('a board waiting in the inbox comes before the kept board, and is kept', async () => {
  const page = await ouvrir({
    pont: {
      loadBoard: { retour: texteTableau('Ancien') },
      checkInbox: { file: [texteTableau('Arrivé')] },
      saveBoard: {},
    },
  });
  const e = await etat(page);
  assert.equal(e.titre, 'Accueil Arrivé');
  assert.equal(e.accueil, false);
  assert.equal(e.recu, true);
  assert.equal(e.texteRecu, '✅ Nouveau tableau reçu : « Arrivé »');
  const sauves = await appelsPont(page, 'saveBoard');
  assert.equal(sauves.length, 1);
  const garde = JSON.parse(sauves[0][1]);
  assert.equal(garde.nom, 'Arrivé');
  assert.equal(garde.format, 'zelvane-caa');
  assert.equal(await lireStockage(page, 'caa-tableau'), null);
});

test('USB reception: two arrivals in a row, the banner names the second and lasts 4000 ms after it', async () => {
  const page = await ouvrir({
    pont: { loadBoard: { retour: texteTableau('Départ') }, checkInbox: { file: [] }, saveBoard: {} },
  });
  assert.equal((await etat(page)).recu, false);
  await page.evaluate((b) => window.__pontConfig.checkInbox.file.push(b), texteTableau('Premier'));
  await page.clock.runFor(3000);
  let e = await etat(page);
  assert.equal(e.titre, 'Accueil Premier');
  assert.equal(e.texteRecu, '✅ Nouveau tableau reçu : « Premier »');
  assert.equal(e.recu, true);

  await page.evaluate((b) => window.__pontConfig.checkInbox.file.push(b), texteTableau('Second'));
  await page.clock.runFor(3000);
  e = await etat(page);
  assert.equal(e.titre, 'Accueil Second');
  assert.equal(e.texteRecu, '✅ Nouveau tableau reçu : « Second »');
  // The first arrival's hiding (due 4000 ms after it) must not cut the second banner short.
  await page.clock.runFor(3999);
  assert.equal((await etat(page)).recu, true);
  await page.clock.runFor(1);
  assert.equal((await etat(page)).recu, false);

  const noms = (await appelsPont(page, 'saveBoard')).map((a) => JSON.parse(a[1]).nom);
  assert.deepEqual(noms, ['Premier', 'Second']);
  assert.deepEqual(page.erreurs, []);
});

test('USB reception: a damaged arrival or an inbox that throws is ignored, the next one is received', async () => {
  const page = await ouvrir({
    pont: {
      loadBoard: { retour: texteTableau('Départ') },
      checkInbox: { file: ['{"nom":"coupé","pages":{', '{"nom":"sans pages"}', 'null'] },
      saveBoard: {},
    },
  });
  await page.clock.runFor(6000);
  let e = await etat(page);
  assert.equal(e.titre, 'Accueil Départ');
  assert.equal(e.recu, false);
  assert.equal(e.texteRecu, '');
  assert.deepEqual(await appelsPont(page, 'saveBoard'), []);

  await page.evaluate(() => {
    window.__pontConfig.checkInbox = { jette: 'dossier illisible' };
  });
  await page.clock.runFor(3000);
  assert.equal((await etat(page)).titre, 'Accueil Départ');

  await page.evaluate((b) => {
    window.__pontConfig.checkInbox = { file: [b] };
  }, texteTableau('Réparé'));
  await page.clock.runFor(3000);
  e = await etat(page);
  assert.equal(e.titre, 'Accueil Réparé');
  assert.equal(e.recu, true);
  assert.deepEqual(page.erreurs, []);
});

test('the name of a received board is shown as text, never as markup', async () => {
  const nom = '<img src=x onerror="window.__pirate=1">Tom & <b>Léa</b>';
  const page = await ouvrir({ pont: { checkInbox: { file: [texteTableau(nom)] }, saveBoard: {} } });
  await page.clock.runFor(100);
  const recu = await page.evaluate(() => ({
    texte: document.getElementById('recu').textContent,
    elements: document.getElementById('recu').children.length,
    pirate: window.__pirate,
  }));
  assert.deepEqual(recu, { texte: `✅ Nouveau tableau reçu : « ${nom} »`, elements: 0, pirate: undefined });
});

test('storing: the app keeps the board, else the browser', async (t) => {
  const cas = [
    { nom: 'saveBoard answers', pont: { saveBoard: {} }, parAppli: true, parNavigateur: false },
    { nom: 'saveBoard throws', pont: { saveBoard: { jette: 'disque plein' } }, parAppli: true, parNavigateur: true },
    { nom: 'bridge without saveBoard', pont: { loadBoard: { retour: '' } }, parAppli: false, parNavigateur: true },
    { nom: 'browser only', pont: undefined, parAppli: false, parNavigateur: true },
  ];
  for (const c of cas) {
    await t.test(c.nom, async () => {
      const page = await ouvrir({ pont: c.pont });
      assert.equal((await etat(page)).accueil, true);
      await page.click('#btnDemo');
      const e = await etat(page);
      assert.equal(e.accueil, false);
      assert.equal(e.titre, 'Accueil');
      const sauves = c.pont ? await appelsPont(page, 'saveBoard') : [];
      assert.equal(sauves.length, c.parAppli ? 1 : 0);
      if (c.parAppli) assert.equal(JSON.parse(sauves[0][1]).nom, 'Démo Zelvane');
      const stocke = await lireStockage(page, 'caa-tableau');
      if (c.parNavigateur) assert.equal(JSON.parse(stocke).nom, 'Démo Zelvane');
      else assert.equal(stocke, null);
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test('browser mode: the chosen demonstration board comes back at the next start-up', async () => {
  const page = await ouvrir();
  await page.click('#btnDemo');
  await page.reload();
  const e = await etat(page);
  assert.equal(e.titre, 'Accueil');
  assert.equal(e.accueil, false);
  assert.equal(await page.evaluate(() => document.querySelector('#app [aria-label="manger"]') !== null), true);
});

test('a browser storage that throws does not stop the page', async () => {
  const page = await ouvrir({ stockageCasse: true });
  assert.equal((await etat(page)).accueil, true);
  await page.click('#btnDemo');
  await page.clock.runFor(6000);
  const e = await etat(page);
  assert.equal(e.titre, 'Accueil');
  assert.equal(e.autorisation, false);
  assert.deepEqual(page.erreurs, []);
});

test('importing a board: played, kept, and the same file chosen twice is imported twice', async () => {
  const page = await ouvrir({ pont: { saveBoard: {} } });
  // The first time through the real picker, opened by touching the button-label of the home screen.
  const [selecteur] = await Promise.all([page.waitForEvent('filechooser'), page.click('#accueil label')]);
  await selecteur.setFiles({
    name: 'importe.caa',
    mimeType: 'application/octet-stream',
    buffer: Buffer.from(texteTableau('Importé')),
  });
  await page.waitForFunction(() => document.querySelector('#accueil input.importer').value === '', null, {
    polling: 20,
    timeout: 3000,
  });
  let e = await etat(page);
  assert.equal(e.titre, 'Accueil Importé');
  assert.equal(e.accueil, false);

  await page.click('#app [aria-label="Aller"]');
  assert.equal((await etat(page)).titre, 'Suite');
  await importer(page, 'menu', texteTableau('Importé'), 'importe.caa');
  e = await etat(page);
  // The second import restarts the board on its home page.
  assert.equal(e.titre, 'Accueil Importé');
  const noms = (await appelsPont(page, 'saveBoard')).map((a) => JSON.parse(a[1]).nom);
  assert.deepEqual(noms, ['Importé', 'Importé']);
  assert.deepEqual(page.alertes, []);
});

test('failed import: an alert with the message, the current board stays', async (t) => {
  const cas = [
    {
      nom: 'not JSON',
      contenu: "ceci n'est pas du JSON",
      message: (m) => m.startsWith("Impossible d'ouvrir ce fichier : ") && m.length > 34,
    },
    { nom: 'a JSON array', contenu: '[1,2,3]', message: (m) => m === PAS_UN_TABLEAU },
    { nom: 'an object without pages', contenu: '{"nom":"Courses"}', message: (m) => m === PAS_UN_TABLEAU },
    { nom: 'an empty file', contenu: '', message: (m) => m.startsWith("Impossible d'ouvrir ce fichier : ") },
  ];
  const page = await ouvrir({ pont: { loadBoard: { retour: texteTableau('Actuel') }, saveBoard: {} } });
  await page.click('#app [aria-label="Aller"]');
  for (const c of cas) {
    await t.test(c.nom, async () => {
      page.alertes.length = 0;
      await importer(page, 'menu', c.contenu);
      assert.equal(page.alertes.length, 1);
      assert.ok(c.message(page.alertes[0]), page.alertes[0]);
      const e = await etat(page);
      assert.equal(e.titre, 'Suite');
      assert.equal(e.accueil, false);
    });
  }
  assert.deepEqual(await appelsPont(page, 'saveBoard'), []);
  assert.deepEqual(page.erreurs, []);
});
