'use strict';
// Tablet player page: the file access request and the USB reception diagnostic.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const {
  texteTableau, environnementTablette, etat, appelsPont, lireStockage, ouvrirMenu,
} = require('./aide/tablette-outils');

const tablette = environnementTablette();

const PRETE = '✅ Réception prête : sur le PC, cliquez sur « Envoyer sur la tablette ».';
const MANQUANTE = '⚠ Autorisation manquante.';

const ouvrir = (pont, options = {}) =>
  tablette.ouvrir({ pont: { loadBoard: { retour: texteTableau('Tom') }, ...pont }, ...options });

const definirAcces = (page, valeur) => page.evaluate((v) => { window.__pontConfig.hasFileAccess = { retour: v }; }, valeur);

test('demande d\'accès : 800 ms après le démarrage, et seulement quand l\'accès manque', async (t) => {
  const cas = [
    { nom: 'accès refusé', pont: { hasFileAccess: { retour: false } }, montre: true },
    { nom: 'accès refusé, « Plus tard » déjà répondu', pont: { hasFileAccess: { retour: false } }, stockage: { 'caa-autorisation-plus-tard': '1' }, montre: false },
    { nom: 'accès accordé', pont: { hasFileAccess: { retour: true } }, montre: false },
    { nom: 'hasFileAccess lève', pont: { hasFileAccess: { jette: 'SecurityException' } }, montre: false },
    { nom: 'pont sans hasFileAccess', pont: {}, montre: false },
    { nom: 'navigateur seul', navigateurSeul: true, montre: false },
  ];
  for (const c of cas) {
    await t.test(c.nom, async () => {
      const page = c.navigateurSeul
        ? await tablette.ouvrir()
        : await ouvrir(c.pont, { stockage: c.stockage });
      await page.clock.runFor(799);
      assert.equal((await etat(page)).autorisation, false);
      await page.clock.runFor(1);
      assert.equal((await etat(page)).autorisation, c.montre);
      assert.deepEqual(page.erreurs, []);
      await page.context().close();
    });
  }
});

test('« Autoriser » ouvre l\'écran système ; la demande part dès que l\'accès est vu', async (t) => {
  await t.test('par la vérification de chaque seconde', async () => {
    const page = await ouvrir({ hasFileAccess: { retour: false }, requestFileAccess: {} });
    await page.clock.runFor(800);
    await page.click('#btnAutoriser');
    assert.equal((await appelsPont(page, 'requestFileAccess')).length, 1);
    await page.clock.runFor(3000);
    assert.equal((await etat(page)).autorisation, true);
    await definirAcces(page, true);
    await page.clock.runFor(1000);
    assert.equal((await etat(page)).autorisation, false);
    await page.context().close();
  });

  await t.test('au retour dans l\'appli, sans attendre', async () => {
    const page = await ouvrir({ hasFileAccess: { retour: false }, requestFileAccess: {} });
    await page.clock.runFor(800);
    await page.click('#btnAutoriser');
    await definirAcces(page, true);
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    assert.equal((await etat(page)).autorisation, false);
    await page.context().close();
  });

  await t.test('sans requestFileAccess, rien ne casse', async () => {
    const page = await ouvrir({ hasFileAccess: { retour: false } });
    await page.clock.runFor(800);
    await page.click('#btnAutoriser');
    assert.equal((await etat(page)).autorisation, true);
    assert.deepEqual(page.erreurs, []);
    await page.context().close();
  });
});

test('« Plus tard » est retenu, mais le diagnostic USB ramène la demande', async () => {
  const page = await ouvrir({ hasFileAccess: { retour: false }, inboxInfo: { retour: 'Dossier Zelvane : absent' } });
  await page.clock.runFor(800);
  await page.click('#btnPlusTard');
  assert.equal((await etat(page)).autorisation, false);
  assert.equal(await lireStockage(page, 'caa-autorisation-plus-tard'), '1');

  await page.clock.runFor(5000);
  assert.equal((await etat(page)).autorisation, false);

  await ouvrirMenu(page);
  await page.click('#btnUsb');
  const e = await etat(page);
  assert.equal(e.menu, false);
  assert.equal(e.autorisation, true);
  assert.equal(await page.locator('#diagUsb').textContent(), 'Dossier Zelvane : absent\n' + MANQUANTE);
  await page.context().close();
});

test('diagnostic USB : le texte de l\'appli tel quel, puis l\'état de la réception', async (t) => {
  const info = 'Dossier public : /storage/emulated/0/Zelvane <ok>\nDossier de l\'appli : 2 fichiers & <b>rien</b>';
  const cas = [
    { nom: 'appli qui répond', pont: { inboxInfo: { retour: info }, hasFileAccess: { retour: true } }, attendu: info + '\n' + PRETE },
    { nom: 'inboxInfo qui lève', pont: { inboxInfo: { jette: 'panne' } }, attendu: 'Diagnostic indisponible\n' + PRETE },
    { nom: 'pont sans inboxInfo', pont: {}, attendu: 'Diagnostic indisponible\n' + PRETE },
    { nom: 'navigateur seul', navigateurSeul: true, attendu: 'Diagnostic indisponible\n' + PRETE },
  ];
  for (const c of cas) {
    await t.test(c.nom, async () => {
      const page = c.navigateurSeul
        ? await tablette.ouvrir({ stockage: { 'caa-tableau': texteTableau('Tom') } })
        : await ouvrir(c.pont);
      await ouvrirMenu(page);
      assert.equal(await page.locator('#diagUsb').isVisible(), false);
      await page.click('#btnUsb');
      const diag = await page.evaluate(() => {
        const d = document.getElementById('diagUsb');
        return { texte: d.textContent, elements: d.children.length, vu: d.checkVisibility() };
      });
      assert.deepEqual(diag, { texte: c.attendu, elements: 0, vu: true });
      const e = await etat(page);
      assert.equal(e.menu, true);
      assert.equal(e.autorisation, false);
      assert.deepEqual(page.erreurs, []);
      await page.context().close();
    });
  }
});

test('sans tableau et sans accès, la demande d\'accès passe au-dessus de l\'accueil', async () => {
  const page = await ouvrir({ loadBoard: { retour: '' }, hasFileAccess: { retour: false } });
  await page.clock.runFor(800);
  const e = await etat(page);
  assert.equal(e.accueil, true);
  assert.equal(e.autorisation, true);
  const dessus = await page.evaluate(() => document.elementFromPoint(innerWidth / 2, innerHeight / 2).closest('.ecran').id);
  assert.equal(dessus, 'autorisation');
  await page.click('#btnPlusTard');
  assert.equal((await etat(page)).accueil, true);
  await page.context().close();
});
