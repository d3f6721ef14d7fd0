'use strict';
// Launcher mode: the editor served by the real launcher sends its heartbeat and shows the tablet button;
// opened from disk it does neither and works the same otherwise.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { lancerNavigateur } = require('./aide/navigateur');
const { RACINE } = require('./aide/serveur');
const { demarrerLanceur } = require('./aide/lanceur');
const { ouvrirEditeur, vue } = require('./aide/editeur');

let navigateur;
test.before(async () => { navigateur = await lancerNavigateur(); });
test.after(() => navigateur.close());

// Opens the editor at `url`, counting the page's requests to /ping.
async function ouvrir(url) {
  const page = await ouvrirEditeur(navigateur, url);
  page.pings = [];
  page.on('requestfinished', async (r) => {
    if (new URL(r.url()).pathname === '/ping') page.pings.push((await r.response()).status());
  });
  return page;
}

// Counts the heartbeats sent by the page clock's given moments, once their answers have come.
async function pingsA(page, ms) {
  await page.clock.runFor(ms);
  await page.waitForTimeout(300);
  return page.pings.slice();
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
      assert.deepEqual(await pingsA(page, 19999), []);
      assert.deepEqual(await pingsA(page, 1), [204]);
      assert.deepEqual(await pingsA(page, 20000), [204, 204]);
      assert.deepEqual(page.erreurs, []);
      await page.context().close();
    });
  }
});

test('opened from disk: no heartbeat, no tablet button, the same editor', async () => {
  const page = await ouvrir(pathToFileURL(path.join(RACINE, 'editor', 'index.html')).href);
  const v = await vue(page);
  assert.deepEqual([v.nom, v.pages.length, v.etat], ['Démo Zelvane', 4, 'Bienvenue ! Voici un tableau de démonstration.']);
  assert.equal(await page.locator('#btnTablette').isVisible(), false);
  assert.deepEqual(await pingsA(page, 60000), []);
  await page.fill('#nomTableau', 'Depuis le disque');
  await page.clock.runFor(600);
  await page.reload();
  assert.deepEqual([(await vue(page)).nom, (await vue(page)).etat], ['Depuis le disque', 'Brouillon restauré']);
  assert.deepEqual(page.erreurs, []);
});
