'use strict';
// Launcher mode: the editor served by the real launcher sends its heartbeat and shows the tablet button;
// opened from disk it does neither and works the same otherwise.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { lancerNavigateur, fermerContextesDesTests } = require('./aide/navigateur');
const { RACINE } = require('./aide/serveur');
const { demarrerLanceur } = require('./aide/lanceur');
const { ouvrirEditeur, vue, attendreDemarrage } = require('./aide/editeur');

let navigateur;
test.before(async () => {
  navigateur = await lancerNavigateur();
});
test.after(() => navigateur.close());
fermerContextesDesTests(() => navigateur);

const estPing = (r) => new URL(r.url()).pathname === '/ping';

// Opens the editor at `url`, counting the page's requests to /ping.
async function ouvrir(url) {
  const page = await ouvrirEditeur(navigateur, url);
  page.pings = 0;
  page.on('request', (r) => {
    if (estPing(r)) page.pings += 1;
  });
  return page;
}

// Moves the page clock by `ms` and leaves a moment for a request that would go out.
async function sansPing(page, ms) {
  await page.clock.runFor(ms);
  await page.waitForTimeout(500);
  return page.pings;
}

// Moves the page clock by `ms` and returns the status of the heartbeat that this sends.
async function ping(page, ms) {
  const [reponse] = await Promise.all([page.waitForResponse(estPing), page.clock.runFor(ms)]);
  return reponse.status();
}

test('served by the launcher: heartbeat every 20 000 ms, tablet button shown', async (t) => {
  const lanceur = await demarrerLanceur();
  t.after(() => lanceur.fermer());
  for (const hote of ['127.0.0.1', 'localhost']) {
    await t.test(hote, async () => {
      const page = await ouvrir(`http://${hote}:47811/editor/`);
      const v = await vue(page);
      assert.deepEqual([v.nom, v.etat], ['Démo Zelvane', 'Bienvenue ! Voici un tableau de démonstration.']);
      assert.equal(await page.locator('#btnTablette').isVisible(), true);
      assert.equal(await sansPing(page, 19999), 0);
      assert.equal(await ping(page, 1), 204);
      assert.equal(await sansPing(page, 19999), 1);
      assert.equal(await ping(page, 1), 204);
      assert.equal(page.pings, 2);
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test('opened from disk: no heartbeat, no tablet button, the same editor', async () => {
  const page = await ouvrir(pathToFileURL(path.join(RACINE, 'editor', 'index.html')).href);
  const v = await vue(page);
  assert.deepEqual(
    [v.nom, v.pages.length, v.etat],
    ['Démo Zelvane', 4, 'Bienvenue ! Voici un tableau de démonstration.'],
  );
  assert.equal(await page.locator('#btnTablette').isVisible(), false);
  assert.equal(await sansPing(page, 60000), 0);
  await page.fill('#nomTableau', 'Depuis le disque');
  await page.clock.runFor(600);
  await page.reload();
  await attendreDemarrage(page);
  const apres = await vue(page);
  assert.deepEqual([apres.nom, apres.etat], ['Depuis le disque', 'Brouillon restauré']);
  assert.deepEqual(page.erreurs, []);
});
