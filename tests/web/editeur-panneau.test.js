'use strict';
// Cell panel: the panel without and with a selection, fields, colours, actions and links, new page from the
// link block, listen, copy / paste / clear. Pictograms and photos: editeur-pictos.test.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  CLE_BROUILLON,
  tableauEssai,
  environnementEditeur,
  vue,
  cases,
  lireBrouillon,
  brouillonApres,
} = require('./aide/editeur');
const { cellule } = require('./aide/tableaux');
const { vuePanneau, pixels } = require('./aide/panneau');
const { capturer } = require('./aide/navigateur');

const env = environnementEditeur();
const essai = (t = tableauEssai()) => env.ouvrir({ brouillon: JSON.stringify(t) });

// Essai, Accueil (2 × 3): un, _, trois, aller (➜ Suite), _, six.
const VIDE = {
  titre: 'Case 2',
  apercu: '+',
  label: '',
  texte: '',
  couleur: 'Aucune (blanc)',
  action: 'parler',
  lien: null,
  ajouter: true,
  rech: '',
  resultats: [],
  emoji: '',
  coller: false,
};

test('no selection shows the guide; an empty slot shows blank values and stores nothing until the first edit', async () => {
  const page = await essai();
  assert.deepEqual(await vuePanneau(page), {
    guide: [
      'Case',
      'Cliquez sur une case de la grille pour lui donner un texte, une image, une couleur et une action.',
      'Raccourcis',
      'Ctrl+S : enregistrer',
      'Suppr : vider la case sélectionnée',
      'Ctrl+C / Ctrl+V : copier / coller une case',
      'Échap : quitter le test',
    ],
  });

  await cases(page).nth(1).click();
  assert.deepEqual(await vuePanneau(page), VIDE);
  assert.deepEqual(
    await page.evaluate(() => [...document.querySelectorAll('#proprietes label')].map((l) => l.textContent)),
    [
      'Texte affiché',
      'Texte prononcé (si différent)',
      'Couleur (catégorie)',
      'Quand on appuie',
      'Page à ouvrir',
      'Ajouter le mot à la phrase',
      'Pictogramme ARASAAC',
      '🖼 Photo / image…',
      'Ou un emoji (Win + . pour en choisir)',
    ],
  );
  await cases(page).nth(4).click();
  assert.equal((await vuePanneau(page)).titre, 'Case 5');
  let d = await brouillonApres(page);
  assert.deepEqual([d.pages.pA.cases[1], d.pages.pA.cases[4]], [null, null], 'selecting empty slots stores nothing');

  await cases(page).nth(1).click();
  await page.locator('#pLabel').pressSequentially('a');
  assert.deepEqual((await vue(page)).grille, ['un', '*a', 'trois', 'aller [➜ Suite]', '+', 'six']);
  assert.deepEqual(
    await vuePanneau(page),
    { ...VIDE, apercu: 'a', label: 'a' },
    'the preview follows, the search field waits',
  );
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pLabel', 'typing keeps the focus in the field');
  d = await brouillonApres(page);
  assert.deepEqual(d.pages.pA.cases[1], cellule('a'));
  assert.deepEqual((await vue(page)).pages[0], '⭐ Accueil 5/6 ◀');
  assert.deepEqual(page.erreurs, []);
});

test('fields write the cell as typed; the emoji is trimmed; listen speaks the spoken text, else the label', async () => {
  const t = tableauEssai();
  t.reglages = { voix: { debit: 1.5, hauteur: 0.8 } };
  const page = await essai(t);
  await cases(page).nth(0).click();
  await page.fill('#pTexte', 'je dis un');
  await page.fill('#pEmoji', '  🍎 ');
  await page.uncheck('#pAjouter');
  await page.fill('#pLabel', ' <b>un</b> ');
  assert.equal(await page.locator('#pEmoji').getAttribute('maxlength'), '8');
  assert.deepEqual(
    (await brouillonApres(page)).pages.pA.cases[0],
    cellule(' <b>un</b> ', { texte: 'je dis un', emoji: '🍎', ajouterMessage: false }),
  );
  assert.deepEqual((await vue(page)).grille[0], '* <b>un</b> ', 'the label is shown as text');
  assert.equal(await page.evaluate(() => document.querySelectorAll('main b').length), 0);

  await page.click('#pEcouter');
  await page.fill('#pTexte', '');
  await page.click('#pEcouter');
  await cases(page).nth(1).click();
  await page.click('#pEcouter');
  assert.deepEqual(
    await page.evaluate(() => window.__parole.map((p) => [p.texte, p.rate, p.pitch])),
    [
      ['je dis un', 1.5, 0.8],
      ['<b>un</b>', 1.5, 0.8],
    ],
    'an empty slot says nothing',
  );
  assert.equal((await lireBrouillon(page)).pages.pA.cases[1], null);
});

