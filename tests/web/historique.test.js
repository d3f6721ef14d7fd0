'use strict';
// The editor's history unit (web/editor/historique.js) in Node: frozen states that share unchanged pages, and the
// bounds on what the history keeps, by number of steps and by memory, oldest dropped first.
const test = require('node:test');
const assert = require('node:assert/strict');
const { chargerScripts, API_WEB, json } = require('./aide/module');
const { tableauEssai } = require('./aide/editeur');

const { CAA, Historique } = chargerScripts(['player/player.js', 'editor/historique.js'], API_WEB);
const MIO = 1024 * 1024;

// A test board whose second page holds a picture of about 4 MiB, its own unless `image` is given.
function tableauPhoto(k, image = `data:image/jpeg;base64,${String(k).padStart(2, '0')}${'A'.repeat(4 * MIO - 25)}`) {
  const b = tableauEssai(`Tableau ${k}`);
  b.pages.pB.cases[1] = { label: 'photo', image };
  return CAA.normaliser(b);
}

// The history after each board of `tableaux` in turn was an edit, as the editor notes one: the state before it goes
// to `passe`, then the bounds are kept. Returns the states kept, oldest first, thawed, and `futur` as given.
function historiqueDe(tableaux, futur = []) {
  let present = Historique.figer(tableaux[0], null);
  const passe = [];
  for (const t of tableaux.slice(1)) {
    const etape = Historique.figer(t, present);
    passe.push(present);
    present = etape;
    Historique.borner(passe, futur, t);
  }
  return passe.map((e) => Historique.degeler(e));
}

test('a frozen state shares the pages that did not change, thaws into a copy, and tells an edit from none', () => {
  const t = CAA.normaliser(tableauEssai());
  const avant = Historique.figer(t, null);
  assert.deepEqual(json(Historique.degeler(avant)), json(t));
  assert.ok(Historique.memeEtat(Historique.figer(t, avant), avant));

  const cas = [
    {
      trace: 'a label',
      changer: (b) => {
        b.pages.pB.cases[0].label = 'poire';
      },
      partagees: [true, false],
    },
    {
      trace: 'a cell emptied',
      changer: (b) => {
        b.pages.pA.cases[0] = null;
      },
      partagees: [false, true],
    },
    {
      trace: 'a page name',
      changer: (b) => {
        b.pages.pA.nom = 'Début';
      },
      partagees: [false, true],
    },
    {
      trace: 'a setting',
      changer: (b) => {
        b.reglages.afficherTexte = false;
      },
      partagees: [true, true],
    },
    {
      trace: 'the board name',
      changer: (b) => {
        b.nom = 'Autre';
      },
      partagees: [true, true],
    },
  ];
  for (const c of cas) {
    const b = Historique.degeler(avant);
    c.changer(b);
    const apres = Historique.figer(b, avant);
    assert.equal(Historique.memeEtat(apres, avant), false, c.trace);
    assert.deepEqual(
      [...apres.pages].map((p, i) => p === avant.pages[i]),
      c.partagees,
      c.trace,
    );
    assert.deepEqual(json(Historique.degeler(apres)), json(b), c.trace);
  }

  // The board thawed is the editor's to change: the state keeps its own cells.
  const b = Historique.degeler(avant);
  b.pages.pA.cases[0].label = 'changé';
  assert.equal(Historique.degeler(avant).pages.pA.cases[0].label, 'un');
});

test('bounds by count: at most 100 steps, the oldest dropped first', () => {
  // 105 toggles of the first page's return box after the first board: the oldest five go.
  const tableaux = [CAA.normaliser(tableauEssai())];
  for (let k = 1; k <= 105; k++) {
    const b = Historique.degeler(Historique.figer(tableaux[k - 1], null));
    b.pages.pA.retourAuto = !b.pages.pA.retourAuto;
    tableaux.push(b);
  }
  const passe = historiqueDe(tableaux);
  assert.equal(passe.length, Historique.MAX_ETAPES);
  assert.equal(passe.length, 100);
  // The oldest state kept is the board after five toggles: the box ticked (odd count).
  assert.equal(passe[0].pages.pA.retourAuto, true);
  assert.deepEqual(json(passe[99]), json(tableaux[104]));
});

test('bounds by memory: pictures the board no longer shows, about 64 MB, oldest dropped first', async (t) => {
  const essai = () => CAA.normaliser(tableauEssai());
  const photos = (image) => Array.from({ length: 20 }, (_, k) => tableauPhoto(k + 1, image));
  await t.test('each board opened brings a 4 MiB picture of its own: 15 steps stay', () => {
    // 16 replaced pictures of 4 MiB would pass 64 MiB with the copies of pages and cells.
    const passe = historiqueDe([essai(), ...photos()]);
    assert.equal(passe.length, 15);
    assert.equal(passe[0].nom, 'Tableau 5');
  });

  await t.test('pictures that the board still shows cost nothing', () => {
    const tableaux = photos();
    const images = tableaux.map((b) => b.pages.pB.cases[1].image);
    const album = CAA.normaliser({
      ...tableauEssai('Album'),
      pages: {
        pA: {
          id: 'pA',
          nom: 'Album',
          lignes: 4,
          colonnes: 5,
          cases: images.map((image) => ({ label: 'photo', image })),
        },
      },
    });
    const passe = tableaux.map((b) => Historique.figer(b, null));
    Historique.borner(passe, [], album);
    assert.equal(passe.length, 20);
    Historique.borner(passe, [], essai());
    assert.deepEqual(
      passe.map((e) => Historique.degeler(e).nom),
      tableaux.slice(5).map((b) => b.nom),
    );
  });

  await t.test('a picture held by many states counts once', () => {
    const passe = photos(tableauPhoto(0).pages.pB.cases[1].image).map((b) => Historique.figer(b, null));
    Historique.borner(passe, [], essai());
    assert.equal(passe.length, 20);
  });

  await t.test('undone states count too, and are never dropped: the steps to undo go first', () => {
    const futur = photos()
      .slice(0, 16)
      .map((b) => Historique.figer(b, null));
    const passe = historiqueDe([essai(), tableauPhoto(21), CAA.normaliser(tableauEssai('Après'))], futur);
    assert.deepEqual(passe, []);
    assert.equal(futur.length, 16);
  });
});
