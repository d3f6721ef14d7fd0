'use strict';
// Editor: the settings dialog (voice, display, switch access), its key capture, and the settings at work in test mode.
const test = require('node:test');
const assert = require('node:assert/strict');
const { capturer } = require('./aide/navigateur');
const {
  tableauEssai,
  environnementEditeur,
  cases,
  lireBrouillon,
  brouillonApres,
  saisirNombre,
  telecharger,
  ouvrirFichier,
} = require('./aide/editeur');
const { chargerCAA, json } = require('./aide/module');

const env = environnementEditeur();
// French voices around a foreign one: only the French ones may be offered.
const VOIX = [
  { name: 'Amélie', lang: 'fr-FR' },
  { name: 'Samantha', lang: 'en-US', default: true },
  { name: 'Thomas', lang: 'fr-CA' },
];
const essai = (t = tableauEssai(), options = {}) =>
  env.ouvrir({ brouillon: JSON.stringify(t), voix: VOIX, ...options });

// Every control of the dialog by id: ticks for check boxes, texts for outputs, the voice list as
// option texts with "*" before the selected one, values otherwise; then the capture buttons.
const vueReglages = (page) =>
  page.evaluate(() => {
    const d = document.getElementById('dlgReglages');
    const v = { ouvert: d.open };
    for (const c of d.querySelectorAll('input, select, output')) {
      if (c.tagName === 'OUTPUT') v[c.id] = c.textContent;
      else if (c.type === 'checkbox') v[c.id] = c.checked;
      else if (c.id === 'rVoix') v[c.id] = [...c.options].map((o) => (o.selected ? '*' : '') + o.text);
      else v[c.id] = c.value;
    }
    v.captures = [...d.querySelectorAll('.capture')].map(
      (b) => `${b.dataset.cible}: ${b.textContent}${b.classList.contains('attente') ? ' (attente)' : ''}`,
    );
    return v;
  });

const DEFAUT = {
  ouvert: true,
  rVoix: ['*Voix française par défaut', 'Amélie', 'Thomas'],
  rDebit: '1',
  oDebit: '1',
  rHauteur: '1',
  oHauteur: '1',
  rBarre: true,
  rParler: true,
  rTexte: true,
  rTaille: '1',
  oTaille: '1',
  rMenu: '2000',
  rBalActif: false,
  rBalMode: 'auto',
  rBalType: 'ligne',
  rBalInt: '1500',
  rBalValider: 'Entrée, Espace',
  rBalSuivant: 'Flèche droite, Tabulation',
  rBalToucher: false,
  rBalAnnoncer: false,
  rBalRebond: '250',
  captures: ['valider: ⌨ Ajouter', 'suivant: ⌨ Ajouter'],
};

// The module's defaults (their values are pinned by the model's own tests and by DEFAUT above).
const REGLAGES_DEFAUT = json(chargerCAA().CAA.defautsReglages());

const ouvrirReglages = (page) => page.click('#btnReglages');
const bouton = (page, classe, cible) => page.locator(`#dlgReglages .${classe}[data-cible="${cible}"]`);

