'use strict';
// Board model of the CAA module: tables, creation, copying and normalisation of board documents.
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { chargerCAA, json } = require('./aide/module');

const { CAA, contexte } = chargerCAA();
const REFUS = "Ce fichier n'est pas un tableau Zelvane CAA.";
// prettier-ignore
const DEFAUTS = {
  voix: { nom: '', debit: 1, hauteur: 1 },
  afficherTexte: true,
  tailleTexte: 1,
  barreMessage: true,
  parlerAuToucher: true,
  balayage: {
    actif: false, mode: 'auto', type: 'ligne', intervalle: 1500, valider: ['Enter', ' '],
    suivant: ['ArrowRight', 'Tab'], toucherPourValider: false, annoncer: false, antiRebond: 250,
  },
  menuAppuiLong: 2000,
};
// prettier-ignore
const BLANCHE = {
  label: '', texte: '', image: null, emoji: '', categorie: 'aucune', action: 'parler', lien: null, ajouterMessage: true,
};

const norm = (doc) => json(CAA.normaliser(doc));
// A one-page board around a page record; the page is stored under "p1".
const avecPage = (page, autres = {}) => ({ accueil: 'p1', pages: { p1: page }, ...autres });
// A 1 × 1 page around one cases entry, and the entry normalisation made of it.
const caseNormalisee = (entree) => norm(avecPage({ lignes: 1, colonnes: 1, cases: [entree] })).pages.p1.cases[0];
const reglagesNormalises = (reglages) => norm(avecPage({}, { reglages })).reglages;
const avec = (o, chemin, valeur) => {
  const copie = structuredClone(o);
  const cles = chemin.split('.');
  let cible = copie;
  for (const k of cles.slice(0, -1)) cible = cible[k];
  cible[cles[cles.length - 1]] = valeur;
  return copie;
};

// The types that every page relies on in a normalised board.
function verifierInvariants(b) {
  const texte = (v) => typeof v === 'string';
  assert.equal(b.format, 'zelvane-caa');
  assert.ok(texte(b.nom) && b.nom !== '');
  const ids = Object.keys(b.pages);
  assert.ok(ids.length > 0);
  assert.ok(ids.includes(b.accueil));
  const r = b.reglages;
  for (const [k, d] of Object.entries(DEFAUTS)) {
    if (typeof d !== 'object') {
      assert.equal(typeof r[k], typeof d, k);
      continue;
    }
    for (const [k2, d2] of Object.entries(d)) {
      if (Array.isArray(d2)) assert.ok(Array.isArray(r[k][k2]) && r[k][k2].every(texte), `${k}.${k2}`);
      else assert.equal(typeof r[k][k2], typeof d2, `${k}.${k2}`);
    }
  }
  for (const id of ids) {
    const p = b.pages[id];
    assert.equal(p.id, id);
    assert.ok(texte(p.nom) && p.nom !== '');
    assert.ok(Number.isInteger(p.lignes) && p.lignes >= 1 && p.lignes <= 12);
    assert.ok(Number.isInteger(p.colonnes) && p.colonnes >= 1 && p.colonnes <= 12);
    assert.ok(p.retourAuto === undefined || typeof p.retourAuto === 'boolean');
    assert.equal(p.cases.length, p.lignes * p.colonnes);
    for (const c of p.cases) {
      if (c === null) continue;
      assert.deepEqual(Object.keys(c), Object.keys(BLANCHE));
      for (const k of ['label', 'texte', 'emoji']) assert.ok(texte(c[k]), k);
      for (const k of ['image', 'lien']) assert.ok(c[k] === null || texte(c[k]), k);
      assert.ok(Object.keys(CAA.CATEGORIES).includes(c.categorie));
      assert.ok(Object.keys(CAA.ACTIONS).includes(c.action));
      assert.equal(typeof c.ajouterMessage, 'boolean');
    }
  }
}

test('the module publishes its members in order', () => {
  assert.deepEqual(Object.keys(CAA), [
    'CATEGORIES',
    'ACTIONS',
    'Lecteur',
    'Voix',
    'normaliser',
    'nouveauTableau',
    'nouvellePage',
    'defautsReglages',
    'demo',
    'uid',
    'clone',
  ]);
  assert.equal(contexte.fusion, undefined);
});

