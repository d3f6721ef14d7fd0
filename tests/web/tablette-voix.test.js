'use strict';
// Tablet player page: the voice test, its diagnostics and the no-voice alert.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { texteTableau, environnementTablette, etat, appelsPont, ouvrirMenu } = require('./aide/tablette-outils');

const tablette = environnementTablette();

const PHRASE = 'Bonjour, je suis prêt à parler.';
const INDISPONIBLE = 'Diagnostic indisponible (appli trop ancienne ?)';
const INSTALLER =
  '➜ Touchez « Installer la voix française », téléchargez « Français (France) », puis « Relancer la voix ».';
const TOUJOURS =
  'Toujours rien ? Paramètres Android › Accessibilité › Synthèse vocale : choisissez « Google », langue Français.';
const statut = (s) => JSON.stringify(s);

const REGLAGES = { voix: { nom: '', debit: 1.5, hauteur: 0.8 } };
const ouvrir = (pont) =>
  tablette.ouvrir({
    pont: { loadBoard: { retour: texteTableau('Tom', REGLAGES) }, speak: {}, stop: {}, ...pont },
  });

const diagnostic = (page) =>
  page.evaluate(() => {
    const d = document.getElementById('diagVoix');
    return {
      vu: d.checkVisibility(),
      lignes: [...d.childNodes].map((n) => n.textContent),
      balises: d.querySelectorAll('b, i, img, script').length,
      installer: document.getElementById('btnInstallerVoix').checkVisibility(),
      relancer: document.getElementById('btnRelancerVoix').checkVisibility(),
    };
  });

test('voice test: speaks with the board settings, then shows the diagnostic 300 ms later', async () => {
  const page = await ouvrir({
    ttsStatus: { retour: statut({ pret: true, francais: true, etat: 'Moteur prêt', volume: '7/15' }) },
  });
  await ouvrirMenu(page);
  await page.click('#btnVoix');
  assert.deepEqual(await appelsPont(page, 'speak'), [['speak', PHRASE, 1.5, 0.8]]);
  await page.clock.runFor(299);
  assert.equal((await diagnostic(page)).vu, false);
  await page.clock.runFor(1);
  assert.equal((await diagnostic(page)).vu, true);
});