test('colours and actions: lien turns a white cell grey and keeps a colour; blocks shown by action', async (t) => {
  // Cells of Essai: 0 "un" white, 5 "six" given a colour, 1 an empty slot.
  const cas = [
    {
      trace: 'white cell to lien',
      i: 0,
      action: 'lien',
      categorie: 'dossier',
      lien: ['*— choisir —', 'Suite'],
      ajouter: null,
    },
    {
      trace: 'coloured cell to lien',
      i: 5,
      couleur: 'Noms / objets',
      action: 'lien',
      categorie: 'nom',
      lien: ['*— choisir —', 'Suite'],
      ajouter: null,
    },
    { trace: 'empty slot to retour', i: 1, action: 'retour', categorie: 'aucune', lien: null, ajouter: null },
    { trace: 'white cell to lire-phrase', i: 0, action: 'lire-phrase', categorie: 'aucune', lien: null, ajouter: null },
    {
      trace: 'coloured cell stays parler',
      i: 5,
      couleur: 'Questions',
      action: 'parler',
      categorie: 'question',
      lien: null,
      ajouter: true,
    },
  ];
  const noms = {
    aucune: 'Aucune (blanc)',
    nom: 'Noms / objets',
    question: 'Questions',
    dossier: 'Dossier / catégorie',
  };
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await essai();
      await cases(page).nth(c.i).click();
      if (c.couleur) await page.locator('#pCouleurs button', { hasText: c.couleur }).click();
      if (c.action !== 'parler') await page.selectOption('#pAction', c.action);
      const v = await vuePanneau(page);
      assert.deepEqual([v.couleur, v.action, v.lien, v.ajouter], [noms[c.categorie], c.action, c.lien, c.ajouter]);
      const stockee = (await brouillonApres(page)).pages.pA.cases[c.i];
      assert.deepEqual([stockee.categorie, stockee.action], [c.categorie, c.action]);
    });
  }
  await t.test('colour buttons: table order, colours, one active', async () => {
    const page = await essai();
    await cases(page).nth(3).click();
    const boutons = await page
      .locator('#pCouleurs button')
      .evaluateAll((l) =>
        l.map((b) => [
          b.textContent,
          getComputedStyle(b).backgroundColor,
          getComputedStyle(b).borderTopColor,
          b.classList.contains('actif'),
        ]),
      );
    assert.deepEqual(boutons, [
      ['Aucune (blanc)', 'rgb(255, 255, 255)', 'rgb(154, 160, 166)', false],
      ['Personnes / pronoms', 'rgb(255, 243, 163)', 'rgb(212, 169, 0)', false],
      ['Verbes / actions', 'rgb(200, 240, 192)', 'rgb(47, 154, 39)', false],
      ['Noms / objets', 'rgb(255, 216, 168)', 'rgb(224, 123, 0)', false],
      ['Adjectifs / descriptions', 'rgb(197, 220, 255)', 'rgb(47, 111, 214)', false],
      ['Social / politesse', 'rgb(255, 209, 232)', 'rgb(201, 42, 128)', false],
      ['Questions', 'rgb(227, 212, 255)', 'rgb(111, 66, 193)', false],
      ['Négation / urgence', 'rgb(255, 201, 201)', 'rgb(214, 51, 51)', false],
      ['Dossier / catégorie', 'rgb(233, 236, 239)', 'rgb(52, 58, 64)', true],
    ]);
    assert.deepEqual(
      await page.locator('#pAction option').evaluateAll((l) => l.map((o) => `${o.value}=${o.textContent}`)),
      [
        "parler=Dire le mot (et l'ajouter à la phrase)",
        'lien=Ouvrir une autre page',
        'retour=Revenir à la page précédente',
        "accueil=Revenir à l'accueil",
        'lire-phrase=Lire la phrase',
        'effacer=Effacer le dernier mot',
        'tout-effacer=Effacer toute la phrase',
      ],
    );
  });
});