test('the categories and actions tables, in their order', () => {
  assert.deepEqual(json(CAA.CATEGORIES), {
    aucune: { nom: 'Aucune (blanc)', fond: '#ffffff', bord: '#9aa0a6' },
    personne: { nom: 'Personnes / pronoms', fond: '#fff3a3', bord: '#d4a900' },
    verbe: { nom: 'Verbes / actions', fond: '#c8f0c0', bord: '#2f9a27' },
    nom: { nom: 'Noms / objets', fond: '#ffd8a8', bord: '#e07b00' },
    adjectif: { nom: 'Adjectifs / descriptions', fond: '#c5dcff', bord: '#2f6fd6' },
    social: { nom: 'Social / politesse', fond: '#ffd1e8', bord: '#c92a80' },
    question: { nom: 'Questions', fond: '#e3d4ff', bord: '#6f42c1' },
    negation: { nom: 'Négation / urgence', fond: '#ffc9c9', bord: '#d63333' },
    dossier: { nom: 'Dossier / catégorie', fond: '#e9ecef', bord: '#343a40' },
  });
  assert.deepEqual(Object.keys(CAA.CATEGORIES), [
    'aucune',
    'personne',
    'verbe',
    'nom',
    'adjectif',
    'social',
    'question',
    'negation',
    'dossier',
  ]);
  assert.deepEqual(Object.entries(CAA.ACTIONS), [
    ['parler', "Dire le mot (et l'ajouter à la phrase)"],
    ['lien', 'Ouvrir une autre page'],
    ['retour', 'Revenir à la page précédente'],
    ['accueil', "Revenir à l'accueil"],
    ['lire-phrase', 'Lire la phrase'],
    ['effacer', 'Effacer le dernier mot'],
    ['tout-effacer', 'Effacer toute la phrase'],
  ]);
});

test('uid: "p" and the first seven base-36 digits of a random fraction', () => {
  const cas = [
    [0.5, 'pi'],
    [0.75, 'pr'],
    [0, 'p'],
    [0.123456789, 'p4fzzzxj'],
    [0.999999999, 'pzzzzzxt'],
  ];
  for (const [aleatoire, attendu] of cas) {
    const ctx = chargerCAA();
    vm.runInContext(`Math.random = () => ${aleatoire};`, ctx.contexte);
    assert.equal(ctx.CAA.uid(), attendu, String(aleatoire));
  }
  for (let i = 0; i < 50; i += 1) assert.match(CAA.uid(), /^p[0-9a-z]{1,7}$/);
});

test('clone makes a deep copy through JSON', () => {
  const original = { a: { b: [1, { c: 2 }] }, u: undefined, f() {}, n: NaN, i: Infinity, l: [undefined, () => 1] };
  const copie = CAA.clone(original);
  assert.deepEqual(json(copie), { a: { b: [1, { c: 2 }] }, n: null, i: null, l: [null, null] });
  copie.a.b[1].c = 99;
  assert.equal(original.a.b[1].c, 2);
  assert.notEqual(copie.a, original.a);
  assert.equal(CAA.clone(null), null);
  assert.equal(CAA.clone('mot'), 'mot');
  assert.equal(CAA.clone(undefined), undefined);
});

test('defautsReglages builds a fresh default record at each call', () => {
  const r = CAA.defautsReglages();
  assert.deepEqual(json(r), DEFAUTS);
  assert.deepEqual(Object.keys(r), Object.keys(DEFAUTS));
  r.balayage.valider.push('a');
  r.voix.debit = 2;
  assert.deepEqual(json(CAA.defautsReglages()), DEFAUTS);
});

test('nouvellePage: given values or the defaults, sizes not clamped', () => {
  const cas = [
    [[], { nom: 'Nouvelle page', lignes: 4, colonnes: 5 }],
    [['Repas', 3, 4], { nom: 'Repas', lignes: 3, colonnes: 4 }],
    [['', 0, 0], { nom: 'Nouvelle page', lignes: 4, colonnes: 5 }],
    [['Grande', 20, 1], { nom: 'Grande', lignes: 20, colonnes: 1 }],
  ];
  for (const [args, attendu] of cas) {
    const p = json(CAA.nouvellePage(...args));
    assert.deepEqual(Object.keys(p), ['id', 'nom', 'lignes', 'colonnes', 'retourAuto', 'cases']);
    assert.match(p.id, /^p[0-9a-z]+$/);
    assert.deepEqual(
      { ...p, id: undefined },
      {
        ...attendu,
        id: undefined,
        retourAuto: false,
        cases: new Array(attendu.lignes * attendu.colonnes).fill(null),
      },
      JSON.stringify(args),
    );
  }
});

