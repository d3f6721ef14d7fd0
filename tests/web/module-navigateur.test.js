'use strict';
// The CAA module loaded by a real page in Chromium: one global, speech on the browser path, on the
// tablet bridge, and against the browser's own speech synthesis; a hand-edited board played in full.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { lancerNavigateur, fermerContextesDesTests, nouvellePage } = require('./aide/navigateur');
const { demarrerServeur } = require('./aide/serveur');
const { GRILLE_MONTREE } = require('./aide/hote-lecteur');

const page = (script) => ({ corps: `<!DOCTYPE html><meta charset="utf-8"><title>essai</title>${script}` });
let navigateur;
let serveur;
before(async () => {
  navigateur = await lancerNavigateur();
  serveur = await demarrerServeur({
    '/essai/module.html': page('<script src="/player/player.js"></script>'),
    '/essai/vide.html': page(''),
    '/essai/lecteur.html': page(
      '<link rel="stylesheet" href="/player/player.css"><div id="racine" style="position:fixed;inset:0"></div>'
        + '<script src="/player/player.js"></script>',
    ),
  });
});
after(async () => {
  await navigateur.close();
  await serveur.fermer();
});
fermerContextesDesTests(() => navigateur);

async function ouvrir(options = {}, chemin = '/essai/module.html') {
  const p = await nouvellePage(navigateur, options);
  await p.goto(serveur.url + chemin);
  return p;
}

test('the module adds exactly one global, CAA', async () => {
  const noms = () => Object.getOwnPropertyNames(window);
  const sans = await ouvrir({}, '/essai/vide.html');
  const avec = await ouvrir();
  const avant = new Set(await sans.evaluate(noms));
  assert.deepEqual(
    (await avec.evaluate(noms)).filter((n) => !avant.has(n)),
    ['CAA'],
  );
  assert.deepEqual(avec.erreurs, []);
});

test('browser path: the page speaks the trimmed text with the chosen French voice', async () => {
  const p = await ouvrir({
    voix: [
      { name: 'Samantha', lang: 'en-US' },
      { name: 'Amélie', lang: 'fr-FR' },
      { name: 'Thomas', lang: 'fr-CA' },
    ],
  });
  const resultat = await p.evaluate(() => {
    CAA.Voix.parler('  bonjour  ', { voix: { nom: 'Thomas', debit: '1.5', hauteur: 0 } });
    CAA.Voix.parler('   ');
    CAA.Voix.parler('merci', { voix: { nom: 'Samantha', debit: 0.8, hauteur: 1.2 } });
    return {
      android: CAA.Voix.android(),
      liste: CAA.Voix.liste().map((v) => v.name),
      parole: window.__parole,
      annulations: window.__annulations,
    };
  });
  assert.deepEqual(resultat, {
    android: false,
    liste: ['Amélie', 'Thomas'],
    parole: [
      { texte: 'bonjour', lang: 'fr-FR', rate: 1.5, pitch: 1, voix: 'Thomas' },
      { texte: 'merci', lang: 'fr-FR', rate: 0.8, pitch: 1.2, voix: 'Amélie' },
    ],
    annulations: 2,
  });
  assert.deepEqual(p.erreurs, []);
});

test('tablet path: the bridge speaks and stops, the browser stays silent', async () => {
  const p = await ouvrir({ pont: { speak: {}, stop: {} } });
  const resultat = await p.evaluate(() => {
    CAA.Voix.parler(" j'ai faim ", { voix: { nom: 'Amélie', debit: 1.2, hauteur: '0.9' } });
    CAA.Voix.stop();
    return {
      android: CAA.Voix.android(),
      appels: window.__appelsPont,
      parole: window.__parole,
      annulations: window.__annulations,
    };
  });
  assert.deepEqual(resultat, {
    android: true,
    appels: [['speak', "j'ai faim", 1.2, 0.9], ['stop']],
    parole: [],
    annulations: 0,
  });
});

test('a bridge that fails does not break the page', async () => {
  const p = await ouvrir({ pont: { speak: { jette: 'moteur absent' }, stop: { jette: 'moteur absent' } } });
  const resultat = await p.evaluate(() => {
    CAA.Voix.parler('bonjour');
    CAA.Voix.stop();
    return window.__appelsPont.map((a) => a[0]);
  });
  assert.deepEqual(resultat, ['speak', 'stop']);
  assert.deepEqual(p.erreurs, []);
});

