'use strict';
// The draft when local storage refuses it: kept in IndexedDB, the newer of the two restored at start-up, and
// the warning only when both refuse.
const test = require('node:test');
const assert = require('node:assert/strict');
const { isDeepStrictEqual } = require('node:util');
const {
  tableauEssai,
  environnementEditeur,
  vue,
  cases,
  texteBrouillon,
  lireBrouillon,
  ouvrirFichier,
  attendreDemarrage,
  lireEnregistrements,
  AILLEURS,
} = require('./aide/editeur');
const { grandTableau } = require('./aide/tableaux');
const { avecProfil, fermerProfil, tuerProfil, attendreGrille, ouvrirGrandTableau } = require('./aide/profil');

const env = environnementEditeur();

const PERDU = '⚠ Brouillon trop gros pour la sauvegarde auto : pensez à enregistrer (.caa)';

// The draft kept in IndexedDB (null when there is none): the board without its pages, then each page under its own
// record, in order, each photo under its own record.
async function lireBase(page) {
  const lu = new Map(await lireEnregistrements(page));
  const entete = lu.get('brouillon');
  if (!entete) return null;
  const t = JSON.parse(entete.tete);
  const photo = (c) => {
    if (!c || !c.imageEnregistree) return c;
    const { imageEnregistree, ...reste } = c;
    return { ...reste, image: lu.get(imageEnregistree) };
  };
  t.pages = Object.fromEntries(
    entete.ordre.map((id) => [id, { ...lu.get(`page ${id}`), cases: lu.get(`page ${id}`).cases.map(photo) }]),
  );
  return t;
}

async function renommer(page, nom) {
  await page.fill('#nomTableau', nom);
  await page.clock.runFor(600);
  // The IndexedDB write settles outside the page's clock.
  await page.waitForTimeout(100);
}

async function relancer(page) {
  await page.reload();
  await attendreDemarrage(page);
  return vue(page);
}

test('storage refused: the draft goes to IndexedDB, the newer draft is restored, the warning only when both refuse', async () => {
  const page = await env.ouvrir({ brouillon: JSON.stringify(tableauEssai()) });
  await page.evaluate(() => {
    window.__stockagePlein = true;
  });
  await renommer(page, 'Gardé ailleurs');
  assert.equal((await vue(page)).etat, AILLEURS);
  assert.equal((await lireBase(page)).nom, 'Gardé ailleurs');
  // The older draft is still in local storage, and must not come back in place of the newer one.
  assert.equal((await lireBrouillon(page)).nom, 'Essai');
  let v = await relancer(page);
  assert.deepEqual([v.nom, v.etat], ['Gardé ailleurs', 'Brouillon restauré']);

  // Both refuse: the warning, and the last draft kept stays where it was.
  await page.evaluate(() => {
    window.__stockagePlein = true;
    window.__basePleine = true;
  });
  await renommer(page, 'Perdu');
  assert.equal((await vue(page)).etat, PERDU);
  assert.equal((await lireBase(page)).nom, 'Gardé ailleurs');

  // Local storage accepts again: the draft returns there and the copy in IndexedDB is dropped.
  await page.evaluate(() => {
    window.__stockagePlein = false;
    window.__basePleine = false;
  });
  await renommer(page, 'De retour');
  assert.equal((await lireBrouillon(page)).nom, 'De retour');
  assert.equal(await lireBase(page), null);
  v = await relancer(page);
  assert.equal(v.nom, 'De retour');
  assert.deepEqual(page.erreurs, []);
});

// Installed before the page's scripts: `__ecrituresAvortees` makes every IndexedDB write transaction abort as it
// commits, as a browser out of quota does; `sansBase` removes IndexedDB altogether.
function refuserBase({ sansBase }) {
  if (sansBase) Object.defineProperty(window, 'indexedDB', { value: undefined });
  const valider = IDBTransaction.prototype.commit;
  IDBTransaction.prototype.commit = function commit() {
    if (window.__ecrituresAvortees && this.mode === 'readwrite') return this.abort();
    return valider.call(this);
  };
}

