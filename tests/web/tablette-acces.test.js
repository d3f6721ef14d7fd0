'use strict';
// Tablet player page: the file access request and the USB reception diagnostic.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const {
  texteTableau,
  environnementTablette,
  etat,
  appelsPont,
  lireStockage,
  ouvrirMenu,
} = require('./aide/tablette-outils');

const tablette = environnementTablette();

const PRETE = '✅ Réception prête : sur le PC, cliquez sur « Envoyer sur la tablette ».';
const MANQUANTE = '⚠ Autorisation manquante.';

const ouvrir = (pont, options = {}) =>
  tablette.ouvrir({ pont: { loadBoard: { retour: texteTableau('Tom') }, ...pont }, ...options });

const definirAcces = (page, valeur) =>
  page.evaluate((v) => {
    window.__pontConfig.hasFileAccess = { retour: v };
  }, valeur);

test('access request: 800 ms after start-up, and only when access is missing', async (t) => {
  const cas = [
    { nom: 'access denied', pont: { hasFileAccess: { retour: false } }, montre: true },
    {
      nom: 'access denied, "Plus tard" already answered',
      pont: { hasFileAccess: { retour: false } },
      stockage: { 'caa-autorisation-plus-tard': '1' },
      montre: false,
    },
    { nom: 'access granted', pont: { hasFileAccess: { retour: true } }, montre: false },
    { nom: 'hasFileAccess throws', pont: { hasFileAccess: { jette: 'SecurityException' } }, montre: false },
    { nom: 'bridge without hasFileAccess', pont: {}, montre: false },
    { nom: 'browser only', navigateurSeul: true, montre: false },
  ];
  for (const c of cas) {
    await t.test(c.nom, async () => {
      const page = c.navigateurSeul ? await tablette.ouvrir() : await ouvrir(c.pont, { stockage: c.stockage });
      await page.clock.runFor(799);
      assert.equal((await etat(page)).autorisation, false);
      await page.clock.runFor(1);
      assert.equal((await etat(page)).autorisation, c.montre);
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test('"Autoriser" opens the system screen; the request goes as soon as access is seen', async (t) => {
  await t.test('through the check every second', async () => {
    const page = await ouvrir({ hasFileAccess: { retour: false }, requestFileAccess: {} });
    await page.clock.runFor(800);
    await page.click('#btnAutoriser');
    assert.equal((await appelsPont(page, 'requestFileAccess')).length, 1);
    await page.clock.runFor(3000);
    assert.equal((await etat(page)).autorisation, true);
    await definirAcces(page, true);
    await page.clock.runFor(1000);
    assert.equal((await etat(page)).autorisation, false);
  });

  await t.test('on return to the app, without waiting', async () => {
    const page = await ouvrir({ hasFileAccess: { retour: false }, requestFileAccess: {} });
    await page.clock.runFor(800);
    await page.click('#btnAutoriser');
    await definirAcces(page, true);
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    assert.equal((await etat(page)).autorisation, false);
  });

  await t.test('without requestFileAccess, nothing breaks', async () => {
    const page = await ouvrir({ hasFileAccess: { retour: false } });
    await page.clock.runFor(800);
    await page.click('#btnAutoriser');
    assert.equal((await etat(page)).autorisation, true);
    assert.deepEqual(page.erreurs, []);
  });
});

test('"Plus tard" is remembered, but the USB diagnostic brings the request back', async () => {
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
});

test("USB diagnostic: the app's text as it stands, then the reception state", async (t) => {
  const info = "Dossier public : /storage/emulated/0/Zelvane <ok>\nDossier de l'appli : 2 fichiers & <b>rien</b>";
  const cas = [
    {
      nom: 'app that answers',
      pont: { inboxInfo: { retour: info }, hasFileAccess: { retour: true } },
      attendu: info + '\n' + PRETE,
    },
    { nom: 'inboxInfo throws', pont: { inboxInfo: { jette: 'panne' } }, attendu: 'Diagnostic indisponible\n' + PRETE },
    { nom: 'bridge without inboxInfo', pont: {}, attendu: 'Diagnostic indisponible\n' + PRETE },
    { nom: 'browser only', navigateurSeul: true, attendu: 'Diagnostic indisponible\n' + PRETE },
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
    });
  }
});

test('without a board or access, the access request shows above the welcome screen', async () => {
  const page = await ouvrir({ loadBoard: { retour: '' }, hasFileAccess: { retour: false } });
  await page.clock.runFor(800);
  const e = await etat(page);
  assert.equal(e.accueil, true);
  assert.equal(e.autorisation, true);
  const dessus = await page.evaluate(
    () => document.elementFromPoint(innerWidth / 2, innerHeight / 2).closest('.ecran').id,
  );
  assert.equal(dessus, 'autorisation');
  await page.click('#btnPlusTard');
  assert.equal((await etat(page)).accueil, true);
});