test('the dialog: every group, label, control with its bounds, option and help text, in order', async () => {
  const page = await essai();
  await ouvrirReglages(page);
  // Labels as their children in order: texts, and controls in brackets (a check box before its text).
  const lignes = await page.evaluate(() => {
    const decrire = (e) => {
      if (e.tagName === 'BUTTON')
        return `[${e.id || e.className}${e.dataset.cible ? `(${e.dataset.cible})` : ''} ${e.textContent}]`;
      if (e.tagName === 'SELECT')
        return `[select#${e.id}${e.id === 'rVoix' ? '' : ` ${[...e.options].map((o) => `${o.value}=${o.text}`).join(' | ')}`}]`;
      if (e.tagName === 'OUTPUT') return `[output#${e.id}]`;
      const bornes = e.min ? ` ${e.min}..${e.max}/${e.step}` : '';
      return `[${e.type}#${e.id}${bornes}${e.readOnly ? ' readonly' : ''}]`;
    };
    const d = document.getElementById('dlgReglages');
    return [...d.querySelectorAll('form > h2, legend, label, fieldset > button, .aide, .pied-dialog > button')].map(
      (e) => {
        if (e.tagName !== 'LABEL')
          return e.tagName === 'BUTTON' ? decrire(e) : `${e.tagName.toLowerCase()} ${e.textContent}`;
        return [...e.childNodes]
          .map((n) => (n.nodeType === Node.TEXT_NODE ? n.textContent.trim() : decrire(n)))
          .filter((x) => x)
          .join(' ');
      },
    );
  });
  assert.deepEqual(lignes, [
    'h2 Réglages du tableau',
    'legend Voix',
    'Voix (PC) [select#rVoix]',
    'Débit [range#rDebit 0.5..2/0.1] [output#oDebit]',
    'Hauteur [range#rHauteur 0.5..2/0.1] [output#oHauteur]',
    '[rEssaiVoix 🔊 Essayer]',
    "p Sur la tablette, c'est la voix française d'Android qui est utilisée (réglable dans Paramètres › Synthèse vocale).",
    'legend Affichage',
    '[checkbox#rBarre] Barre de phrase en haut',
    '[checkbox#rParler] Dire le mot à chaque appui',
    "[checkbox#rTexte] Afficher le texte sous l'image",
    'Taille du texte [range#rTaille 0.7..2/0.1] [output#oTaille]',
    'Appui long pour ouvrir le menu sur tablette (ms) [number#rMenu 500..10000/500]',
    'legend Accès par contacteur (balayage)',
    '[checkbox#rBalActif] Activer le balayage',
    'Mode [select#rBalMode auto=Automatique (1 contacteur : valider) | pas=Pas à pas (2 contacteurs : avancer + valider)]',
    'Parcours [select#rBalType ligne=Ligne puis case (plus rapide) | case=Case par case (plus simple)]',
    'Vitesse du défilement (ms) [number#rBalInt 400..10000/100]',
    'Touches « valider » [text#rBalValider readonly] [capture(valider) ⌨ Ajouter] [vider(valider) ✖]',
    'Touches « avancer » [text#rBalSuivant readonly] [capture(suivant) ⌨ Ajouter] [vider(suivant) ✖]',
    "[checkbox#rBalToucher] Toucher l'écran n'importe où = valider (contacteur souris / gros bouton)",
    '[checkbox#rBalAnnoncer] Annoncer chaque case à voix haute (balayage auditif)',
    'Anti-rebond (ms, ignore les appuis trop rapprochés) [number#rBalRebond 0..3000/50]',
    'p Astuce Zelvane : réglez votre HID Remapper pour que le contacteur envoie la touche « Entrée » ou « Espace ».',
    '[principal Fermer]',
  ]);
  assert.deepEqual(page.erreurs, []);
});