// The status line once the draft's write has settled (IndexedDB answers outside the page's clock).
async function etatEcrit(page, nom) {
  await page.fill('#nomTableau', nom);
  await page.clock.runFor(600);
  await page.waitForFunction(
    (messages) => messages.includes(document.getElementById('etat').textContent),
    [PERDU, AILLEURS],
    { polling: 20, timeout: 5000 },
  );
  return (await vue(page)).etat;
}

test('both storages refuse: the warning, never "kept", and the next edit tries again', async (t) => {
  // prettier-ignore
  const cas = [
    { trace: 'write transactions aborted', sansBase: false, lever: { __ecrituresAvortees: false }, ensuite: AILLEURS },
    { trace: 'IndexedDB missing', sansBase: true, lever: { __stockagePlein: false }, ensuite: null },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await env.ouvrir({ brouillon: JSON.stringify(tableauEssai()) });
      await page.context().addInitScript(refuserBase, { sansBase: c.sansBase });
      await relancer(page);
      await page.evaluate(() => {
        window.__stockagePlein = true;
        window.__ecrituresAvortees = true;
      });
      assert.equal(await etatEcrit(page, 'Refusé'), PERDU);
      assert.equal((await lireBrouillon(page)).nom, 'Essai', 'the previous draft stays');
      await page.evaluate((l) => Object.assign(window, l), c.lever);
      await page.fill('#nomTableau', 'Repris');
      await page.clock.runFor(600);
      if (c.ensuite) {
        await page.waitForFunction((m) => document.getElementById('etat').textContent === m, c.ensuite, {
          polling: 20,
          timeout: 5000,
        });
        assert.equal((await lireBase(page)).nom, 'Repris');
      } else assert.equal((await lireBrouillon(page)).nom, 'Repris');
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test("a board larger than the browser's local storage quota is restored from IndexedDB", async () => {
  const page = await env.ouvrir();
  const grand = tableauEssai('Grand');
  // About 6 million characters: beyond Chromium's local storage quota of 10 MiB of UTF-16.
  grand.pages.pB.cases[1] = { label: 'photo', image: `data:image/jpeg;base64,${'A'.repeat(6 * 1024 * 1024)}` };
  await ouvrirFichier(page, JSON.stringify(grand), 'grand.caa');
  await page.clock.runFor(600);
  await page.waitForFunction(
    () => document.getElementById('etat').textContent.startsWith('Brouillon trop gros'),
    null,
    { polling: 20, timeout: 5000 },
  );
  assert.equal((await vue(page)).etat, AILLEURS);
  assert.equal(await texteBrouillon(page), null);
  const v = await relancer(page);
  assert.deepEqual([v.nom, v.etat], ['Grand', 'Brouillon restauré']);
  await page.click('#listePages li:nth-child(2)');
  assert.deepEqual((await vue(page)).grille, ['pomme', '🖼photo']);
  assert.equal(
    await cases(page)
      .nth(1)
      .locator('img')
      .getAttribute('src')
      .then((s) => s.length),
    6 * 1024 * 1024 + 23,
  );
});

test('a big board closed one second after an edit comes back with it, ten times in a row', async () => {
  const adresse = `${env.serveur.url}/editor/`;
  await avecProfil(async (dossier, ouvrir) => {
    let page = await ouvrir(adresse);
    await ouvrirGrandTableau(page, dossier);
    for (let k = 0; k < 10; k += 1) {
      // Each round edits another page, so that its own record must be written.
      const rangee = `#listePages li:nth-child(${3 * k + 2})`;
      await page.click(rangee);
      await cases(page).nth(k).click();
      await page.fill('#pLabel', `fermé ${k}`);
      await page.fill('#nomTableau', `Grand ${k}`);
      await page.waitForTimeout(1000);
      await fermerProfil(page);
      page = await ouvrir(adresse);
      await attendreGrille(page);
      const v = await vue(page);
      assert.deepEqual([k, v.nom, v.etat], [k, `Grand ${k}`, 'Brouillon restauré']);
      await page.click(rangee);
      assert.equal((await vue(page)).grille[k], `🖼fermé ${k}`, `round ${k}`);
      assert.deepEqual(page.erreurs, []);
    }
  });
});

// Right after an edit, the draft's write is still 600 ms away: a window closed then must send it as it closes. A burst
// of edits over pages of 144 photos each, typed less than 600 ms apart and closed 150 ms after the last key, was lost
// whole: the closing window waited for the database to open, and its suite in local storage did not reach the disk.
test('a burst of edits over 2 and 4 photo pages, closed 150 ms after the last key, comes back whole', async () => {
  const adresse = `${env.serveur.url}/editor/`;
  // Each page's cell to edit, in turn.
  const cellules = [21, 40, 7, 130];
  await avecProfil(async (dossier, ouvrir) => {
    let page = await ouvrir(adresse);
    await ouvrirGrandTableau(page, dossier, grandTableau({ pages: 4, images: 144 }));
    for (const n of [2, 4]) {
      for (let k = 0; k < 10; k += 1) {
        const trace = `${n} pages, round ${k}`;
        const rangee = (j) => `#listePages li:nth-child(${j + 1})`;
        for (let j = 0; j < n; j += 1) {
          await page.click(rangee(j));
          await cases(page).nth(cellules[j]).click();
          await page.fill('#pLabel', `${trace}.${j}`);
        }
        await page.waitForTimeout(150);
        await fermerProfil(page);
        page = await ouvrir(adresse);
        await attendreGrille(page);
        const lus = [];
        for (let j = 0; j < n; j += 1) {
          await page.click(rangee(j));
          lus.push((await vue(page)).grille[cellules[j]]);
        }
        assert.deepEqual(
          lus,
          cellules.slice(0, n).map((_, j) => `🖼${trace}.${j}`),
          trace,
        );
        assert.deepEqual(page.erreurs, []);
      }
    }
  });
});

// Local storage reaches the disk some seconds after it is written: a small board's draft, which lives there, is kept
// in IndexedDB too, whose write is on disk once its transaction ends.
test('a small board edited 3 s before the browser is killed comes back with the edit', async () => {
  const adresse = `${env.serveur.url}/editor/`;
  await avecProfil(async (dossier, ouvrir) => {
    let page = await ouvrir(adresse);
    await attendreGrille(page);
    for (let k = 0; k < 2; k += 1) {
      await page.fill('#nomTableau', `Tué ${k}`);
      await page.waitForTimeout(3000);
      await tuerProfil(page, dossier);
      page = await ouvrir(adresse);
      await attendreGrille(page);
      const v = await vue(page);
      assert.deepEqual([k, v.nom, v.etat], [k, `Tué ${k}`, 'Brouillon restauré']);
      assert.deepEqual(page.erreurs, []);
    }
  });
});

// Photos large enough that the board's draft goes to IndexedDB; `n` makes each one distinct.
const photo = (n) => `data:image/jpeg;base64,${String(n).repeat(600 * 1024)}`;

test('IndexedDB keeps each photo once: a label typed sends no photo, a photo shown nowhere goes, older drafts restore', async () => {
  const page = await env.ouvrir();
  const t = tableauEssai('Photos');
  t.pages.pA.cases[0].image = photo(1);
  t.pages.pA.cases[2].image = photo(2);
  t.pages.pB.cases[0].image = photo(1);
  t.pages.pB.cases[1] = { ...t.pages.pA.cases[0], label: 'seule', image: photo(3) };
  await ouvrirFichier(page, JSON.stringify(t), 'photos.caa');
  await page.clock.runFor(600);
  await page.waitForFunction((a) => document.getElementById('etat').textContent === a, AILLEURS, { polling: 20 });
  const photos = async () =>
    (await lireEnregistrements(page))
      .filter(([k]) => k.startsWith('image '))
      .map(([, v]) => v)
      .sort();
  const court = (liste) => liste.map((x) => `${x.slice(23, 26)}… ${x.length}`);
  assert.deepEqual(
    court(await photos()),
    court([photo(1), photo(2), photo(3)]),
    'one record each, the shared photo once',
  );
  const ouvert = JSON.parse(
    await page.evaluate((s) => JSON.stringify(CAA.normaliser(JSON.parse(s))), JSON.stringify(t)),
  );
  assert.ok(isDeepStrictEqual(await lireBase(page), ouvert), 'the draft is the board opened');

  // What each write sends, record by record.
  await page.evaluate(() => {
    const mettre = IDBObjectStore.prototype.put;
    window.__envois = [];
    IDBObjectStore.prototype.put = function put(valeur, cle) {
      window.__envois.push([cle, JSON.stringify(valeur).length]);
      return mettre.call(this, valeur, cle);
    };
  });
  const envois = async (n) => {
    await page.waitForFunction((k) => window.__envois.filter(([c]) => c === 'brouillon').length === k, n, {
      polling: 20,
    });
    return page.evaluate(() =>
      window.__envois.splice(0).map(([cle, taille]) => `${cle}${taille > 4096 ? ' (plus de 4 Kio)' : ''}`),
    );
  };
  await cases(page).nth(0).click();
  await page.fill('#pLabel', 'renommée');
  await page.clock.runFor(600);
  assert.deepEqual(await envois(1), ['page pA', 'brouillon'], 'the page without its photos');

  await page.click('#listePages li:nth-child(2)');
  await cases(page).nth(1).click();
  await page.click('#pRetirer');
  await page.clock.runFor(600);
  assert.deepEqual(await envois(1), ['page pB', 'brouillon']);
  assert.deepEqual(court(await photos()), court([photo(1), photo(2)]), 'the photo shown nowhere is gone');
  const attendu = await lireBase(page);
  let v = await relancer(page);
  assert.deepEqual([v.nom, v.etat], ['Photos', 'Brouillon restauré']);
  assert.deepEqual(
    await page.evaluate(() => [...document.querySelectorAll('#grilleEdition img')].map((i) => i.src.length)),
    [photo(1).length, photo(2).length],
  );

  // A draft written before photos had records of their own: its pages hold them. The write that follows the
  // restore goes first, else the page would send it as it unloads, over these records.
  await page.clock.runFor(600);
  await page.evaluate(
    (b) =>
      new Promise((resolve) => {
        const o = indexedDB.open('caa-editeur', 1);
        o.onsuccess = () => {
          const tx = o.result.transaction('brouillon', 'readwrite');
          const magasin = tx.objectStore('brouillon');
          magasin.clear();
          magasin.put(
            {
              tete: JSON.stringify({ ...b, nom: 'Ancien', pages: null }),
              ordre: Object.keys(b.pages),
              date: Date.now(),
            },
            'brouillon',
          );
          for (const p of Object.values(b.pages)) magasin.put(p, `page ${p.id}`);
          tx.oncomplete = () => {
            o.result.close();
            resolve();
          };
        };
      }),
    attendu,
  );
  v = await relancer(page);
  assert.deepEqual(
    [v.nom, v.etat, v.grille],
    ['Ancien', 'Brouillon restauré', ['🖼renommée', '+', '🖼trois', 'aller [➜ Suite]', '+', 'six']],
  );
  await page.click('#listePages li:nth-child(2)');
  assert.deepEqual((await vue(page)).grille, ['🖼pomme', 'seule']);
  assert.deepEqual(page.erreurs, []);
});

// Right after a restore, the big board's first write to IndexedDB (all of it) is still to come, and takes long on
// a loaded machine: a window closed then must leave what was typed where a closing browser cannot cut it (local
// storage), not only in that write.
test('a big board edited right after its draft is restored keeps the edit in local storage as the window closes', async () => {
  const adresse = `${env.serveur.url}/editor/`;
  await avecProfil(async (dossier, ouvrir) => {
    let page = await ouvrir(adresse);
    await ouvrirGrandTableau(page, dossier);
    await fermerProfil(page);
    // Timers held still: the draft's first write after the restore never comes before the window closes.
    page = await ouvrir('about:blank');
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await page.goto(adresse);
    await attendreGrille(page);
    await page.fill('#nomTableau', 'Aussitôt');
    // What the window does as it closes, caught before the browser goes.
    const nomDeLaSuite = await page.evaluate(() => {
      window.dispatchEvent(new Event('pagehide'));
      const suite = localStorage.getItem('caa-editeur-brouillon-suite');
      return suite && JSON.parse(JSON.parse(suite).tete).nom;
    });
    assert.equal(nomDeLaSuite, 'Aussitôt');
    await fermerProfil(page);
    page = await ouvrir(adresse);
    await attendreGrille(page);
    const v = await vue(page);
    assert.deepEqual([v.nom, v.etat], ['Aussitôt', 'Brouillon restauré']);
    assert.deepEqual(page.erreurs, []);
  });
});