test('voice diagnostics according to the state the app reports', async (t) => {
  const cas = [
    {
      nom: 'voice ready',
      statut: statut({ pret: true, francais: true, etat: 'Moteur prêt', volume: '7/15' }),
      lignes: ['✅ Moteur prêt. Vous devez entendre « Bonjour ».', 'Volume multimédia : 7/15', TOUJOURS],
      installer: false,
      relancer: false,
    },
    {
      nom: 'no French voice',
      statut: statut({ pret: true, francais: false, etat: 'Aucune voix française', volume: '7/15' }),
      lignes: ['⚠ Aucune voix française.', 'Volume multimédia : 7/15', INSTALLER, TOUJOURS],
      installer: true,
      relancer: true,
    },
    {
      nom: 'volume muted',
      statut: statut({ pret: true, francais: true, etat: 'Moteur prêt', volume: '0/25' }),
      lignes: [
        '✅ Moteur prêt. Vous devez entendre « Bonjour ».',
        'Volume multimédia : 0/25 ⚠ COUPÉ — montez le volume',
        TOUJOURS,
      ],
      installer: false,
      relancer: false,
    },
    {
      nom: 'engine not ready, app text with markup',
      statut: statut({
        pret: false,
        francais: true,
        etat: '<b>Démarrage</b> <img src=x onerror="window.__pirate=1">',
        volume: '3/15',
      }),
      lignes: ['⚠ <b>Démarrage</b> <img src=x onerror="window.__pirate=1">.', 'Volume multimédia : 3/15', TOUJOURS],
      installer: false,
      relancer: true,
    },
    {
      // A missing volume is not a muted one.
      nom: 'volume missing',
      statut: statut({ pret: true, francais: true, etat: 'Moteur prêt' }),
      lignes: ['✅ Moteur prêt. Vous devez entendre « Bonjour ».', 'Volume multimédia : ', TOUJOURS],
      installer: false,
      relancer: false,
    },
    { nom: 'answer that is not JSON', statut: 'moteur: ok', lignes: [INDISPONIBLE] },
    { nom: 'JSON null answer', statut: 'null', lignes: [INDISPONIBLE] },
    { nom: 'ttsStatus throws', jette: 'RemoteException', lignes: [INDISPONIBLE] },
  ];
  const page = await ouvrir({ ttsStatus: { retour: '' } });
  await ouvrirMenu(page);
  for (const c of cas) {
    await t.test(c.nom, async () => {
      await page.evaluate(
        ([s, j]) => {
          window.__pontConfig.ttsStatus = j ? { jette: j } : { retour: s };
        },
        [c.statut, c.jette],
      );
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
});

test('"Installer" and "Relancer": the app is called and the test runs again 2500 ms after the restart', async (t) => {
  const sansFrancais = statut({ pret: true, francais: false, etat: 'Aucune voix française', volume: '7/15' });
  const prete = statut({ pret: true, francais: true, etat: 'Moteur prêt', volume: '7/15' });
  const cas = [
    { nom: 'with installVoice and restartVoice', pont: { installVoice: {}, restartVoice: {} } },
    { nom: 'without these methods', pont: {} },
    { nom: 'methods that throw', pont: { installVoice: { jette: 'absent' }, restartVoice: { jette: 'absent' } } },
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
      await page.evaluate((s) => {
        window.__pontConfig.ttsStatus = { retour: s };
      }, prete);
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
    });
  }
});

test('"Pas de voix" alert 5000 ms after start-up, for 12000 ms', async (t) => {
  const cas = [
    {
      nom: 'no French voice',
      pont: { ttsStatus: { retour: statut({ pret: true, francais: false, etat: 'x', volume: '5/15' }) } },
      alerte: true,
    },
    {
      nom: 'engine not ready',
      pont: { ttsStatus: { retour: statut({ pret: false, francais: true, etat: 'x', volume: '5/15' }) } },
      alerte: true,
    },
    {
      nom: 'voice ready',
      pont: { ttsStatus: { retour: statut({ pret: true, francais: true, etat: 'x', volume: '0/15' }) } },
      alerte: false,
    },
    { nom: 'unreadable answer', pont: { ttsStatus: { retour: 'pas du JSON' } }, alerte: false },
    { nom: 'ttsStatus throws', pont: { ttsStatus: { jette: 'panne' } }, alerte: false },
    { nom: 'bridge without ttsStatus', pont: {}, alerte: false },
  ];
  for (const c of cas) {
    await t.test(c.nom, async () => {
      const page = await ouvrir(c.pont);
      await page.clock.runFor(4999);
      assert.equal((await etat(page)).alerteVoix, false);
      await page.clock.runFor(1);
      assert.equal((await etat(page)).alerteVoix, c.alerte);
      if (c.alerte) {
        assert.equal(
          await page.locator('#alerteVoix').textContent(),
          '🔇 Pas de voix : appui long sur ⚙ › « Tester la voix »',
        );
        await page.clock.runFor(11999);
        assert.equal((await etat(page)).alerteVoix, true);
        await page.clock.runFor(1);
        assert.equal((await etat(page)).alerteVoix, false);
      }
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test("browser mode: the browser's voice speaks, the diagnostic is unavailable, no alert", async () => {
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
});

test('voice test without a board: default settings', async () => {
  const page = await tablette.ouvrir({ pont: { loadBoard: { retour: '' }, speak: {} } });
  // No board: the menu cannot be reached, but the voice test still runs from the page's own button.
  await page.evaluate(() => document.getElementById('btnVoix').click());
  assert.deepEqual(await appelsPont(page, 'speak'), [['speak', PHRASE, 1, 1]]);
});