test('nouveauTableau: one home page "Accueil" of 4 × 5 and the default settings', () => {
  for (const [nom, attendu] of [
    [undefined, 'Mon tableau'],
    ['', 'Mon tableau'],
    ['Classe', 'Classe'],
  ]) {
    const t = json(CAA.nouveauTableau(nom));
    assert.deepEqual(Object.keys(t), ['format', 'version', 'nom', 'accueil', 'pages', 'reglages']);
    const [id] = Object.keys(t.pages);
    assert.deepEqual(t, {
      format: 'zelvane-caa',
      version: 1,
      nom: attendu,
      accueil: id,
      pages: {
        [id]: { id, nom: 'Accueil', lignes: 4, colonnes: 5, retourAuto: false, cases: new Array(20).fill(null) },
      },
      reglages: DEFAUTS,
    });
    assert.deepEqual(norm(CAA.nouveauTableau(nom)).reglages, DEFAUTS);
  }
});

test('documents that are not boards are refused untouched', () => {
  const cas = [
    [],
    [{ pages: {} }],
    'tableau',
    42,
    0,
    true,
    null,
    undefined,
    {},
    { nom: 'x' },
    { pages: null, nom: 5 },
    { pages: false },
    { pages: 0 },
    { pages: '' },
  ];
  for (const doc of cas) {
    const avant = JSON.stringify(doc);
    assert.throws(
      () => CAA.normaliser(doc),
      (e) => e.message === REFUS,
      JSON.stringify(doc),
    );
    assert.equal(JSON.stringify(doc), avant);
  }
});

test('documents malformed inside are refused with a French message, untouched', () => {
  const cas = [
    { pages: 5 },
    { pages: true },
    { pages: 'abc' },
    { pages: [{ nom: 'A' }] },
    { pages: { p1: null } },
    { pages: { p1: 3 } },
    { pages: { p1: 'page' } },
    { pages: { p1: true } },
    { pages: { p1: [] } },
    { nom: 'garde', pages: { p1: { nom: 'A' }, p2: { cases: 'abc' } } },
    { pages: { p1: { cases: 7 } } },
    { pages: { p1: { cases: { 0: { label: 'a' } } } } },
  ];
  for (const doc of cas) {
    const avant = JSON.stringify(doc);
    assert.throws(
      () => CAA.normaliser(doc),
      (e) => /^Tableau illisible : /.test(e.message),
      avant,
    );
    assert.equal(JSON.stringify(doc), avant, 'nothing changed');
  }
});

test('an empty pages object becomes a board of one home page', () => {
  const t = norm({ pages: {} });
  const [id] = Object.keys(t.pages);
  assert.match(id, /^p/);
  assert.deepEqual(t, {
    pages: { [id]: { id, nom: 'Accueil', lignes: 4, colonnes: 5, retourAuto: false, cases: new Array(20).fill(null) } },
    format: 'zelvane-caa',
    version: 1,
    nom: 'Mon tableau',
    reglages: DEFAUTS,
    accueil: id,
  });
});

test('board members: format forced, version and name kept when given', () => {
  const cas = [
    [{}, { format: 'zelvane-caa', version: 1, nom: 'Mon tableau' }],
    [
      { format: 'autre', version: 7, nom: 'Maison' },
      { format: 'zelvane-caa', version: 7, nom: 'Maison' },
    ],
    [
      { format: null, version: 0, nom: '' },
      { format: 'zelvane-caa', version: 1, nom: 'Mon tableau' },
    ],
    [
      { version: '2', nom: false },
      { format: 'zelvane-caa', version: '2', nom: 'Mon tableau' },
    ],
  ];
  for (const [membres, attendu] of cas) {
    const t = norm(avecPage({}, membres));
    assert.deepEqual({ format: t.format, version: t.version, nom: t.nom }, attendu, JSON.stringify(membres));
  }
});

