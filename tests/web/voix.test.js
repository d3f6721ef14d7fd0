'use strict';
// Speech output of the CAA module, on the tablet path (AndroidBridge) and on the browser path.
const test = require('node:test');
const assert = require('node:assert/strict');
const { chargerCAA, json } = require('./aide/module');

const FRANCAISE = { name: 'Amélie', lang: 'fr-FR' };
const VOIX = [
  { name: 'Samantha', lang: 'en-US' },
  FRANCAISE,
  { name: 'Chantal', lang: 'FR-ca' },
  { name: 'Aurélie', lang: 'fr_BE' },
  { name: 'Frank', lang: 'en-FR' },
  { name: 'Français', lang: 'de-DE' },
];

// A fake browser speech synthesis that records, in one journal, each cancel and each utterance spoken.
function navigateur(voix = VOIX) {
  const journal = [];
  class SpeechSynthesisUtterance {
    constructor(texte) {
      this.text = texte;
      this.lang = '';
      this.rate = 1;
      this.pitch = 1;
      this.voice = null;
    }
  }
  const speechSynthesis = {
    getVoices: () => voix.slice(),
    cancel: () => journal.push('cancel'),
    speak: (u) =>
      journal.push({ texte: u.text, lang: u.lang, rate: u.rate, pitch: u.pitch, voix: u.voice && u.voice.name }),
  };
  return { journal, globaux: { speechSynthesis, SpeechSynthesisUtterance } };
}

// A fake tablet bridge recording its calls with all their arguments.
function pont(membres = ['speak', 'stop']) {
  const appels = [];
  const AndroidBridge = {};
  for (const m of membres)
    AndroidBridge[m] = (...args) => {
      appels.push([m, ...args]);
    };
  return { appels, AndroidBridge };
}

const reglages = (voix) => ({ voix });
const enonce = (texte, rate = 1, pitch = 1, voix = 'Amélie') => ({ texte, lang: 'fr-FR', rate, pitch, voix });

test('browser path: cancel, then one French utterance of the trimmed text', () => {
  const cas = [
    [['bonjour'], enonce('bonjour')],
    [["  j'ai faim \n"], enonce("j'ai faim")],
    [[42], enonce('42')],
    [['eau', reglages({ debit: 1.5, hauteur: 0.8 })], enonce('eau', 1.5, 0.8)],
    [['eau', reglages({ debit: '1.5', hauteur: '2' })], enonce('eau', 1.5, 2)],
    [['eau', reglages({ debit: 0, hauteur: '' })], enonce('eau')],
    [['eau', reglages({ debit: 'vite', hauteur: null })], enonce('eau')],
    [['eau', reglages({ debit: 'Infinity', hauteur: [] })], enonce('eau')],
    [['eau', {}], enonce('eau')],
    [['eau', reglages(null)], enonce('eau')],
    [['eau', reglages({ nom: 'Chantal' })], enonce('eau', 1, 1, 'Chantal')],
    [['eau', reglages({ nom: 'Aurélie' })], enonce('eau', 1, 1, 'Aurélie')],
    [['eau', reglages({ nom: 'Samantha' })], enonce('eau')],
    [['eau', reglages({ nom: 'Frank' })], enonce('eau')],
    [['eau', reglages({ nom: 'Français' })], enonce('eau')],
    [['eau', reglages({ nom: 'Disparue' })], enonce('eau')],
    [['eau', reglages({ nom: 'amélie' })], enonce('eau')],
  ];
  for (const [args, attendu] of cas) {
    const { journal, globaux } = navigateur();
    chargerCAA(globaux).CAA.Voix.parler(...args);
    assert.deepEqual(journal, ['cancel', attendu], JSON.stringify(args));
  }
});

test('browser path without a French voice: the utterance keeps only its language', () => {
  const { journal, globaux } = navigateur([{ name: 'Samantha', lang: 'en-US' }]);
  chargerCAA(globaux).CAA.Voix.parler('oui', reglages({ nom: 'Samantha' }));
  assert.deepEqual(journal, ['cancel', enonce('oui', 1, 1, null)]);
});

test('blank text speaks nothing and leaves current speech running', () => {
  for (const texte of [undefined, null, '', '   ', '\n\t ']) {
    const { journal, globaux } = navigateur();
    const b = pont();
    const { CAA } = chargerCAA(globaux);
    CAA.Voix.parler(texte, reglages({ debit: 2 }));
    assert.deepEqual(journal, [], JSON.stringify(texte));
    const tablette = chargerCAA({ ...globaux, AndroidBridge: b.AndroidBridge }).CAA;
    tablette.Voix.parler(texte);
    assert.deepEqual(b.appels, [], JSON.stringify(texte));
  }
});

