'use strict';
// The demonstration board: four pages, 56 cells, exact words, spoken texts, actions and links.
const test = require('node:test');
const assert = require('node:assert/strict');
const { chargerCAA, json } = require('./aide/module');

const { CAA } = chargerCAA();

// Label and category of every cell, row by row.
const PAGES = [
  [
    'Accueil',
    4,
    5,
    false,
    [
      ['je', 'personne'],
      ['tu', 'personne'],
      ['veux', 'verbe'],
      ['aime', 'verbe'],
      ['ne pas', 'negation'],
      ['oui', 'social'],
      ['non', 'negation'],
      ['bonjour', 'social'],
      ['merci', 'social'],
      ['aide', 'negation'],
      ['manger', 'dossier'],
      ['jouer', 'dossier'],
      ['je me sens', 'dossier'],
      ['encore', 'adjectif'],
      ['fini', 'adjectif'],
      ['toilettes', 'nom'],
      ['où ?', 'question'],
      ['quoi ?', 'question'],
      ['stop', 'negation'],
      ['lire', 'aucune'],
    ],
  ],
  [
    'Manger et boire',
    3,
    4,
    true,
    [
      ['pomme', 'nom'],
      ['banane', 'nom'],
      ['pain', 'nom'],
      ['gâteau', 'nom'],
      ['pâtes', 'nom'],
      ['pizza', 'nom'],
      ['yaourt', 'nom'],
      ['eau', 'nom'],
      ['jus', 'nom'],
      ['chaud', 'adjectif'],
      ['froid', 'adjectif'],
      ['retour', 'dossier'],
    ],
  ],
  [
    'Jouer',
    3,
    4,
    true,
    [
      ['console', 'nom'],
      ['ballon', 'nom'],
      ['musique', 'nom'],
      ['dessin', 'nom'],
      ['dehors', 'nom'],
      ['tablette', 'nom'],
      ['avec moi', 'personne'],
      ['mon tour', 'social'],
      ['gagné', 'adjectif'],
      ['perdu', 'adjectif'],
      ['encore', 'adjectif'],
      ['retour', 'dossier'],
    ],
  ],
  [
    'Je me sens',
    3,
    4,
    true,
    [
      ['content', 'adjectif'],
      ['triste', 'adjectif'],
      ['en colère', 'adjectif'],
      ['peur', 'adjectif'],
      ['fatigué', 'adjectif'],
      ['mal', 'adjectif'],
      ['faim', 'adjectif'],
      ['soif', 'adjectif'],
      ['chaud', 'adjectif'],
      ['froid', 'adjectif'],
      ['calme', 'adjectif'],
      ['retour', 'dossier'],
    ],
  ],
];

// Cells that differ from the common record; a link names the page it opens.
const ECARTS = {
  'Accueil/aide': { texte: "J'ai besoin d'aide" },
  'Accueil/manger': { action: 'lien', lien: 'Manger et boire' },
  'Accueil/jouer': { action: 'lien', lien: 'Jouer' },
  'Accueil/je me sens': { action: 'lien', lien: 'Je me sens' },
  'Accueil/toilettes': { texte: 'Je veux aller aux toilettes' },
  'Accueil/où ?': { texte: 'où' },
  'Accueil/quoi ?': { texte: 'quoi' },
  'Accueil/lire': { action: 'lire-phrase', ajouterMessage: false },
  'Manger et boire/retour': { action: 'retour', ajouterMessage: false },
  'Jouer/retour': { action: 'retour', ajouterMessage: false },
  'Je me sens/retour': { action: 'retour', ajouterMessage: false },
  'Jouer/mon tour': { texte: "c'est mon tour" },
  'Je me sens/mal': { texte: "j'ai mal" },
  'Je me sens/faim': { texte: "j'ai faim" },
  'Je me sens/soif': { texte: "j'ai soif" },
  'Je me sens/chaud': { texte: "j'ai chaud" },
  'Je me sens/froid': { texte: "j'ai froid" },
};