test('row and column counts: ToInt32 of the number, 0 for the default, then 1 to 12', () => {
  const cas = [
    ['3', 3, 3],
    [2.9, 2, 2],
    [0, 4, 5],
    [undefined, 4, 5],
    [null, 4, 5],
    [-2, 1, 1],
    [15, 12, 12],
    ['abc', 4, 5],
    [2 ** 32 + 3, 3, 3],
    [2 ** 31, 1, 1],
    [-0.5, 4, 5],
    [true, 1, 1],
    [' 7 ', 7, 7],
    ['0x0b', 11, 11],
    [[6], 6, 6],
    [{}, 4, 5],
    [12, 12, 12],
    [1, 1, 1],
  ];
  for (const [valeur, lignes, colonnes] of cas) {
    const p = norm(avecPage({ lignes: valeur, colonnes: valeur })).pages.p1;
    assert.deepEqual([p.lignes, p.colonnes], [lignes, colonnes], JSON.stringify(valeur));
    assert.equal(p.cases.length, lignes * colonnes);
  }
});

test('cases are cut from the end or padded with null to rows × columns', () => {
  const a = { label: 'a' };
  const b = { label: 'b' };
  const cas = [
    [{ lignes: 1, colonnes: 2, cases: [a, b, { label: 'c' }] }, ['a', 'b']],
    [{ lignes: 2, colonnes: 2, cases: [a] }, ['a', null, null, null]],
    [{ lignes: 1, colonnes: 3 }, [null, null, null]],
    [{ lignes: 1, colonnes: 3, cases: '' }, [null, null, null]],
    [{ lignes: 1, colonnes: 3, cases: null }, [null, null, null]],
    [{ lignes: 1, colonnes: 2, cases: [] }, [null, null]],
    [{ lignes: 1, colonnes: 3, cases: [a, , b] }, ['a', null, 'b']], // eslint-disable-line no-sparse-arrays -- the hole is the case
  ];
  for (const [page, labels] of cas) {
    const cases = CAA.normaliser(avecPage(page)).pages.p1.cases;
    assert.deepEqual(
      Array.from(cases, (c) => c && c.label),
      labels,
      JSON.stringify(page),
    );
  }
});

test('entries: empty ones become null, anything else a cell of eight members', () => {
  // prettier-ignore
  const cas = [
    [0, null], [false, null], ['', null], [null, null], [undefined, null], [NaN, null],
    [{}, BLANCHE], ['abc', BLANCHE], [5, BLANCHE], [true, BLANCHE], [[], BLANCHE], [['label'], BLANCHE],
    [{ label: 'eau', texte: "de l'eau", image: 'data:image/png;base64,AAA', emoji: '💧', categorie: 'nom',
      action: 'lien', lien: 'p2', ajouterMessage: false, couleur: 'bleu', id: 3 },
    { label: 'eau', texte: "de l'eau", image: 'data:image/png;base64,AAA', emoji: '💧', categorie: 'nom',
      action: 'lien', lien: 'p2', ajouterMessage: false }],
    [{ ajouterMessage: false, action: 'retour', label: 'x' }, { ...BLANCHE, label: 'x', action: 'retour', ajouterMessage: false }],
  ];
  for (const [entree, attendu] of cas) {
    const c = caseNormalisee(entree);
    assert.deepEqual(c, attendu, String(JSON.stringify(entree)));
    if (c) assert.deepEqual(Object.keys(c), Object.keys(BLANCHE));
  }
});

test('ajouterMessage is false only for the boolean false', () => {
  const cas = [
    [false, false],
    [true, true],
    ['false', true],
    [0, true],
    [null, true],
    [undefined, true],
    ['', true],
  ];
  for (const [valeur, attendu] of cas) {
    assert.equal(
      caseNormalisee({ label: 'a', ajouterMessage: valeur }).ajouterMessage,
      attendu,
      JSON.stringify(valeur),
    );
  }
});

test('category and action keys outside the tables are replaced', () => {
  const cas = [
    [{ categorie: 'verbe', action: 'lire-phrase' }, ['verbe', 'lire-phrase']],
    [{ categorie: 'rouge', action: 'sauter' }, ['aucune', 'parler']],
    [{ categorie: 'toString', action: 'hasOwnProperty' }, ['aucune', 'parler']],
    [{ categorie: 'constructor', action: '__proto__' }, ['aucune', 'parler']],
    [{ categorie: 'VERBE', action: 'Lien' }, ['aucune', 'parler']],
    [{ categorie: ['verbe'], action: null }, ['aucune', 'parler']],
  ];
  for (const [entree, attendu] of cas) {
    const c = caseNormalisee(entree);
    assert.deepEqual([c.categorie, c.action], attendu, JSON.stringify(entree));
  }
});

test('a link to a missing page stays', () => {
  assert.equal(caseNormalisee({ action: 'lien', lien: 'pinconnue' }).lien, 'pinconnue');
});

