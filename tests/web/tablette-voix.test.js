'use strict';
// Tablet player page: the voice test, its diagnostics and the no-voice alert.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const {
  texteTableau, environnementTablette, etat, appelsPont, ouvrirMenu,
} = require('./aide/tablette-outils');

const tablette = environnementTablette();

const PHRASE = 'Bonjour, je suis prêt à parler.';
const INDISPONIBLE = 'Diagnostic indisponible (appli trop ancienne ?)';
const INSTALLER = '➜ Touchez « Installer la voix française », téléchargez « Français (France) », puis « Relancer la voix ».';
const TOUJOURS = 'Toujours rien ? Paramètres Android › Accessibilité › Synthèse vocale : choisissez « Google », langue Français.';
const statut = (s) => JSON.stringify(s);

const REGLAGES = { voix: { nom: '', debit: 1.5, hauteur: 0.8 } };
const ouvrir = (pont) => tablette.ouvrir({
  pont: { loadBoard: { retour: texteTableau('Tom', REGLAGES) }, speak: {}, stop: {}, ...pont },
});

const diagnostic = (page) => page.evaluate(() => {
  const d = document.getElementById('diagVoix');
  return {
    vu: d.checkVisibility(),
    lignes: [...d.childNodes].map((n) => n.textContent),
    balises: d.querySelectorAll('b, i, img, script').length,
    installer: document.getElementById('btnInstallerVoix').checkVisibility(),
    relancer: document.getElementById('btnRelancerVoix').checkVisibility(),
  };
});

test('test de la voix : parle avec les réglages du tableau, puis montre le diagnostic 300 ms plus tard', async () => {
  const page = await ouvrir({ ttsStatus: { retour: statut({ pret: true, francais: true, etat: 'Moteur prêt', volume: '7/15' }) } });
  await ouvrirMenu(page);
  await page.click('#btnVoix');
  assert.deepEqual(await appelsPont(page, 'speak'), [['speak', PHRASE, 1.5, 0.8]]);
  await page.clock.runFor(299);
  assert.equal((await diagnostic(page)).vu, false);
  await page.clock.runFor(1);
  assert.equal((await diagnostic(page)).vu, true);
  await page.context().close();
});

test('diagnostics de la voix selon l\'état rapporté par l\'appli', async (t) => {
  const cas = [
    {
      nom: 'voix prête',
      statut: statut({ pret: true, francais: true, etat: 'Moteur prêt', volume: '7/15' }),
      lignes: ['✅ Moteur prêt. Vous devez entendre « Bonjour ».', 'Volume multimédia : 7/15', TOUJOURS],
      installer: false,
      relancer: false,
    },
    {
      nom: 'pas de voix française',
      statut: statut({ pret: true, francais: false, etat: 'Aucune voix française', volume: '7/15' }),
      lignes: ['⚠ Aucune voix française.', 'Volume multimédia : 7/15', INSTALLER, TOUJOURS],
      installer: true,
      relancer: true,
    },
    {
      nom: 'volume coupé',
      statut: statut({ pret: true, francais: true, etat: 'Moteur prêt', volume: '0/25' }),
      lignes: ['✅ Moteur prêt. Vous devez entendre « Bonjour ».', 'Volume multimédia : 0/25 ⚠ COUPÉ — montez le volume', TOUJOURS],
      installer: false,
      relancer: false,
    },
    {
      nom: 'moteur pas prêt, texte de l\'appli avec balises',
      statut: statut({ pret: false, francais: true, etat: '<b>Démarrage</b> <img src=x onerror="window.__pirate=1">', volume: '3/15' }),
      lignes: ['⚠ <b>Démarrage</b> <img src=x onerror="window.__pirate=1">.', 'Volume multimédia : 3/15', TOUJOURS],
      installer: false,
      relancer: true,
    },
    {
      // A missing volume is not a muted one.
      nom: 'volume absent',
      statut: statut({ pret: true, francais: true, etat: 'Moteur prêt' }),
      lignes: ['✅ Moteur prêt. Vous devez entendre « Bonjour ».', 'Volume multimédia : ', TOUJOURS],
      installer: false,
      relancer: false,
    },
    { nom: 'réponse qui n\'est pas du JSON', statut: 'moteur: ok', lignes: [INDISPONIBLE] },
    { nom: 'réponse JSON nulle', statut: 'null', lignes: [INDISPONIBLE] },
    { nom: 'ttsStatus qui lève', jette: 'RemoteException', lignes: [INDISPONIBLE] },
  ];
  const page = await ouvrir({ ttsStatus: { retour: '' } });
  await ouvrirMenu(page);
  for (const c of cas) {
    await t.test(c.nom, async () => {
      await page.evaluate(([s, j]) => { window.__pontConfig.ttsStatus = j ? { jette: j } : { retour: s }; }, [c.statut, c.jette]);
      await page.click('#btnVoix');
      await page.clock.runFor(300);
      const d = await diagnostic(page);
      assert.equal(d.vu, true);
      assert.deepEqual(d.lignes, c.lignes);
      assert.equal(d.balises, 0);
      if ('installer' in c) {
        assert.equal(d.installer, c.installer);
        assert.equal(d.relancer, c.relancer);
      }
    });
  }
  assert.equal(await page.evaluate(() => window.__pirate), undefined);
  assert.deepEqual(page.erreurs, []);
  await page.context().close();
});