test('link block: other pages only, choosing and unchoosing, new page from the link block', async () => {
  const t = tableauEssai();
  t.pages.pC = { id: 'pC', nom: 'Trois', lignes: 1, colonnes: 1, retourAuto: false, cases: [null] };
  t.pages.pA.cases[5].lien = 'pA';
  const page = await essai(t);
  await cases(page).nth(5).click();
  await page.selectOption('#pAction', 'lien');
  assert.deepEqual(
    (await vuePanneau(page)).lien,
    ['*— choisir —', 'Suite', 'Trois'],
    'a link to the shown page shows none',
  );

  await cases(page).nth(3).click();
  assert.deepEqual((await vuePanneau(page)).lien, ['— choisir —', '*Suite', 'Trois']);
  await page.selectOption('#pLien', '');
  assert.equal((await vue(page)).grille[3], '*aller [⚠ page à choisir]');
  await page.selectOption('#pLien', 'pC');
  assert.equal((await vue(page)).grille[3], '*aller [➜ Trois]');

  await page.click('#pNouvellePageLien');
  let v = await vue(page);
  assert.deepEqual(v.pages, ['⭐ Accueil 4/6 ◀', 'Suite 1/2', 'Trois 0/1', 'aller 0/6']);
  assert.deepEqual([v.grille[3], v.barre.nom, v.etat], ['*aller [➜ aller]', 'Accueil', 'Page « aller » créée']);
  assert.deepEqual((await vuePanneau(page)).lien, ['— choisir —', 'Suite', 'Trois', '*aller']);

  // An empty slot: the cell is created, unnamed, and its new page is "Nouvelle page".
  await cases(page).nth(1).click();
  await page.selectOption('#pAction', 'lien');
  await page.click('#pNouvellePageLien');
  v = await vue(page);
  assert.deepEqual([v.pages[4], v.grille[1]], ['Nouvelle page 0/6', '*(sans texte) [➜ Nouvelle page]']);
  const d = await brouillonApres(page);
  const nouvelles = Object.values(d.pages).slice(3);
  assert.deepEqual(
    nouvelles.map((p) => [p.nom, p.lignes, p.colonnes, p.cases.length]),
    [
      ['aller', 2, 3, 6],
      ['Nouvelle page', 2, 3, 6],
    ],
  );
  assert.deepEqual(
    [d.pages.pA.cases[3].lien, d.pages.pA.cases[1].lien, d.pages.pA.cases[1].action],
    [nouvelles[0].id, nouvelles[1].id, 'lien'],
  );
  assert.deepEqual(page.erreurs, []);
});

test('copy, paste twice, independent copies; clear; the clipboard survives loading a board', async () => {
  const page = await essai();
  await cases(page).nth(1).click();
  await page.click('#pCopier');
  assert.deepEqual(
    [(await vue(page)).etat, (await vuePanneau(page)).coller],
    ['Brouillon restauré', false],
    'an empty slot copies nothing',
  );

  await cases(page).nth(3).click();
  await page.click('#pCopier');
  assert.deepEqual([(await vue(page)).etat, (await vuePanneau(page)).coller], ['Case copiée', true]);
  await cases(page).nth(1).click();
  await page.click('#pColler');
  await cases(page).nth(4).click();
  await page.click('#pColler');
  await page.fill('#pLabel', 'ailleurs');
  await page.locator('#pCouleurs button', { hasText: 'Verbes' }).click();
  await cases(page).nth(5).click();
  await page.click('#pColler');
  assert.deepEqual((await vue(page)).grille, [
    'un',
    'aller [➜ Suite]',
    'trois',
    'aller [➜ Suite]',
    'ailleurs [➜ Suite]',
    '*aller [➜ Suite]',
  ]);
  let d = await brouillonApres(page);
  const original = tableauEssai().pages.pA.cases[3];
  assert.deepEqual([d.pages.pA.cases[1], d.pages.pA.cases[5]], [original, original]);
  assert.deepEqual(d.pages.pA.cases[4], { ...original, label: 'ailleurs', categorie: 'verbe' });

  await page.click('#pVider');
  assert.deepEqual((await vuePanneau(page)).apercu, '+');
  await cases(page).nth(5).click();
  await page.clock.runFor(600);
  await page.evaluate((cle) => localStorage.removeItem(cle), CLE_BROUILLON);
  await page.click('#pVider');
  d = await brouillonApres(page);
  assert.equal(d.pages.pA.cases[5], null, 'clearing an empty slot leaves it empty and saves the draft');

  page.reponses.push(true);
  await page.click('#btnNouveau');
  await cases(page).nth(0).click();
  await page.click('#pColler');
  assert.deepEqual(
    (await vue(page)).grille[0],
    '*aller [⚠ page à choisir]',
    'the pasted link names a page of the former board',
  );
  assert.deepEqual(page.erreurs, []);
});