// Without the doubles: the module against Chromium's own speech synthesis and utterance. The real
// speak is watched, not replaced, to see that every utterance was built and handed over.
test("the browser's own speech synthesis accepts what the module gives it", async () => {
  const contexte = await navigateur.newContext();
  const p = await contexte.newPage();
  const erreurs = [];
  p.on('pageerror', (e) => erreurs.push(e));
  await p.goto(`${serveur.url}/essai/module.html`);
  const resultat = await p.evaluate(() => {
    const remis = [];
    const parler = speechSynthesis.speak.bind(speechSynthesis);
    speechSynthesis.speak = (u) => {
      remis.push({
        reel: u instanceof SpeechSynthesisUtterance,
        texte: u.text,
        lang: u.lang,
        rate: u.rate,
        pitch: u.pitch,
      });
      parler(u);
    };
    const liste = CAA.Voix.liste();
    CAA.Voix.parler(' bonjour ', { voix: { nom: liste.length ? liste[0].name : 'x', debit: 2, hauteur: 0.5 } });
    CAA.Voix.parler('merci', { voix: { debit: 'Infinity', hauteur: '1.5' } });
    CAA.Voix.stop();
    return { remis, francaises: liste.every((v) => /^fr/i.test(v.lang)) };
  });
  assert.deepEqual(resultat, {
    remis: [
      { reel: true, texte: 'bonjour', lang: 'fr-FR', rate: 2, pitch: 0.5 },
      { reel: true, texte: 'merci', lang: 'fr-FR', rate: 1, pitch: 1.5 },
    ],
    francaises: true,
  });
  assert.deepEqual(erreurs, []);
});

// A hand-edited board with values of the wrong type everywhere, as normaliser accepts it.
const MAL_TYPE = {
  nom: 2024,
  accueil: 'p1',
  pages: {
    p1: {
      nom: 7,
      lignes: '1',
      colonnes: 3,
      retourAuto: 'oui',
      cases: [
        { label: 42, emoji: 5 },
        { label: true, texte: ['x'], categorie: 'toString', action: 'constructor', image: {} },
        { label: 'vers deux', action: 'lien', lien: 2, texte: 3 },
      ],
    },
    2: { nom: {}, lignes: 1, colonnes: 1, cases: [{ label: 'ici', ajouterMessage: 'non' }] },
  },
  reglages: {
    voix: null,
    afficherTexte: 'non',
    tailleTexte: '1.2',
    barreMessage: 1,
    parlerAuToucher: null,
    menuAppuiLong: 'long',
    balayage: { actif: 'oui', valider: 'Enter', suivant: 7, intervalle: '800', antiRebond: null },
  },
};

test('a hand-edited board with values of the wrong type is shown, played, spoken and scanned', async () => {
  const p = await nouvellePage(navigateur);
  await p.clock.install({ time: Date.UTC(2026, 0, 5, 9) });
  await p.goto(`${serveur.url}/essai/lecteur.html`);
  await p.clock.pauseAt(Date.UTC(2026, 0, 5, 9, 0, 10));
  await p.evaluate((t) => {
    window.lecteur = new CAA.Lecteur(document.getElementById('racine'), t);
  }, MAL_TYPE);
  const vue = () =>
    p.evaluate(
      (montree) => ({
        titre: document.querySelector('.caa-titre-page').textContent,
        cases: [...document.querySelectorAll(`${montree} > button`)].map((b) => b.getAttribute('aria-label')),
        mots: [...document.querySelectorAll('.caa-mot-txt')].map((m) => m.textContent),
      }),
      GRILLE_MONTREE,
    );
  assert.deepEqual(await vue(), { titre: '7', cases: ['42', 'true', 'vers deux'], mots: [] });
  for (const nom of ['42', 'true', 'vers deux'])
    await p.locator(`${GRILLE_MONTREE} > button[aria-label="${nom}"]`).click();
  assert.deepEqual(await vue(), { titre: 'Page', cases: ['ici'], mots: ['42', 'true'] });
  await p.locator(`${GRILLE_MONTREE} > button[aria-label="ici"]`).click();
  await p.locator('.caa-phrase').click();
  assert.deepEqual(await p.evaluate(() => window.__parole.map((e) => [e.texte, e.rate, e.voix])), [
    ['42', 1, 'Amélie'],
    ['true', 1, 'Amélie'],
    ['3', 1, 'Amélie'],
    ['ici', 1, 'Amélie'],
    ['42 true ici', 1, 'Amélie'],
  ]);

  // The same board with scanning on: the key given as a text validates.
  await p.evaluate((t) => {
    t.reglages.balayage.actif = true;
    window.lecteur.charger(t);
  }, MAL_TYPE);
  assert.deepEqual(await p.evaluate(() => window.lecteur.r.balayage.valider), ['Enter']);
  const surbrillance = () =>
    p.evaluate(() =>
      [...document.querySelectorAll('.caa-scan, .caa-scan-groupe')]
        .map((e) => `${e.className} ${e.getAttribute('aria-label')}`)
        .join('|'),
    );
  await p.clock.runFor(800 * 2);
  const avant = await surbrillance();
  assert.notEqual(avant, '');
  await p.keyboard.press('Enter');
  assert.notEqual(await surbrillance(), avant);
  await p.evaluate(() => window.lecteur.detruire());
  assert.deepEqual(p.erreurs, []);
});
