'use strict';
// Two editor windows of one profile share one draft: only one writes it; the other says so, and working there
// hands the board over with every edit made in the first window.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  environnementEditeur,
  vue,
  cases,
  lireBrouillon,
  lireEnregistrements,
  attendreDemarrage,
} = require('./aide/editeur');
const { capturer } = require('./aide/navigateur');
const { grandTableau } = require('./aide/tableaux');
const { avecProfil, attendreGrille, ouvrirGrandTableau } = require('./aide/profil');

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

// The records of the draft in IndexedDB, counted by kind.
async function compterEnregistrements(page) {
  const n = { entete: 0, pages: 0, photos: 0, autres: [] };
  for (const [cle] of await lireEnregistrements(page)) {
    if (cle === 'brouillon') n.entete += 1;
    else if (cle.startsWith('page ')) n.pages += 1;
    else if (cle.startsWith('image ')) n.photos += 1;
    else n.autres.push(cle);
  }
  return n;
}

// A window of the profile's browser, its CPU slowed `ralenti` times, that waits for the board.
async function fenetreEnAttente(contexte, adresse, ralenti) {
  const page = await contexte.newPage();
  page.erreurs = [];
  page.on('pageerror', (e) => page.erreurs.push(e));
  await (await contexte.newCDPSession(page)).send('Emulation.setCPUThrottlingRate', { rate: ralenti });
  await page.goto(adresse);
  await attendreGrille(page);
  await page.waitForFunction((m) => document.getElementById('autreFenetreTexte').textContent === m, DEJA, {
    polling: 50,
    timeout: 120000,
  });
  return page;
}

// The holder, itself given the board by an earlier window, closed 0.2 s after a label typed on a page of 144 photos:
// the waiting window must take the board with the label, and the draft keep each record once. The closing window
// used to post its whole board only after slower work, and the one taking over wrote every photo again under new
// records, leaving the old ones behind.
test('a window closed 0.2 s after an edit on a photo page hands it over, ten times, also at 4× CPU throttling', async (t) => {
  const adresse = `${env.serveur.url}/editor/`;
  for (const ralenti of [1, 4]) {
    await t.test(`CPU slowed ${ralenti}×`, async () => {
      await avecProfil(async (dossier, ouvrir) => {
        let a = await ouvrir(adresse);
        const contexte = a.context();
        await ouvrirGrandTableau(a, dossier, grandTableau({ pages: 4, images: 144 }));
        const avant = await compterEnregistrements(a);
        await (await contexte.newCDPSession(a)).send('Emulation.setCPUThrottlingRate', { rate: ralenti });
        let b = await fenetreEnAttente(contexte, adresse, ralenti);
        for (let k = 0; k < 10; k += 1) {
          await a.click('#listePages li:nth-child(2)');
          await cases(a).nth(k).click();
          await a.fill('#pLabel', `passé ${k}`);
          await a.waitForTimeout(200);
          assert.deepEqual(a.erreurs, []);
          await a.close({ runBeforeUnload: true });
          await b.waitForFunction(() => !document.getElementById('dlgAutreFenetre').open, null, {
            polling: 50,
            timeout: 120000,
          });
          await b.click('#listePages li:nth-child(2)');
          assert.equal((await vue(b)).grille[k], `🖼passé ${k}`, `round ${k}`);
          a = b;
          b = await fenetreEnAttente(contexte, adresse, ralenti);
        }
        // The holder's next write ends after every earlier one: the records are then the board's, each once.
        await a.fill('#nomTableau', 'Fin');
        await a.waitForFunction(
          () =>
            new Promise((resolve) => {
              const o = indexedDB.open('caa-editeur', 1);
              o.onsuccess = () => {
                const lu = o.result.transaction('brouillon').objectStore('brouillon').get('brouillon');
                lu.onsuccess = () => {
                  o.result.close();
                  resolve(JSON.parse(lu.result.tete).nom === 'Fin');
                };
              };
            }),
          null,
          { polling: 100, timeout: 120000 },
        );
        assert.deepEqual(await compterEnregistrements(a), avant);
        assert.deepEqual([a.erreurs, b.erreurs], [[], []]);
      });
    });
  }
});