test('opening fills every field from the board; "Fermer" closes with "ok"', async (t) => {
  const cas = [
    { trace: 'default settings', reglages: {}, vue: DEFAUT },
    {
      trace: 'every setting changed, a French voice chosen, the space bar alone, no key to advance',
      reglages: {
        voix: { nom: 'Thomas', debit: 1.2, hauteur: 0.5 },
        afficherTexte: false,
        tailleTexte: 1.5,
        barreMessage: false,
        parlerAuToucher: false,
        menuAppuiLong: 750,
        balayage: {
          actif: true,
          mode: 'pas',
          type: 'case',
          intervalle: 50,
          valider: [' '],
          suivant: [],
          toucherPourValider: true,
          annoncer: true,
          antiRebond: 0,
        },
      },
      vue: {
        ...DEFAUT,
        rVoix: ['Voix française par défaut', 'Amélie', '*Thomas'],
        rDebit: '1.2',
        oDebit: '1.2',
        rHauteur: '0.5',
        oHauteur: '0.5',
        rBarre: false,
        rParler: false,
        rTexte: false,
        rTaille: '1.5',
        oTaille: '1.5',
        rMenu: '750',
        rBalActif: true,
        rBalMode: 'pas',
        rBalType: 'case',
        rBalInt: '50',
        rBalValider: 'Espace',
        rBalSuivant: '',
        rBalToucher: true,
        rBalAnnoncer: true,
        rBalRebond: '0',
      },
    },
    // The sliders cannot show it, but their outputs tell the value the board really holds.
    {
      trace: 'values beyond the sliders',
      reglages: { voix: { debit: 3 }, tailleTexte: 0.25 },
      vue: { ...DEFAUT, rDebit: '2', oDebit: '3', rTaille: '0.7', oTaille: '0.25' },
    },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await essai({ ...tableauEssai(), reglages: c.reglages });
      await ouvrirReglages(page);
      assert.deepEqual(await vueReglages(page), c.vue);
      await page.click('#dlgReglages button.principal');
      assert.deepEqual(
        await page.evaluate(() => [
          document.getElementById('dlgReglages').open,
          document.getElementById('dlgReglages').returnValue,
        ]),
        [false, 'ok'],
      );
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test('key names are French; letters, digits, function keys and unknown keys show as they are', async () => {
  const touches = [
    ['Enter', 'Entrée'],
    [' ', 'Espace'],
    ['Tab', 'Tabulation'],
    ['ArrowRight', 'Flèche droite'],
    ['ArrowLeft', 'Flèche gauche'],
    ['ArrowUp', 'Flèche haut'],
    ['ArrowDown', 'Flèche bas'],
    ['Backspace', 'Retour arrière'],
    ['Escape', 'Échap'],
    ['Delete', 'Suppr'],
    ['Home', 'Début'],
    ['End', 'Fin'],
    ['PageUp', 'Page précédente'],
    ['PageDown', 'Page suivante'],
    ['F1', 'F1'],
    ['F12', 'F12'],
    ['a', 'a'],
    ['Z', 'Z'],
    ['7', '7'],
    ['MediaPlayPause', 'MediaPlayPause'],
    ['constructor', 'constructor'],
  ];
  const valeurs = touches.map(([k]) => k);
  const page = await essai({ ...tableauEssai(), reglages: { balayage: { valider: valeurs, suivant: [] } } });
  await ouvrirReglages(page);
  assert.deepEqual(
    (await vueReglages(page)).rBalValider.split(', '),
    touches.map(([, nom]) => nom),
  );
  await page.uncheck('#rParler');
  assert.deepEqual((await brouillonApres(page)).reglages.balayage.valider, valeurs, 'the board keeps the key values');
  assert.deepEqual(page.erreurs, []);
});

test('every field writes the board at once, the draft 600 ms later; emptied numbers fall back', async (t) => {
  const page = await essai();
  await ouvrirReglages(page);
  // prettier-ignore
  const cas = [
    { trace: 'voice', faire: () => page.selectOption('#rVoix', 'Thomas'), voix: { nom: 'Thomas' }, vue: { rVoix: ['Voix française par défaut', 'Amélie', '*Thomas'] } },
    { trace: 'back to the default voice', faire: () => page.selectOption('#rVoix', ''), voix: { nom: '' }, vue: { rVoix: DEFAUT.rVoix } },
    { trace: 'pitch slider', faire: () => page.fill('#rHauteur', '0.7'), voix: { hauteur: 0.7 }, vue: { rHauteur: '0.7', oHauteur: '0.7' } },
    { trace: 'text size slider', faire: () => page.fill('#rTaille', '1.8'), reglages: { tailleTexte: 1.8 }, vue: { rTaille: '1.8', oTaille: '1.8' } },
    { trace: 'sentence bar', faire: () => page.uncheck('#rBarre'), reglages: { barreMessage: false }, vue: { rBarre: false } },
    { trace: 'speak at each press', faire: () => page.uncheck('#rParler'), reglages: { parlerAuToucher: false }, vue: { rParler: false } },
    { trace: 'text under the picture', faire: () => page.uncheck('#rTexte'), reglages: { afficherTexte: false }, vue: { rTexte: false } },
    { trace: 'long press typed', faire: () => saisirNombre(page, 'rMenu', '750'), reglages: { menuAppuiLong: 750 }, vue: { rMenu: '750' } },
    { trace: 'long press emptied', faire: () => saisirNombre(page, 'rMenu', ''), reglages: { menuAppuiLong: 2000 }, vue: { rMenu: '' } },
    { trace: 'long press zero', faire: () => saisirNombre(page, 'rMenu', '0'), reglages: { menuAppuiLong: 2000 }, vue: { rMenu: '0' } },
    { trace: 'scanning on', faire: () => page.check('#rBalActif'), balayage: { actif: true }, vue: { rBalActif: true } },
    { trace: 'step mode', faire: () => page.selectOption('#rBalMode', 'pas'), balayage: { mode: 'pas' }, vue: { rBalMode: 'pas' } },
    { trace: 'cell by cell', faire: () => page.selectOption('#rBalType', 'case'), balayage: { type: 'case' }, vue: { rBalType: 'case' } },
    { trace: 'interval emptied', faire: () => saisirNombre(page, 'rBalInt', ''), balayage: { intervalle: 1500 }, vue: { rBalInt: '' } },
    { trace: 'interval 50, below the bounds, kept as typed', faire: () => saisirNombre(page, 'rBalInt', '50'), balayage: { intervalle: 50 }, vue: { rBalInt: '50' } },
    { trace: 'interval zero', faire: () => saisirNombre(page, 'rBalInt', '0'), balayage: { intervalle: 1500 }, vue: { rBalInt: '0' } },
    { trace: 'interval 12345, above the bounds', faire: () => saisirNombre(page, 'rBalInt', '12345'), balayage: { intervalle: 12345 }, vue: { rBalInt: '12345' } },
    { trace: 'touch to validate', faire: () => page.check('#rBalToucher'), balayage: { toucherPourValider: true }, vue: { rBalToucher: true } },
    { trace: 'announce', faire: () => page.check('#rBalAnnoncer'), balayage: { annoncer: true }, vue: { rBalAnnoncer: true } },
    { trace: 'debounce emptied', faire: () => saisirNombre(page, 'rBalRebond', ''), balayage: { antiRebond: 0 }, vue: { rBalRebond: '' } },
    { trace: 'debounce 75', faire: () => saisirNombre(page, 'rBalRebond', '75'), balayage: { antiRebond: 75 }, vue: { rBalRebond: '75' } },
  ];
  // Each case adds its change to what the cases before it left.
  const attendu = structuredClone(REGLAGES_DEFAUT);
  let vue = { ...DEFAUT };
  for (const c of cas) {
    await t.test(c.trace, async () => {
      await c.faire();
      Object.assign(attendu.voix, c.voix);
      Object.assign(attendu.balayage, c.balayage);
      Object.assign(attendu, c.reglages);
      vue = { ...vue, ...c.vue };
      assert.deepEqual((await brouillonApres(page)).reglages, attendu);
      assert.deepEqual(await vueReglages(page), vue);
    });
  }
  await t.test('a fresh fill shows the fallbacks that were stored', async () => {
    await page.click('#dlgReglages button.principal');
    await ouvrirReglages(page);
    const v = await vueReglages(page);
    assert.deepEqual([v.rMenu, v.rBalInt, v.rBalRebond], ['2000', '12345', '75']);
  });
  assert.deepEqual(page.erreurs, []);
});

test('the rate slider moved by keys: its output at once, the draft 600 ms after the last move', async () => {
  const page = await essai();
  await ouvrirReglages(page);
  await page.clock.runFor(600);
  await page.focus('#rDebit');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.equal((await vueReglages(page)).oDebit, '1.2');
  await page.clock.runFor(599);
  assert.equal((await lireBrouillon(page)).reglages.voix.debit, 1, 'the timer restarts at each move');
  await page.clock.runFor(1);
  assert.deepEqual((await lireBrouillon(page)).reglages.voix, { nom: '', debit: 1.2, hauteur: 1 });
  assert.deepEqual(page.erreurs, []);
});

test('a voice this PC lacks shows the default voice, and the first edit stores the empty name', async (t) => {
  for (const nom of ['Samantha', "Voix d'un autre PC"]) {
    await t.test(nom, async () => {
      const page = await essai({ ...tableauEssai(), reglages: { voix: { nom } } });
      await ouvrirReglages(page);
      assert.deepEqual((await vueReglages(page)).rVoix, DEFAUT.rVoix, 'only French voices are offered');
      assert.equal((await brouillonApres(page)).reglages.voix.nom, nom, 'opening alone changes nothing');
      await page.uncheck('#rParler');
      assert.equal((await brouillonApres(page)).reglages.voix.nom, '');
    });
  }
});

test('voices arriving late refill the open dialog and keep its edits', async () => {
  const page = await essai({ ...tableauEssai(), reglages: { voix: { nom: 'Thomas' } } }, { voix: [] });
  const annoncer = (voix) =>
    page.evaluate((liste) => {
      speechSynthesis.getVoices = () =>
        liste.map((v) => ({ voiceURI: v.name, name: v.name, lang: v.lang, localService: true, default: false }));
      speechSynthesis.dispatchEvent(new Event('voiceschanged'));
    }, voix);
  await annoncer(VOIX);
  await ouvrirReglages(page);
  assert.deepEqual((await vueReglages(page)).rVoix, ['Voix française par défaut', 'Amélie', '*Thomas']);
  await saisirNombre(page, 'rBalInt', '2500');
  await annoncer([...VOIX, { name: 'Julie', lang: 'fr-FR' }]);
  const v = await vueReglages(page);
  assert.deepEqual([v.rVoix, v.rBalInt], [['Voix française par défaut', 'Amélie', '*Thomas', 'Julie'], '2500']);
  assert.deepEqual(page.erreurs, []);
});

test('"🔊 Essayer" speaks the greeting with the voice, rate and pitch just set', async () => {
  const page = await essai();
  await ouvrirReglages(page);
  await page.selectOption('#rVoix', 'Thomas');
  await page.fill('#rDebit', '1.5');
  await page.fill('#rHauteur', '0.8');
  await page.click('#rEssaiVoix');
  assert.deepEqual(await page.evaluate(() => window.__parole), [
    { texte: "Bonjour, je m'appelle Zelvane.", lang: 'fr-FR', rate: 1.5, pitch: 0.8, voix: 'Thomas' },
  ]);
  assert.equal((await vueReglages(page)).ouvert, true);
});

const SANS_VOIX =
  'Aucune voix française sur cet ordinateur : sous Windows, ajoutez-en une dans Paramètres › Heure et langue › '
  + 'Voix (Ajouter des voix, Français), puis relancez Zelvane CAA.';

test('"🔊 Essayer" without a French voice says so on the dialog\'s message line, until French voices arrive (capture)', async (t) => {
  const cas = [
    { trace: 'an English voice only', voix: [{ name: 'Samantha', lang: 'en-US', default: true }], message: SANS_VOIX },
    { trace: 'no voice at all', voix: [], message: SANS_VOIX },
    { trace: 'a French voice', voix: VOIX, message: '' },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await essai(tableauEssai(), { voix: c.voix });
      await ouvrirReglages(page);
      assert.equal(await page.textContent('#rMessageVoix'), '');
      await page.click('#rEssaiVoix');
      assert.equal(await page.textContent('#rMessageVoix'), c.message);
      if (c.message) await capturer(page, 'reglages-sans-voix');
      await page.evaluate((liste) => {
        speechSynthesis.getVoices = () =>
          liste.map((v) => ({ voiceURI: v.name, name: v.name, lang: v.lang, localService: true, default: false }));
        speechSynthesis.dispatchEvent(new Event('voiceschanged'));
      }, VOIX);
      assert.equal(await page.textContent('#rMessageVoix'), '', 'French voices arrived');
      assert.deepEqual(page.erreurs, []);
    });
  }
});

// Records the keys that reach handlers on the way up: on the dialog (before any handler of the document's
// bubbling phase) and on the document.
const suivreTouches = (page) =>
  page.evaluate(() => {
    window.__touches = [];
    document
      .getElementById('dlgReglages')
      .addEventListener('keydown', (e) => window.__touches.push(`dialogue ${e.key}`));
    document.addEventListener('keydown', (e) => window.__touches.push(`document ${e.key}`));
  });

test('capturing keys: one key per wait, never in both lists; Escape adds nothing; the key goes no further', async (t) => {
  const cas = [
    {
      trace: 'Enter on the "avancer" row leaves "valider"',
      cible: 'suivant',
      touche: 'Enter',
      valider: 'Espace',
      suivant: 'Flèche droite, Tabulation, Entrée',
      liste: ['ArrowRight', 'Tab', 'Enter'],
    },
    {
      trace: 'Tab on the "valider" row leaves "avancer"',
      cible: 'valider',
      touche: 'Tab',
      valider: 'Entrée, Espace, Tabulation',
      suivant: 'Flèche droite',
      liste: ['Enter', ' ', 'Tab'],
    },
    {
      trace: 'the space bar shows as "Espace"',
      cible: 'suivant',
      touche: ' ',
      valider: 'Entrée',
      suivant: 'Flèche droite, Tabulation, Espace',
      liste: ['ArrowRight', 'Tab', ' '],
    },
    {
      trace: 'a key already in its own list changes nothing',
      cible: 'valider',
      touche: 'Enter',
      valider: 'Entrée, Espace',
      suivant: 'Flèche droite, Tabulation',
      liste: ['Enter', ' '],
    },
    {
      trace: 'a letter',
      cible: 'valider',
      touche: 'a',
      valider: 'Entrée, Espace, a',
      suivant: 'Flèche droite, Tabulation',
      liste: ['Enter', ' ', 'a'],
    },
    {
      trace: 'Backspace, named in French and stored as its key value',
      cible: 'valider',
      touche: 'Backspace',
      valider: 'Entrée, Espace, Retour arrière',
      suivant: 'Flèche droite, Tabulation',
      liste: ['Enter', ' ', 'Backspace'],
    },
    {
      trace: 'Escape adds nothing and leaves the dialog open',
      cible: 'suivant',
      touche: 'Escape',
      valider: 'Entrée, Espace',
      suivant: 'Flèche droite, Tabulation',
      liste: ['ArrowRight', 'Tab'],
    },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await essai();
      await ouvrirReglages(page);
      await bouton(page, 'capture', c.cible).click();
      assert.deepEqual(
        (await vueReglages(page)).captures.filter((b) => b.includes('attente')),
        [`${c.cible}: Appuyez sur la touche… (attente)`],
      );
      await suivreTouches(page);
      // The capture button keeps the focus: Enter or the space bar must not press it again.
      await page.keyboard.press(c.touche === ' ' ? 'Space' : c.touche);
      assert.deepEqual(await vueReglages(page), { ...DEFAUT, rBalValider: c.valider, rBalSuivant: c.suivant });
      assert.deepEqual(await page.evaluate(() => window.__touches), [], 'no other handler saw the key');
      assert.deepEqual((await brouillonApres(page)).reglages.balayage[c.cible], c.liste);

      await page.keyboard.press('b');
      assert.equal((await vueReglages(page)).rBalValider, c.valider, 'the wait was for one key only');
      assert.deepEqual(await page.evaluate(() => window.__touches), ['dialogue b', 'document b']);
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test('one wait at a time, and none outlives the dialog', async (t) => {
  const page = await essai();
  await ouvrirReglages(page);
  await t.test('a second capture button takes over from the first', async () => {
    await bouton(page, 'capture', 'valider').click();
    await bouton(page, 'capture', 'suivant').click();
    await page.keyboard.press('x');
    const v = await vueReglages(page);
    assert.deepEqual(
      [v.rBalValider, v.rBalSuivant, v.captures],
      ['Entrée, Espace', 'Flèche droite, Tabulation, x', DEFAUT.captures],
    );
  });
  await t.test('closing the dialog ends the wait: the next key types in the editor', async () => {
    await bouton(page, 'capture', 'valider').click();
    await page.click('#dlgReglages button.principal');
    await page.fill('#nomTableau', '');
    await page.keyboard.type('Zoé');
    assert.equal(await page.inputValue('#nomTableau'), 'Zoé');
    await ouvrirReglages(page);
    const v = await vueReglages(page);
    assert.deepEqual([v.rBalValider, v.captures], ['Entrée, Espace', DEFAUT.captures]);
  });
  assert.deepEqual(page.erreurs, []);
});

test('a cleared key list stays empty in the draft, in the saved file and after reopening it', async () => {
  const page = await essai();
  await ouvrirReglages(page);
  await bouton(page, 'vider', 'valider').click();
  assert.deepEqual(await vueReglages(page), { ...DEFAUT, rBalValider: '' });
  await page.click('#dlgReglages button.principal');
  assert.deepEqual((await brouillonApres(page)).reglages.balayage.valider, []);

  const { nom, octets } = await telecharger(page, () => page.click('#btnEnregistrer'));
  assert.deepEqual(JSON.parse(octets.toString('utf8')).reglages.balayage, { ...REGLAGES_DEFAUT.balayage, valider: [] });
  await page.evaluate(() => localStorage.clear());
  await ouvrirFichier(page, octets, nom);
  await ouvrirReglages(page);
  assert.deepEqual(await vueReglages(page), { ...DEFAUT, rBalValider: '' });
  await bouton(page, 'vider', 'suivant').click();
  assert.deepEqual((await brouillonApres(page)).reglages.balayage, {
    ...REGLAGES_DEFAUT.balayage,
    valider: [],
    suivant: [],
  });
  assert.deepEqual(page.erreurs, []);
});

test('editor shortcuts stay off while the dialog is open', async () => {
  const page = await essai();
  await cases(page).first().click();
  await page.keyboard.press('Control+c');
  await cases(page).nth(2).click();
  await ouvrirReglages(page);
  await page.evaluate(() => {
    document.getElementById('etat').textContent = '';
  });
  // Focus on a button, not a field: only the dialog keeps these keys from the selected cell.
  await page.focus('#rEssaiVoix');
  for (const touche of ['Control+v', 'Delete', 'Control+s']) await page.keyboard.press(touche);
  assert.equal(await page.textContent('#etat'), '', 'nothing saved');
  await page.keyboard.press('Escape');
  assert.equal((await vueReglages(page)).ouvert, false, 'Escape closes the dialog');
  assert.equal((await brouillonApres(page)).pages.pA.cases[2].label, 'trois', 'nothing pasted or deleted');
  assert.deepEqual(page.erreurs, []);
});

test('a test run after changing settings uses them: scan timing, text size, no sentence bar', async () => {
  const page = await essai();
  await ouvrirReglages(page);
  await page.check('#rBalActif');
  await page.selectOption('#rBalType', 'case');
  await saisirNombre(page, 'rBalInt', '2000');
  await page.fill('#rTaille', '1.5');
  await page.uncheck('#rBarre');
  await page.click('#dlgReglages button.principal');
  await page.click('#btnTester');
  const zone = () =>
    page.evaluate(() => {
      const z = document.getElementById('zoneTest');
      const scan = z.querySelector('.caa-scan');
      return {
        barre: z.querySelectorAll('.caa-barre').length,
        texte: z.style.getPropertyValue('--caa-texte'),
        scan: scan ? scan.textContent : null,
      };
    });
  const vus = [await zone()];
  for (const pas of [1999, 1, 2000]) {
    await page.clock.runFor(pas);
    vus.push((await zone()).scan);
  }
  assert.deepEqual(vus, [{ barre: 0, texte: '1.5', scan: '✖ Quitter le test' }, '✖ Quitter le test', 'un', 'trois']);
  assert.deepEqual(page.erreurs, []);
});

test('the dialog fits the window and scrolls inside it (captures of the open dialog)', async (t) => {
  for (const [largeur, hauteur] of [
    [1400, 900],
    [600, 500],
  ]) {
    await t.test(`${largeur} × ${hauteur}`, async () => {
      const page = await essai(tableauEssai(), { viewport: { width: largeur, height: hauteur } });
      await ouvrirReglages(page);
      await bouton(page, 'capture', 'suivant').click();
      const cadre = await page.evaluate(() => {
        const d = document.getElementById('dlgReglages');
        const r = d.getBoundingClientRect();
        return { gauche: r.left, haut: r.top, droite: r.right, bas: r.bottom, largeur: r.width, hauteur: r.height };
      });
      assert.equal(cadre.largeur, Math.min(640, largeur * 0.94));
      assert.ok(
        cadre.gauche >= 0 && cadre.haut >= 0 && cadre.droite <= largeur && cadre.bas <= hauteur,
        JSON.stringify(cadre),
      );
      assert.ok(cadre.hauteur <= hauteur * 0.9 + 0.5, JSON.stringify(cadre));
      await capturer(page, `reglages-${largeur}x${hauteur}`);
    });
  }
});