test('home page repaired, inner ids overwritten, pages kept in order', () => {
  const pages = () => ({ pa: { id: 'autre', nom: 'A' }, pb: { nom: 'B' }, pc: { id: 'pc' } });
  const cas = [
    [undefined, 'pa'],
    ['pinconnue', 'pa'],
    ['pb', 'pb'],
    ['pc', 'pc'],
    ['toString', 'pa'],
    ['__proto__', 'pa'],
    ['', 'pa'],
  ];
  for (const [accueil, attendu] of cas) {
    const t = norm({ accueil, pages: pages() });
    assert.equal(t.accueil, attendu, String(accueil));
    assert.deepEqual(Object.keys(t.pages), ['pa', 'pb', 'pc']);
    assert.deepEqual(
      Object.values(t.pages).map((p) => [p.id, p.nom]),
      [
        ['pa', 'A'],
        ['pb', 'B'],
        ['pc', 'Page'],
      ],
    );
  }
});

test('settings are completed with every default, member by member', () => {
  const cas = [
    [undefined, DEFAUTS],
    [null, DEFAUTS],
    [{}, DEFAUTS],
    [{ balayage: { actif: true } }, avec(DEFAUTS, 'balayage.actif', true)],
    [{ balayage: { valider: [] } }, avec(DEFAUTS, 'balayage.valider', [])],
    [{ balayage: { suivant: ['s'] } }, avec(DEFAUTS, 'balayage.suivant', ['s'])],
    [{ voix: { debit: 1.5 } }, avec(DEFAUTS, 'voix.debit', 1.5)],
    [{ voix: { nom: 'Amélie', accent: 'doux' } }, avec(avec(DEFAUTS, 'voix.nom', 'Amélie'), 'voix.accent', 'doux')],
    [{ afficherTexte: false, menuAppuiLong: 500 }, avec(avec(DEFAUTS, 'afficherTexte', false), 'menuAppuiLong', 500)],
    [
      { theme: 'sombre', liste: [1, 2] },
      { ...DEFAUTS, theme: 'sombre', liste: [1, 2] },
    ],
  ];
  for (const [reglages, attendu] of cas) {
    const r = reglagesNormalises(reglages);
    assert.deepEqual(r, attendu, JSON.stringify(reglages));
    assert.deepEqual(Object.keys(r).slice(0, 7), Object.keys(DEFAUTS));
  }
});

test('a settings member named __proto__ reaches no prototype', () => {
  const doc = JSON.parse('{"pages":{},"reglages":{"__proto__":{"pollue":1},"balayage":{"__proto__":{"actif":true}}}}');
  const t = CAA.normaliser(doc);
  assert.equal(vm.runInContext('({}).pollue', contexte), undefined);
  assert.equal(t.reglages.pollue, undefined);
  assert.equal(t.reglages.balayage.actif, false);
  assert.equal(Object.getPrototypeOf(t.reglages), Object.getPrototypeOf(CAA.defautsReglages()));
});

test('extra members of the board, its pages and settings survive and are written back', () => {
  const doc = {
    createur: 'Lina',
    pages: { p1: { nom: 'A', couleur: 'bleu', retourAuto: true, cases: [{ label: 'a', extra: 1 }] } },
    reglages: { theme: 'sombre' },
  };
  const texte = JSON.stringify(CAA.normaliser(doc));
  const t = JSON.parse(texte);
  assert.equal(t.createur, 'Lina');
  assert.equal(t.pages.p1.couleur, 'bleu');
  assert.equal(t.pages.p1.retourAuto, true);
  assert.equal(t.reglages.theme, 'sombre');
  assert.equal(t.pages.p1.cases[0].extra, undefined);
  assert.equal(t.pages.p1.retourAuto, true);
  assert.equal(norm({ pages: { p1: {} } }).pages.p1.retourAuto, undefined, 'absent retourAuto stays absent');
});