test('« Installer » et « Relancer » : l\'appli est appelée et le test repart 2500 ms après la relance', async (t) => {
  const sansFrancais = statut({ pret: true, francais: false, etat: 'Aucune voix française', volume: '7/15' });
  const prete = statut({ pret: true, francais: true, etat: 'Moteur prêt', volume: '7/15' });
  const cas = [
    { nom: 'avec installVoice et restartVoice', pont: { installVoice: {}, restartVoice: {} } },
    { nom: 'sans ces méthodes', pont: {} },
    { nom: 'méthodes qui lèvent', pont: { installVoice: { jette: 'absent' }, restartVoice: { jette: 'absent' } } },
  ];
  for (const c of cas) {
    await t.test(c.nom, async () => {
      const page = await ouvrir({ ttsStatus: { retour: sansFrancais }, ...c.pont });
      await ouvrirMenu(page);
      await page.click('#btnVoix');
      await page.clock.runFor(300);
      await page.click('#btnInstallerVoix');
      await page.click('#btnRelancerVoix');
      if (c.pont.installVoice) {
        assert.equal((await appelsPont(page, 'installVoice')).length, 1);
        assert.equal((await appelsPont(page, 'restartVoice')).length, 1);
      }
      await page.evaluate((s) => { window.__pontConfig.ttsStatus = { retour: s }; }, prete);
      await page.clock.runFor(2499);
      assert.equal((await appelsPont(page, 'speak')).length, 1);
      await page.clock.runFor(1);
      assert.equal((await appelsPont(page, 'speak')).length, 2);
      await page.clock.runFor(300);
      const d = await diagnostic(page);
      assert.equal(d.lignes[0], '✅ Moteur prêt. Vous devez entendre « Bonjour ».');
      assert.equal(d.installer, false);
      assert.equal(d.relancer, false);
      assert.deepEqual(page.erreurs, []);
      await page.context().close();
    });
  }
});

test('alerte « Pas de voix » 5000 ms après le démarrage, pendant 12000 ms', async (t) => {
  const cas = [
    { nom: 'pas de voix française', pont: { ttsStatus: { retour: statut({ pret: true, francais: false, etat: 'x', volume: '5/15' }) } }, alerte: true },
    { nom: 'moteur pas prêt', pont: { ttsStatus: { retour: statut({ pret: false, francais: true, etat: 'x', volume: '5/15' }) } }, alerte: true },
    { nom: 'voix prête', pont: { ttsStatus: { retour: statut({ pret: true, francais: true, etat: 'x', volume: '0/15' }) } }, alerte: false },
    { nom: 'réponse illisible', pont: { ttsStatus: { retour: 'pas du JSON' } }, alerte: false },
    { nom: 'ttsStatus qui lève', pont: { ttsStatus: { jette: 'panne' } }, alerte: false },
    { nom: 'pont sans ttsStatus', pont: {}, alerte: false },
  ];
  for (const c of cas) {
    await t.test(c.nom, async () => {
      const page = await ouvrir(c.pont);
      await page.clock.runFor(4999);
      assert.equal((await etat(page)).alerteVoix, false);
      await page.clock.runFor(1);
      assert.equal((await etat(page)).alerteVoix, c.alerte);
      if (c.alerte) {
        assert.equal(await page.locator('#alerteVoix').textContent(), '🔇 Pas de voix : appui long sur ⚙ › « Tester la voix »');
        await page.clock.runFor(11999);
        assert.equal((await etat(page)).alerteVoix, true);
        await page.clock.runFor(1);
        assert.equal((await etat(page)).alerteVoix, false);
      }
      assert.deepEqual(page.erreurs, []);
      await page.context().close();
    });
  }
});

test('mode navigateur : la voix du navigateur parle, le diagnostic est indisponible, pas d\'alerte', async () => {
  const page = await tablette.ouvrir({ stockage: { 'caa-tableau': texteTableau('Tom', REGLAGES) } });
  await page.clock.runFor(6000);
  assert.equal((await etat(page)).alerteVoix, false);
  await ouvrirMenu(page);
  await page.click('#btnVoix');
  const parole = await page.evaluate(() => window.__parole);
  assert.deepEqual(parole, [{ texte: PHRASE, lang: 'fr-FR', rate: 1.5, pitch: 0.8, voix: 'Amélie' }]);
  await page.clock.runFor(300);
  const d = await diagnostic(page);
  assert.deepEqual(d.lignes, [INDISPONIBLE]);
  assert.equal(d.installer, false);
  assert.equal(d.relancer, false);
  await page.context().close();
});

test('test de la voix sans tableau : réglages par défaut', async () => {
  const page = await tablette.ouvrir({ pont: { loadBoard: { retour: '' }, speak: {} } });
  // No board: the menu cannot be reached, but the voice test still runs from the page's own button.
  await page.evaluate(() => document.getElementById('btnVoix').click());
  assert.deepEqual(await appelsPont(page, 'speak'), [['speak', PHRASE, 1, 1]]);
  await page.context().close();
});