test('liste keeps the French voices in the browser order', () => {
  const { globaux } = navigateur();
  assert.deepEqual(
    json(chargerCAA(globaux).CAA.Voix.liste()).map((v) => v.name),
    ['Amélie', 'Chantal', 'Aurélie'],
  );
  assert.deepEqual(json(chargerCAA(navigateur([]).globaux).CAA.Voix.liste()), []);
});

test('tablet path: the bridge receives exactly the trimmed text, the rate and the pitch', () => {
  const cas = [
    [['  bonjour '], ['bonjour', 1, 1]],
    [
      ['eau', reglages({ nom: 'Amélie', debit: '1.5', hauteur: 0.7 })],
      ['eau', 1.5, 0.7],
    ],
    [
      ['eau', reglages({ debit: 0, hauteur: 'grave' })],
      ['eau', 1, 1],
    ],
    [
      ['eau', { afficherTexte: true }],
      ['eau', 1, 1],
    ],
  ];
  for (const [args, attendu] of cas) {
    const { journal, globaux } = navigateur();
    const b = pont();
    const { CAA } = chargerCAA({ ...globaux, AndroidBridge: b.AndroidBridge });
    assert.equal(CAA.Voix.android(), true);
    CAA.Voix.parler(...args);
    assert.deepEqual(b.appels, [['speak', ...attendu]], JSON.stringify(args));
    assert.deepEqual(journal, [], 'the browser is neither cancelled nor used');
  }
});

test('android is true only for a bridge whose speak is a function, looked up at each call', () => {
  const cas = [
    [undefined, false],
    [null, false],
    [{}, false],
    [{ speak: 'oui' }, false],
    [{ stop() {} }, false],
    [{ speak() {} }, true],
  ];
  for (const [AndroidBridge, attendu] of cas) {
    assert.equal(
      chargerCAA({ AndroidBridge }).CAA.Voix.android(),
      attendu,
      String(AndroidBridge && Object.keys(AndroidBridge)),
    );
  }
  const { CAA, contexte } = chargerCAA();
  assert.equal(CAA.Voix.android(), false);
  contexte.AndroidBridge = pont().AndroidBridge;
  assert.equal(CAA.Voix.android(), true);
});

test('stop: the bridge when it can stop, else the browser cancel', () => {
  const cas = [
    [['speak', 'stop'], [['stop']], []],
    [['speak'], [], ['cancel']],
    [['stop'], [], ['cancel']],
    [null, [], ['cancel']],
  ];
  for (const [membres, appelsPont, journalAttendu] of cas) {
    const { journal, globaux } = navigateur();
    const b = membres ? pont(membres) : { appels: [] };
    chargerCAA({ ...globaux, AndroidBridge: b.AndroidBridge }).CAA.Voix.stop();
    assert.deepEqual(b.appels, appelsPont, JSON.stringify(membres));
    assert.deepEqual(journal, journalAttendu, JSON.stringify(membres));
  }
});

test('with neither bridge nor speech synthesis nothing happens', () => {
  const { CAA } = chargerCAA();
  assert.equal(CAA.Voix.parler('bonjour', reglages({ nom: 'Amélie' })), undefined);
  assert.equal(CAA.Voix.stop(), undefined);
  assert.deepEqual(json(CAA.Voix.liste()), []);
  const sansEnonciation = chargerCAA({ speechSynthesis: navigateur().globaux.speechSynthesis }).CAA;
  sansEnonciation.Voix.parler('bonjour');
});

test('a failing bridge or browser never breaks the caller', () => {
  const jette = () => {
    throw new Error('moteur absent');
  };
  const tablette = chargerCAA({ AndroidBridge: { speak: jette, stop: jette } }).CAA;
  tablette.Voix.parler('bonjour');
  tablette.Voix.stop();
  const navigateurCasse = chargerCAA({
    speechSynthesis: { getVoices: jette, cancel: jette, speak: jette },
    SpeechSynthesisUtterance: function Enonciation() {},
  }).CAA;
  navigateurCasse.Voix.parler('bonjour');
  navigateurCasse.Voix.stop();
  assert.deepEqual(json(navigateurCasse.Voix.liste()), []);
});

// Every cell of a hand-edited board with values of the wrong type is spoken with its settings.
test('a normalised hand-edited board is spoken cell by cell without failure', () => {
  const { journal, globaux } = navigateur();
  const { CAA } = chargerCAA(globaux);
  const t = CAA.normaliser({
    pages: {
      p1: {
        lignes: 1,
        colonnes: 4,
        cases: [{ label: 42 }, { label: true, texte: 7 }, { label: {}, texte: ['x'] }, 'abc'],
      },
    },
    reglages: { voix: { nom: 12, debit: '1.2', hauteur: {} }, balayage: null },
  });
  for (const c of t.pages.p1.cases) CAA.Voix.parler(c.texte || c.label, t.reglages);
  assert.deepEqual(
    journal.filter((e) => e !== 'cancel'),
    [enonce('42', 1.2), enonce('7', 1.2)],
  );
});