/* Values of the wrong type in hand-edited boards: converted to the type the pages rely on. */
test('text members of the wrong type take their written form or their blank value', () => {
  const cas = [
    [{ label: 42 }, { label: '42' }],
    [{ label: true }, { label: 'true' }],
    [{ label: { a: 1 } }, { label: '' }],
    [{ texte: ['dire'] }, { texte: '' }],
    [{ emoji: 7 }, { emoji: '7' }],
    [{ image: 5 }, { image: null }],
    [{ image: {} }, { image: null }],
    [{ lien: 3 }, { lien: '3' }],
    [{ lien: [] }, { lien: null }],
    [
      { label: 'déjà', texte: 'bon' },
      { label: 'déjà', texte: 'bon' },
    ],
  ];
  for (const [entree, attendu] of cas) {
    assert.deepEqual(caseNormalisee(entree), { ...BLANCHE, ...attendu }, JSON.stringify(entree));
  }
  const t = norm({ nom: 2024, accueil: 5, pages: { p1: { nom: 12 }, 5: { nom: { x: 1 }, retourAuto: 'oui' } } });
  assert.equal(t.nom, '2024');
  assert.equal(t.accueil, '5');
  assert.equal(t.pages.p1.nom, '12');
  assert.equal(t.pages['5'].nom, 'Page');
  assert.equal(t.pages['5'].retourAuto, false);
  assert.equal(norm({ nom: [], pages: { p1: {} } }).nom, 'Mon tableau');
});

test('settings of the wrong type are converted or take their default', () => {
  const cas = [
    [{ voix: null }, DEFAUTS],
    [{ balayage: null }, DEFAUTS],
    [{ balayage: 'actif' }, DEFAUTS],
    [{ voix: [1, 2] }, DEFAUTS],
    [5, DEFAUTS],
    ['abc', DEFAUTS],
    [[true], DEFAUTS],
    [{ balayage: { valider: 'Enter' } }, avec(DEFAUTS, 'balayage.valider', ['Enter'])],
    [{ balayage: { valider: '' } }, avec(DEFAUTS, 'balayage.valider', [])],
    [{ balayage: { valider: [13, null, 'a', {}, ' '] } }, avec(DEFAUTS, 'balayage.valider', ['13', 'a', ' '])],
    [{ balayage: { suivant: 5 } }, DEFAUTS],
    [{ balayage: { suivant: null } }, DEFAUTS],
    [{ voix: { debit: '1.5', hauteur: 'abc', nom: 3 } }, avec(avec(DEFAUTS, 'voix.debit', 1.5), 'voix.nom', '3')],
    [{ voix: { debit: '', hauteur: null } }, DEFAUTS],
    [
      { tailleTexte: '2', menuAppuiLong: null, afficherTexte: 'false', barreMessage: 0 },
      avec(DEFAUTS, 'tailleTexte', 2),
    ],
    [
      { balayage: { intervalle: '', antiRebond: '300', mode: null, type: 4, actif: 'oui' } },
      avec(avec(DEFAUTS, 'balayage.antiRebond', 300), 'balayage.type', '4'),
    ],
  ];
  for (const [reglages, attendu] of cas) {
    assert.deepEqual(reglagesNormalises(reglages), attendu, JSON.stringify(reglages));
  }
});

// Every accepted document of the tables above, and a few messy ones: the result has the types the pages
// rely on, survives being written and read back, and a second normalisation changes nothing.
test('normalised boards keep their invariants and normalising again changes nothing', () => {
  const documents = [
    { pages: {} },
    {
      nom: 42,
      accueil: 'x',
      pages: { a: { id: 'b', lignes: '30', colonnes: -1, cases: [0, 'x', { label: 7, lien: 9 }] } },
    },
    {
      pages: { p1: { cases: [{ categorie: 'toString', image: true }] }, p2: { nom: ['x'], retourAuto: 1 } },
      reglages: {
        voix: null,
        balayage: { valider: 'Enter', suivant: [1, null] },
        tailleTexte: 'grand',
        autre: { a: 1 },
      },
    },
    {
      format: 'x',
      version: 9,
      pages: { p1: { lignes: 12, colonnes: 12, cases: new Array(200).fill({ label: 'm' }) } },
      reglages: [1],
    },
    CAA.nouveauTableau('Neuf'),
    CAA.demo(),
  ];
  for (const doc of documents) {
    const une = CAA.normaliser(structuredClone(json(doc)));
    verifierInvariants(une);
    const texte = JSON.stringify(une);
    assert.deepEqual(JSON.parse(texte), json(une));
    assert.equal(JSON.stringify(CAA.normaliser(JSON.parse(texte))), texte);
    assert.equal(JSON.stringify(CAA.normaliser(CAA.normaliser(JSON.parse(texte)))), texte);
  }
});

test('normaliser repairs the board it is given and returns it', () => {
  const doc = { pages: { p1: {} } };
  assert.equal(CAA.normaliser(doc), doc);
  assert.equal(doc.pages.p1.id, 'p1');
});