// How colourful a field looks: the largest gap between the strongest and the weakest channel over its pixels
// (0 for greys, about 200 for the apple's red drawn in full colour).
async function couleurChamp(page, id) {
  const png = (await page.locator(`#${id}`).screenshot()).toString('base64');
  const { octets } = await pixels(page, `data:image/png;base64,${png}`);
  let ecart = 0;
  for (let k = 0; k < octets.length; k += 4)
    ecart = Math.max(ecart, Math.max(...octets.slice(k, k + 3)) - Math.min(...octets.slice(k, k + 3)));
  return ecart;
}

test('the placeholder of the emoji field is drawn faded, unlike an emoji that was set (captures)', async () => {
  const page = await essai();
  await cases(page).nth(0).click();
  await page.locator('#pEmoji').scrollIntoViewIfNeeded();
  const indication = await couleurChamp(page, 'pEmoji');
  await capturer(page, 'panneau-emoji-indication');
  await page.fill('#pEmoji', '🍎');
  const valeur = await couleurChamp(page, 'pEmoji');
  await capturer(page, 'panneau-emoji-valeur');
  assert.ok(valeur > 150, `the apple set is drawn in colour (${valeur})`);
  assert.ok(indication < valeur / 2, `placeholder ${indication}, value ${valeur}`);
  assert.deepEqual(page.erreurs, []);
});

test('"🔊 Écouter" without a French voice says so on the status line', async (t) => {
  const cas = [
    {
      trace: 'an English voice only',
      voix: [{ name: 'Samantha', lang: 'en-US', default: true }],
      etat: /^Aucune voix française sur cet ordinateur : sous Windows, /,
    },
    { trace: 'a French voice', voix: [{ name: 'Amélie', lang: 'fr-FR' }], etat: /^$/ },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await env.ouvrir({ brouillon: JSON.stringify(tableauEssai()), voix: c.voix });
      await cases(page).nth(0).click();
      await page.evaluate(() => {
        document.getElementById('etat').textContent = '';
      });
      await page.click('#pEcouter');
      assert.match((await vue(page)).etat, c.etat);
      assert.deepEqual(page.erreurs, []);
    });
  }
});

// On a big photo board a rebuilt grid decodes and lays out every picture again: a key or a click must not do it.
test('typing in a field redraws its own cell only, and selecting moves the mark without rebuilding the grid', async (t) => {
  const page = await essai();
  const memes = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('#grilleEdition .caa-case')].map((e, i) => e === window.__cases[i]),
    );
  const retenir = () =>
    page.evaluate(() => {
      window.__cases = [...document.querySelectorAll('#grilleEdition .caa-case')];
    });
  const cas = [
    {
      trace: 'select an empty slot',
      agir: () => cases(page).nth(1).click(),
      memes: [true, true, true, true, true, true],
      grille: ['un', '*+', 'trois', 'aller [➜ Suite]', '+', 'six'],
    },
    {
      trace: 'first key in the empty slot',
      agir: () => page.fill('#pLabel', 'd'),
      memes: [true, false, true, true, true, true],
      grille: ['un', '*d', 'trois', 'aller [➜ Suite]', '+', 'six'],
      pages: ['⭐ Accueil 5/6 ◀', 'Suite 1/2'],
    },
    {
      trace: 'spoken text of that cell',
      agir: () => page.fill('#pTexte', 'deux'),
      memes: [true, false, true, true, true, true],
      grille: ['un', '*d', 'trois', 'aller [➜ Suite]', '+', 'six'],
    },
    {
      trace: 'select another cell',
      agir: () => cases(page).nth(5).click(),
      memes: [true, true, true, true, true, true],
      grille: ['un', 'd', 'trois', 'aller [➜ Suite]', '+', '*six'],
    },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      await retenir();
      await c.agir();
      assert.deepEqual(await memes(), c.memes);
      const v = await vue(page);
      assert.deepEqual(v.grille, c.grille);
      if (c.pages) assert.deepEqual(v.pages, c.pages);
    });
  }
  // The cell typed in keeps its handlers: a Delete on it empties it.
  await cases(page).nth(1).focus();
  await page.keyboard.press('Delete');
  assert.deepEqual((await vue(page)).grille, ['un', '+', 'trois', 'aller [➜ Suite]', '+', '*six']);
  assert.deepEqual(page.erreurs, []);
});
