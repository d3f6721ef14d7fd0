'use strict';
// Two editor windows of one profile share one draft: only one writes it; the other says so, and working there
// hands the board over with every edit made in the first window.
const test = require('node:test');
const assert = require('node:assert/strict');
const { environnementEditeur, vue, lireBrouillon, attendreDemarrage } = require('./aide/editeur');
const { capturer } = require('./aide/navigateur');

const env = environnementEditeur();

const DEJA = 'Le tableau est déjà ouvert dans une autre fenêtre.';
const CEDE =
  "Le tableau est maintenant ouvert dans une autre fenêtre : vos modifications y sont reprises, cette fenêtre n'écrit plus le brouillon.";
const REPRIS = 'Le tableau est repris dans cette fenêtre';

// What the other-window message shows: null while it is closed.
const message = (page) =>
  page.evaluate(() =>
    document.getElementById('dlgAutreFenetre').open ? document.getElementById('autreFenetreTexte').textContent : null,
  );

async function deuxiemeFenetre(premiere) {
  const page = await premiere.context().newPage();
  page.erreurs = [];
  page.on('pageerror', (e) => page.erreurs.push(e));
  await page.goto(premiere.url());
  await attendreDemarrage(page);
  return page;
}

test('the second window writes nothing until asked to work there; then each hands over its unsaved edits', async () => {
  const a = await env.ouvrir();
  const b = await deuxiemeFenetre(a);
  assert.equal(await message(a), null);
  assert.equal(await message(b), DEJA);
  await capturer(b, 'editeur-deux-fenetres');

  // A types; its draft timer has not fired yet when B asks for the board.
  await a.fill('#nomTableau', 'Tapé dans A');
  await b.click('#btnTravaillerIci');
  await b.waitForFunction(() => !document.getElementById('dlgAutreFenetre').open, null, { polling: 20, timeout: 5000 });
  assert.deepEqual([(await vue(b)).nom, (await vue(b)).etat], ['Tapé dans A', REPRIS]);
  assert.equal(await message(a), CEDE);
  await capturer(a, 'editeur-fenetre-cedee');

  // B writes the draft now; A, behind its message, writes nothing even when its page is hidden.
  await b.fill('#nomTableau', 'Tapé dans B');
  await b.clock.runFor(600);
  await a.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  assert.equal((await lireBrouillon(a)).nom, 'Tapé dans B');

  // And back: A asks, B hands over what it typed since its last draft.
  await b.fill('#nomTableau', 'Encore B');
  await a.click('#btnTravaillerIci');
  await a.waitForFunction(() => !document.getElementById('dlgAutreFenetre').open, null, { polling: 20, timeout: 5000 });
  assert.equal((await vue(a)).nom, 'Encore B');
  assert.equal(await message(b), CEDE);
  assert.deepEqual([a.erreurs, b.erreurs], [[], []]);
});

test('when the window holding the board closes, the waiting one takes it over with its last edit', async () => {
  const a = await env.ouvrir();
  const b = await deuxiemeFenetre(a);
  await a.fill('#nomTableau', 'Dernier mot de A');
  await a.close({ runBeforeUnload: true });
  await b.waitForFunction(() => !document.getElementById('dlgAutreFenetre').open, null, { polling: 20, timeout: 5000 });
  assert.deepEqual([(await vue(b)).nom, (await vue(b)).etat], ['Dernier mot de A', REPRIS]);
  assert.deepEqual(b.erreurs, []);
});