const tableau = json(CAA.demo());
const pages = Object.values(tableau.pages);
const idDe = (nom) => pages.find((p) => p.nom === nom).id;
const emoji = (page, label) => pages.find((p) => p.nom === page).cases.find((c) => c.label === label).emoji;

test('four pages in order, the first being home, with their sizes', () => {
  assert.equal(tableau.nom, 'Démo Zelvane');
  assert.equal(tableau.format, 'zelvane-caa');
  assert.equal(tableau.version, 1);
  assert.deepEqual(tableau.reglages, json(CAA.defautsReglages()));
  assert.deepEqual(
    pages.map((p) => [p.nom, p.lignes, p.colonnes, p.retourAuto]),
    PAGES.map(([nom, l, c, r]) => [nom, l, c, r]),
  );
  assert.equal(tableau.accueil, pages[0].id);
  assert.equal(
    pages.reduce((n, p) => n + p.cases.length, 0),
    56,
  );
  for (const p of pages)
    assert.ok(
      p.cases.every((c) => c !== null),
      p.nom,
    );
});

test('every cell: its label, category, spoken text, action, link and sentence flag', () => {
  for (const [i, [nom, , , , cellules]] of PAGES.entries()) {
    const page = pages[i];
    assert.deepEqual(
      page.cases.map((c) => [c.label, c.categorie]),
      cellules,
      nom,
    );
    for (const c of page.cases) {
      const ecart = ECARTS[`${nom}/${c.label}`] || {};
      const attendu = {
        texte: '',
        image: null,
        action: 'parler',
        lien: null,
        ajouterMessage: true,
        ...ecart,
        ...(ecart.lien ? { lien: idDe(ecart.lien) } : {}),
      };
      const { label, emoji: _e, categorie, ...reste } = c;
      assert.deepEqual(reste, attendu, `${nom}/${label}`);
    }
  }
});

test('each cell shows one emoji; the fixed and shared ones match', () => {
  const graphemes = new Intl.Segmenter('fr', { granularity: 'grapheme' });
  for (const p of pages) {
    for (const c of p.cases) {
      const morceaux = [...graphemes.segment(c.emoji)];
      assert.equal(morceaux.length, 1, `${p.nom}/${c.label}: ${c.emoji}`);
      assert.match(c.emoji, /\p{Extended_Pictographic}/u, `${p.nom}/${c.label}`);
    }
  }
  assert.equal(emoji('Accueil', 'lire'), '🔊');
  for (const p of ['Manger et boire', 'Jouer', 'Je me sens']) assert.equal(emoji(p, 'retour'), '⬅️');
  assert.equal(emoji('Accueil', 'encore'), emoji('Jouer', 'encore'));
  assert.equal(emoji('Accueil', 'jouer'), emoji('Jouer', 'console'));
  assert.notEqual(emoji('Manger et boire', 'chaud'), emoji('Je me sens', 'chaud'));
  assert.notEqual(emoji('Manger et boire', 'froid'), emoji('Je me sens', 'froid'));
});

test('each call builds a new board with new page ids', () => {
  const a = CAA.demo();
  const b = CAA.demo();
  assert.notEqual(a, b);
  assert.notDeepEqual(Object.keys(a.pages), Object.keys(b.pages));
  for (const id of Object.keys(a.pages)) assert.match(id, /^p/);
  a.pages[a.accueil].cases[0].label = 'moi';
  a.reglages.balayage.valider.push('x');
  assert.equal(b.pages[b.accueil].cases[0].label, 'je');
  assert.deepEqual(json(CAA.demo().reglages), json(CAA.defautsReglages()));
});

test('normalising the demonstration board changes nothing', () => {
  const texte = JSON.stringify(tableau);
  assert.equal(JSON.stringify(CAA.normaliser(JSON.parse(texte))), texte);
});
