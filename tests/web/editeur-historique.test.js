'use strict';
// Editor history: every kind of edit undone and redone, bursts of typing, shortcuts and buttons, the page shown
// after an undo, and the bound on steps.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  tableauEssai,
  environnementEditeur,
  vue,
  cases,
  brouillonApres,
  saisirNombre,
  ouvrirFichier,
} = require('./aide/editeur');

const env = environnementEditeur();
const essai = () => env.ouvrir({ brouillon: JSON.stringify(tableauEssai()) });

// What an undo must bring back: the view (status line aside) and the board itself, read from the draft.
async function instantane(page) {
  const { etat, ...v } = await vue(page);
  return { vue: v, tableau: await brouillonApres(page) };
}

const boutons = (page) =>
  page.evaluate(() => ['btnAnnuler', 'btnRetablir'].map((id) => !document.getElementById(id).disabled));

const horsChamp = (page) => page.evaluate(() => document.activeElement.blur());

// Undoes with Ctrl+Z, outside any field, until nothing is left to undo; returns the number of steps undone.
async function toutAnnuler(page) {
  await horsChamp(page);
  let annulees = 0;
  while ((await boutons(page))[0]) {
    await page.keyboard.press('Control+z');
    annulees++;
  }
  return annulees;
}

test('every kind of edit is one step, undone by Ctrl+Z and the button, redone by Ctrl+Y, Ctrl+Shift+Z and the button', async (t) => {
  const cas = [
    {
      trace: 'clear a cell',
      faire: async (p) => {
        await cases(p).nth(0).click();
        await p.keyboard.press('Delete');
      },
    },
    {
      trace: 'paste',
      faire: async (p) => {
        await cases(p).nth(0).click();
        await p.click('#pCopier');
        await cases(p).nth(1).click();
        await p.click('#pColler');
      },
    },
    { trace: 'drag and drop', faire: (p) => cases(p).nth(0).dragTo(cases(p).nth(4)) },
    {
      trace: 'resize with lost cells',
      faire: async (p) => {
        p.reponses.push(true);
        await saisirNombre(p, 'colonnes', '1');
      },
    },
    {
      trace: 'delete a page',
      faire: async (p) => {
        await p.click('#listePages li:nth-child(2)');
        p.reponses.push(true);
        await p.click('#btnSupprPage');
      },
    },
    {
      trace: 'add a page',
      faire: async (p) => {
        p.reponses.push('Loisirs');
        await p.click('#btnAjouterPage');
      },
    },
    {
      trace: 'set the home page',
      faire: async (p) => {
        await p.click('#listePages li:nth-child(2)');
        await p.click('#btnAccueil');
      },
    },
    {
      trace: 'new board',
      faire: async (p) => {
        p.reponses.push(true);
        await p.click('#btnNouveau');
      },
    },
    {
      trace: 'demonstration board',
      faire: async (p) => {
        p.reponses.push(true);
        await p.click('#btnDemo');
      },
    },
    { trace: 'open a file', faire: (p) => ouvrirFichier(p, JSON.stringify(tableauEssai('Autre'))) },
    {
      trace: 'settings',
      faire: async (p) => {
        await p.click('#btnReglages');
        await p.click('#rBarre');
        await p.click('#dlgReglages button.principal');
      },
    },
    {
      trace: 'colour of a cell',
      faire: async (p) => {
        await cases(p).nth(0).click();
        await p.click('#pCouleurs button[data-categorie="social"]');
      },
    },
  ];
  const defaire = [
    { annuler: (p) => p.keyboard.press('Control+z'), retablir: (p) => p.keyboard.press('Control+y') },
    { annuler: (p) => p.click('#btnAnnuler'), retablir: (p) => p.keyboard.press('Control+Shift+Z') },
    { annuler: (p) => p.keyboard.press('Control+z'), retablir: (p) => p.click('#btnRetablir') },
  ];
  for (const [k, c] of cas.entries()) {
    await t.test(c.trace, async () => {
      const { annuler, retablir } = defaire[k % defaire.length];
      const page = await essai();
      const debut = await instantane(page);
      assert.deepEqual(await boutons(page), [false, false]);
      await c.faire(page);
      const fait = await instantane(page);
      assert.notDeepEqual(fait.tableau, debut.tableau);
      assert.deepEqual(await boutons(page), [true, false]);
      await horsChamp(page);
      await annuler(page);
      const annule = await instantane(page);
      assert.deepEqual(annule.tableau, debut.tableau);
      assert.deepEqual(
        annule.vue.pages.map((l) => l.replace(' ◀', '')),
        debut.vue.pages.map((l) => l.replace(' ◀', '')),
      );
      assert.deepEqual(await boutons(page), [false, true]);
      await horsChamp(page);
      await retablir(page);
      assert.deepEqual(await instantane(page), fait);
      assert.deepEqual(await boutons(page), [true, false]);
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test('typing: one step per burst in one field, a new field or 600 ms of rest starts another', async () => {
  const page = await essai();
  await cases(page).nth(1).click();
  await page.type('#pLabel', 'bon');
  await page.clock.runFor(600);
  await page.type('#pLabel', 'jour');
  await page.focus('#nomTableau');
  await page.keyboard.press('End');
  await page.keyboard.type(' 2');
  await page.fill('#nomPage', 'Maison');
  await page.locator('#nomPage').dispatchEvent('input');
  const etapes = [];
  await horsChamp(page);
  for (;;) {
    const v = await vue(page);
    etapes.push([v.nom, v.barre.nom, v.grille[1]]);
    if (!(await boutons(page))[0]) break;
    await page.click('#btnAnnuler');
  }
  assert.deepEqual(etapes, [
    ['Essai 2', 'Maison', '*bonjour'],
    ['Essai 2', 'Accueil', '*bonjour'],
    ['Essai', 'Accueil', '*bonjour'],
    ['Essai', 'Accueil', '*bon'],
    ['Essai', 'Accueil', '*+'],
  ]);
  // The undone cell is gone from the draft too: nothing half-restored.
  assert.equal((await brouillonApres(page)).pages.pA.cases[1], null);
  // A new edit after undoing drops what could be redone.
  await page.click('#btnRetablir');
  await cases(page).nth(0).click();
  await page.keyboard.press('Delete');
  assert.deepEqual(await boutons(page), [true, false]);
});

test('shortcuts: the field keeps its own Ctrl+Z; off during a test and with the settings dialog open', async (t) => {
  const page = await essai();
  await cases(page).nth(0).click();
  await page.keyboard.press('Delete');
  const cas = [
    { trace: 'in a text field', avant: () => page.focus('#nomTableau') },
    { trace: 'during a test', avant: () => page.click('#btnTester'), apres: () => page.keyboard.press('Escape') },
    {
      trace: 'settings dialog open',
      avant: () => page.click('#btnReglages'),
      apres: () => page.click('#dlgReglages button.principal'),
    },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      await c.avant();
      await page.keyboard.press('Control+z');
      await page.keyboard.press('Control+Shift+Z');
      if (c.apres) await c.apres();
      assert.equal((await vue(page)).grille[0], '*+');
      assert.deepEqual(await boutons(page), [true, false]);
    });
  }
});

test('during a test no key changes the board: the browser undo cannot reach the name field under the layer', async (t) => {
  const touches = ['Control+z', 'Control+Shift+Z', 'Control+y', 'Backspace', 'Delete', 'x'];
  for (const touche of touches) {
    await t.test(touche, async () => {
      const page = await essai();
      await page.click('#nomTableau');
      await page.keyboard.press('End');
      await page.keyboard.type(' 2');
      await horsChamp(page);
      await cases(page).nth(1).click();
      const avant = await instantane(page);
      const etapes = await boutons(page);
      await page.click('#btnTester');
      await page.keyboard.press(touche);
      await page.keyboard.press('Escape');
      assert.deepEqual(await instantane(page), avant);
      assert.equal(avant.vue.nom, 'Essai 2');
      assert.deepEqual(await boutons(page), etapes, 'no history step');
      assert.deepEqual(page.erreurs, []);
    });
  }
  await t.test(
    'keys aimed at the layer’s own buttons keep their action: Enter on the quit button ends the test',
    async () => {
      const page = await essai();
      await page.click('#btnTester');
      await page.locator('#zoneTest button', { hasText: 'Quitter le test' }).focus();
      await page.keyboard.press('Enter');
      assert.equal(await page.isHidden('#zoneTest'), true);
    },
  );
});

test('Ctrl+Z and Ctrl+Y undo the board with the focus on a box, a list or a button; text and number fields keep their own', async (t) => {
  // `faire` changes the board and leaves the focus where the undo is pressed; `defait` tells whether the board's undo ran.
  // prettier-ignore
  const cas = [
    { trace: 'the return-to-home box just ticked', faire: (p) => p.click('#retourAuto'), defait: true },
    { trace: 'the add-to-sentence box just unticked', faire: async (p) => { await cases(p).nth(0).click(); await p.click('#pAjouter'); }, defait: true },
    { trace: 'the action list just changed', faire: async (p) => { await cases(p).nth(5).click(); await p.selectOption('#pAction', 'retour'); await p.focus('#pAction'); }, defait: true },
    { trace: 'a button', faire: async (p) => { await p.click('#retourAuto'); await p.focus('#btnAjouterPage'); }, defait: true },
    { trace: 'the page name field (text)', faire: async (p) => { await p.click('#retourAuto'); await p.focus('#nomPage'); }, defait: false },
    { trace: 'the rows field (number)', faire: async (p) => { await p.click('#retourAuto'); await p.focus('#lignes'); }, defait: false },
    { trace: 'the search field', faire: async (p) => { await cases(p).nth(0).click(); await p.click('#pAjouter'); await p.focus('#pRech'); }, defait: false },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await essai();
      const debut = await instantane(page);
      await c.faire(page);
      const fait = await instantane(page);
      assert.notDeepEqual(fait.tableau, debut.tableau);
      const focus = await page.evaluate(() => document.activeElement.id);
      await page.keyboard.press('Control+z');
      assert.deepEqual((await instantane(page)).tableau, c.defait ? debut.tableau : fait.tableau);
      await page.evaluate((id) => document.getElementById(id)?.focus(), focus);
      await page.keyboard.press('Control+y');
      assert.deepEqual((await instantane(page)).tableau, fait.tableau);
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test('copy, paste and Delete on a box or a list still leave the cells alone', async () => {
  const page = await essai();
  await cases(page).nth(0).click();
  await page.click('#pAjouter');
  await page.keyboard.press('Control+c');
  await cases(page).nth(2).click();
  await page.focus('#pAction');
  await page.keyboard.press('Control+v');
  await page.keyboard.press('Delete');
  const v = await vue(page);
  assert.notEqual(v.etat, 'Case copiée');
  assert.deepEqual(v.grille, ['un', '+', '*trois', 'aller [➜ Suite]', '+', 'six']);
});

test('after an undo the page that changed is shown; the selection stays on a page that stays', async () => {
  const page = await essai();
  await page.click('#listePages li:nth-child(2)');
  await cases(page).nth(1).click();
  await page.type('#pLabel', 'poire');
  await page.click('#listePages li:nth-child(1)');
  await cases(page).nth(2).click();
  await horsChamp(page);
  await page.keyboard.press('Control+z');
  let v = await vue(page);
  assert.deepEqual([v.barre.nom, v.grille], ['Suite', ['pomme', '+']]);

  // A cell edit undone on the shown page keeps the cell selected, its panel showing the former values.
  await page.keyboard.press('Control+y');
  await cases(page).nth(0).click();
  await page.type('#pTexte', 'je veux une pomme');
  await horsChamp(page);
  await page.keyboard.press('Control+z');
  v = await vue(page);
  assert.deepEqual([v.barre.nom, v.grille], ['Suite', ['*pomme', 'poire']]);
  assert.equal(await page.inputValue('#pTexte'), '');

  // The page shown no longer exists after the undo: the home page is shown.
  page.reponses.push('Loisirs');
  await page.click('#btnAjouterPage');
  await page.keyboard.press('Control+z');
  v = await vue(page);
  assert.deepEqual([v.barre.nom, v.pages], ['Accueil', ['⭐ Accueil 4/6 ◀', 'Suite 2/2']]);
});

// The bounds themselves, by count and by memory, are tested on the history unit (historique.test.js): here, that the
// editor keeps its history through it.
test('bounds: at most 100 steps, oldest dropped first', async () => {
  const page = await essai();
  for (let k = 0; k < 105; k++) await page.click('#retourAuto');
  assert.equal(await toutAnnuler(page), 100);
  // 105 toggles, 100 undone: the oldest five stay, so the box is ticked (odd count).
  assert.equal((await vue(page)).barre.retourAuto, true);
});
