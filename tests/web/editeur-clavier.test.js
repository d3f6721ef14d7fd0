'use strict';
// The editor without a mouse: the grid's keys (arrows, Home / End, Alt + arrows, Space, Enter, Escape from the
// panel), the pages list, the tab order, dialogs that keep focus, keys that must not act (in a field, during a
// test), and a two-page board built from the demonstration with the keyboard alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const { tableauEssai, environnementEditeur, vue, cases, brouillonApres, telecharger } = require('./aide/editeur');
const { capturer } = require('./aide/navigateur');

const env = environnementEditeur();
const essai = () => env.ouvrir({ brouillon: JSON.stringify(tableauEssai()) });

// 2 × 3: un _ trois / aller(➜ Suite) _ six
const GRILLE_ESSAI = ['un', '+', 'trois', 'aller [➜ Suite]', '+', 'six'];

// What the keyboard and a screen reader find in the grid: the focused cell, the tab stops, the cells marked
// selected, the focused cell's name, the panel's heading, and which cells are still the elements they were when
// `retenirCases` ran.
const clavier = (page) =>
  page.evaluate(() => {
    const cellules = [...document.querySelectorAll('#grilleEdition .caa-case')];
    const focus = cellules.indexOf(document.activeElement);
    return {
      focus,
      arrets: cellules.flatMap((e, i) => (e.tabIndex === 0 ? [i] : [])),
      choisies: cellules.flatMap((e, i) => (e.getAttribute('aria-selected') === 'true' ? [i] : [])),
      nom: focus >= 0 ? cellules[focus].getAttribute('aria-label') : null,
      titre: document.querySelector('#proprietes h2').textContent,
      gardees: cellules.flatMap((e, i) => (window.__cases && window.__cases[i] === e ? [i] : [])),
    };
  });
const retenirCases = (page) =>
  page.evaluate(() => {
    window.__cases = [...document.querySelectorAll('#grilleEdition .caa-case')];
  });
const actif = (page) =>
  page.evaluate(
    () => document.activeElement.id || document.activeElement.getAttribute('role') || document.activeElement.tagName,
  );
const peutAnnuler = (page) => page.evaluate(() => !document.getElementById('btnAnnuler').disabled);

// Presses `touche` (Tab or Shift+Tab) until `arrivee` (a function run in the page) holds; at most 60 presses.
async function tabulerJusqua(page, touche, arrivee, arg) {
  for (let n = 0; n < 60; n += 1) {
    await page.keyboard.press(touche);
    if (await page.evaluate(arrivee, arg)) return;
  }
  assert.fail(`never reached with ${touche}: ${arrivee}`);
}
const surCellule = () => document.activeElement.getAttribute('role') === 'gridcell';
const surId = (id) => document.activeElement.id === id;

test('grid keys: arrows, Home / End, edges, Space, Alt + arrows with their undo', async (t) => {
  // prettier-ignore
  const cas = [
    { trace: 'right selects the empty neighbour', depart: 0, touches: ['ArrowRight'], focus: 1, nom: 'case vide, ligne 1, colonne 2' },
    { trace: 'down then left', depart: 2, touches: ['ArrowDown', 'ArrowLeft'], focus: 4, nom: 'case vide, ligne 2, colonne 2' },
    { trace: 'up on the first row and left on the first column stay (no wrap)', depart: 0, touches: ['ArrowUp', 'ArrowLeft'], focus: 0, nom: 'un, ligne 1, colonne 1' },
    { trace: 'right on the last column and down on the last row stay', depart: 5, touches: ['ArrowRight', 'ArrowDown'], focus: 5, nom: 'six, ligne 2, colonne 3' },
    { trace: 'End goes to the end of the row', depart: 3, touches: ['End'], focus: 5, nom: 'six, ligne 2, colonne 3' },
    { trace: 'Home goes to the start of the row', depart: 5, touches: ['Home'], focus: 3, nom: 'aller, ➜ Suite, ligne 2, colonne 1' },
    { trace: 'Ctrl+End and Ctrl+Home go to the ends of the page', depart: 1, touches: ['Control+End', 'Control+Home'], focus: 0, nom: 'un, ligne 1, colonne 1' },
    { trace: 'Space selects the focused cell', depart: 2, touches: ['Space'], focus: 2, nom: 'trois, ligne 1, colonne 3' },
    {
      trace: 'Alt+Right moves a cell into the empty neighbour', depart: 0, touches: ['Alt+ArrowRight'], focus: 1, nom: 'un, ligne 1, colonne 2',
      grille: ['+', 'un', 'trois', 'aller [➜ Suite]', '+', 'six'], etapes: 1,
    },
    {
      trace: 'Alt+Down swaps two filled cells', depart: 2, touches: ['Alt+ArrowDown'], focus: 5, nom: 'trois, ligne 2, colonne 3',
      grille: ['un', '+', 'six', 'aller [➜ Suite]', '+', 'trois'], etapes: 1,
    },
    {
      trace: 'two moves in a row are two undo steps', depart: 5, touches: ['Alt+ArrowLeft', 'Alt+ArrowUp'], focus: 1, nom: 'six, ligne 1, colonne 2',
      grille: ['un', 'six', 'trois', 'aller [➜ Suite]', '+', '+'], etapes: 2,
    },
    // Nothing to move: no selection, no history step.
    { trace: 'Alt + arrow towards an edge does nothing', depart: 0, touches: ['Alt+ArrowUp', 'Alt+ArrowLeft'], focus: 0, nom: 'un, ligne 1, colonne 1', aucune: true },
    { trace: 'Alt + arrow on an empty cell does nothing', depart: 1, touches: ['Alt+ArrowRight'], focus: 1, nom: 'case vide, ligne 1, colonne 2', aucune: true },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await essai();
      const avant = await brouillonApres(page);
      await cases(page).nth(c.depart).focus();
      await retenirCases(page);
      for (const touche of c.touches) await page.keyboard.press(touche);
      const grille = (c.grille || GRILLE_ESSAI).map((x, i) => (i === c.focus && !c.aucune ? `*${x}` : x));
      assert.deepEqual((await vue(page)).grille, grille);
      const deplaces = c.etapes ? [c.depart, c.focus, ...(c.etapes > 1 ? [4] : [])] : [];
      assert.deepEqual(await clavier(page), {
        focus: c.focus,
        arrets: [c.focus],
        choisies: c.aucune ? [] : [c.focus],
        nom: c.nom,
        titre: c.aucune ? 'Case' : `Case ${c.focus + 1}`,
        // Selecting moves the mark only; a move draws again the two cells it swaps.
        gardees: [0, 1, 2, 3, 4, 5].filter((i) => !deplaces.includes(i)),
      });
      assert.equal(await peutAnnuler(page), !!c.etapes);
      for (let k = 0; k < (c.etapes || 0); k += 1) await page.keyboard.press('Control+z');
      assert.equal(await peutAnnuler(page), false, 'each move is one undo step');
      assert.deepEqual(await brouillonApres(page), avant, 'undo gives the board back');
      assert.deepEqual(page.erreurs, []);
    });
  }

  await t.test('Alt + arrow gives what a drag and drop gives, undo included', async () => {
    const resultats = [];
    for (const deplacer of [
      (page) => cases(page).nth(0).dragTo(cases(page).nth(1)),
      async (page) => {
        await cases(page).nth(0).focus();
        await page.keyboard.press('Alt+ArrowRight');
      },
    ]) {
      const page = await essai();
      await page.clock.runFor(600);
      await deplacer(page);
      const apres = { vue: await vue(page), brouillon: await brouillonApres(page) };
      await page.keyboard.press('Control+z');
      resultats.push({ apres, annule: { vue: await vue(page), brouillon: await brouillonApres(page) } });
      await page.context().close();
    }
    assert.deepEqual(resultats[1], resultats[0]);
    assert.deepEqual(resultats[0].apres.vue.grille, ['+', '*un', 'trois', 'aller [➜ Suite]', '+', 'six']);
  });
});

test('Enter goes to the label field, Escape from any control of the panel comes back to the cell', async (t) => {
  const page = await essai();
  await cases(page).nth(4).focus();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  assert.equal(await actif(page), 'pLabel');
  assert.equal((await clavier(page)).titre, 'Case 6');
  await page.keyboard.press('Escape');
  assert.equal((await clavier(page)).focus, 5);

  // Enter on a cell that is focused but not selected selects it first, as a click would.
  await cases(page).nth(1).focus();
  await page.keyboard.press('Enter');
  assert.deepEqual([await actif(page), (await clavier(page)).titre], ['pLabel', 'Case 2']);
  for (const id of ['pLabel', 'pTexte', 'pAction', 'pRech', 'pEmoji', 'pCopier', 'pVider']) {
    await t.test(id, async () => {
      await page.focus(`#${id}`);
      await page.keyboard.press('Escape');
      assert.deepEqual(await clavier(page), {
        focus: 1,
        arrets: [1],
        choisies: [1],
        nom: 'case vide, ligne 1, colonne 2',
        titre: 'Case 2',
        gardees: [],
      });
    });
  }
  await capturer(page, 'clavier-case-choisie');
});

test('a control of the panel chosen by keyboard keeps focus when the panel is rebuilt', async () => {
  const page = await essai();
  await cases(page).nth(0).focus();
  await page.keyboard.press('Enter');
  await page.focus('#pAction');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.inputValue('#pAction'), 'lien');
  assert.equal(await actif(page), 'pAction');
  await page.keyboard.press('Tab');
  assert.equal(await actif(page), 'pLien');
  await page.focus('#pCouleurs [data-categorie="verbe"]');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.categorie), 'verbe');
  assert.equal((await brouillonApres(page)).pages.pA.cases[0].categorie, 'verbe');
});

test('grid keys do nothing while a text field has focus or while a test runs', async (t) => {
  const touches = [
    'ArrowLeft',
    'ArrowRight',
    'ArrowUp',
    'ArrowDown',
    'Home',
    'End',
    'Control+End',
    'Alt+ArrowRight',
    'Alt+ArrowDown',
    'Alt+ArrowLeft',
  ];
  for (const id of ['nomTableau', 'nomPage', 'pLabel', 'pTexte', 'pEmoji', 'pRech']) {
    await t.test(id, async () => {
      const page = await essai();
      await cases(page).nth(2).focus();
      await page.keyboard.press('Space');
      await page.focus(`#${id}`);
      const valeur = await page.inputValue(`#${id}`);
      for (const touche of touches) await page.keyboard.press(touche);
      assert.equal(await actif(page), id);
      assert.equal(await page.inputValue(`#${id}`), valeur);
      assert.deepEqual((await vue(page)).grille, ['un', '+', '*trois', 'aller [➜ Suite]', '+', 'six']);
      assert.equal(await peutAnnuler(page), false);
    });
  }
  await t.test('test mode', async () => {
    const page = await essai();
    const avant = await brouillonApres(page);
    await page.focus('#btnTester');
    await page.keyboard.press('Enter');
    assert.equal(await page.isVisible('#zoneTest'), true);
    // A cell under the test layer can still get focus (Tab goes there): its keys belong to the test.
    await cases(page).nth(0).focus();
    for (const touche of [...touches, 'Space', 'Enter', 'Delete']) await page.keyboard.press(touche);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#zoneTest'), false);
    assert.deepEqual((await vue(page)).grille, GRILLE_ESSAI);
    assert.equal(await peutAnnuler(page), false);
    assert.deepEqual(await brouillonApres(page), avant);
  });
});

test('pages list: one tab stop, arrows move, Enter and Space show the page', async () => {
  const page = await essai();
  const liste = () =>
    page.evaluate(() => {
      const rangees = [...document.querySelectorAll('#listePages > li')];
      return {
        focus: rangees.indexOf(document.activeElement),
        arrets: rangees.flatMap((e, i) => (e.tabIndex === 0 ? [i] : [])),
        noms: rangees.map(
          (e) => `${e.getAttribute('role')} ${e.textContent}${e.getAttribute('aria-selected') === 'true' ? ' ◀' : ''}`,
        ),
      };
    });
  const ACCUEIL = 'option ⭐ Accueil4/6';
  const SUITE = 'option Suite1/2';
  assert.deepEqual(await liste(), { focus: -1, arrets: [0], noms: [`${ACCUEIL} ◀`, SUITE] });
  await page.focus('#listePages > li');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(
    await liste(),
    { focus: 1, arrets: [1], noms: [`${ACCUEIL} ◀`, SUITE] },
    'moving does not show the page',
  );
  await page.keyboard.press('Enter');
  assert.deepEqual(await liste(), { focus: 1, arrets: [1], noms: [ACCUEIL, `${SUITE} ◀`] });
  assert.deepEqual((await vue(page)).grille, ['pomme', '+']);
  await page.keyboard.press('Home');
  await page.keyboard.press('Space');
  assert.deepEqual(await liste(), { focus: 0, arrets: [0], noms: [`${ACCUEIL} ◀`, SUITE] });
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowUp');
  assert.deepEqual((await liste()).focus, 0);
});

test('tab order: header, pages list, page bar, grid, panel, footer; the grid and the list are one stop each', async (t) => {
  // From the first control of the page, Tab after Tab until focus leaves the page or comes round again.
  const ordre = async (page) => {
    await page.focus('#nomTableau');
    const arrets = ['nomTableau'];
    for (let n = 0; n < 60; n += 1) {
      await page.keyboard.press('Tab');
      const a = await page.evaluate(() => {
        const e = document.activeElement;
        if (e === document.body) return null;
        return (
          e.id
          || (e.getAttribute('role') === 'gridcell' ? `case ${e.getAttribute('aria-label')}` : e.getAttribute('role'))
          || `${e.tagName} ${e.textContent.trim()}`
        );
      });
      if (a === null || arrets.includes(a)) break;
      arrets.push(a);
    }
    return arrets;
  };
  const ENTETE = [
    'nomTableau',
    'btnNouveau',
    'btnDemo',
    'button',
    'btnEnregistrer',
    'btnTablette',
    'btnTester',
    'btnReglages',
    'btnDon',
    'btnExporterOBF',
    'btnImprimer',
  ];
  const PAGES = ['option', 'btnAjouterPage', 'nomPage', 'lignes', 'colonnes', 'retourAuto', 'btnSupprPage'];
  await t.test('nothing selected', async () => {
    const page = await essai();
    assert.deepEqual(await ordre(page), [...ENTETE, ...PAGES, 'case un, ligne 1, colonne 1', 'A ARASAAC']);
  });
  await t.test('a cell selected: the grid stop is that cell, the panel follows it', async () => {
    const page = await essai();
    await cases(page).nth(3).click();
    const arrets = await ordre(page);
    assert.deepEqual(arrets.slice(0, ENTETE.length + PAGES.length + 3), [
      ...ENTETE,
      ...PAGES,
      'case aller, ➜ Suite, ligne 2, colonne 1',
      'pLabel',
      'pTexte',
    ]);
    assert.equal(arrets.filter((a) => a.startsWith('case ')).length, 1);
  });
});

test('dialogs: opened by keyboard, Tab stays inside, closing gives focus back to the opener', async (t) => {
  const cas = [
    { bouton: 'btnReglages', dialogue: 'dlgReglages' },
    { bouton: 'btnDon', dialogue: 'dlgDon' },
    { bouton: 'btnTablette', dialogue: 'dlgTablette' },
  ];
  for (const c of cas) {
    await t.test(c.dialogue, async () => {
      const page = await essai();
      const dedans = () =>
        page.evaluate((d) => document.getElementById(d).contains(document.activeElement), c.dialogue);
      const ouvert = () => page.evaluate((d) => document.getElementById(d).open, c.dialogue);
      const arrets = await page.evaluate(
        (d) =>
          [...document.getElementById(d).querySelectorAll('button, input, select, a[href]')].filter(
            (e) => e.getClientRects().length,
          ).length,
        c.dialogue,
      );
      for (const fermer of ['Escape', 'Fermer']) {
        await page.focus(`#${c.bouton}`);
        await page.keyboard.press('Enter');
        assert.equal(await ouvert(), true);
        assert.equal(await dedans(), true, 'focus goes into the dialog');
        for (const touche of ['Tab', 'Shift+Tab']) {
          for (let n = 0; n < arrets + 2; n += 1) {
            await page.keyboard.press(touche);
            assert.equal(await dedans(), true, `${touche} ${n}`);
          }
        }
        if (fermer === 'Escape') await page.keyboard.press('Escape');
        else {
          await tabulerJusqua(
            page,
            'Tab',
            (d) => document.activeElement === document.querySelector(`#${d} button[value="ok"]`),
            c.dialogue,
          );
          await page.keyboard.press('Enter');
        }
        assert.equal(await ouvert(), false, fermer);
        assert.equal(await actif(page), c.bouton, fermer);
      }
    });
  }
  // Labels that stand for hidden file inputs.
  const fichiers = [
    { trace: 'open', texte: '📂 Ouvrir', touche: 'Enter', champ: 'fichierOuvrir' },
    { trace: 'photo', texte: '🖼 Photo / image…', touche: 'Space', champ: 'pPhoto', cellule: true },
  ];
  for (const c of fichiers) {
    await t.test(`the ${c.trace} button is reached by Tab and opens the file picker`, async () => {
      const page = await essai();
      if (c.cellule) {
        await cases(page).nth(0).focus();
        await page.keyboard.press('Enter');
      }
      await tabulerJusqua(page, 'Tab', (texte) => document.activeElement.textContent.trim() === texte, c.texte);
      const attente = page.waitForEvent('filechooser');
      // The picker is caught once the browser has been asked to: one round trip to the page after asking.
      await page.evaluate(() => 0);
      await page.keyboard.press(c.touche);
      const choix = await attente;
      assert.equal(await choix.element().evaluate((e) => e.id), c.champ);
    });
  }
});

test('a two-page board built from the demonstration with the keyboard alone, saved with Ctrl+S', async () => {
  const page = await env.ouvrir();
  const avant = await brouillonApres(page);
  const accueil = avant.accueil;

  // Select "merci" (row 2, column 4) and give it a longer label.
  await tabulerJusqua(page, 'Tab', surCellule);
  for (const touche of ['ArrowDown', 'End', 'ArrowLeft', 'Enter']) await page.keyboard.press(touche);
  assert.equal(await actif(page), 'pLabel');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('merci beaucoup');
  await page.keyboard.press('Escape');
  // Move it one row down, where "encore" was.
  await page.keyboard.press('Alt+ArrowDown');
  assert.equal((await clavier(page)).nom, 'merci beaucoup, ligne 3, colonne 4');

  // Add a page, then come back to the home page through the pages list.
  await tabulerJusqua(page, 'Shift+Tab', surId, 'btnAjouterPage');
  page.reponses.push('Fruits');
  await page.keyboard.press('Enter');
  assert.deepEqual((await vue(page)).pages.at(-1), 'Fruits 0/20 ◀');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Home');
  await page.keyboard.press('Enter');

  // "encore", now at row 2, column 4, becomes a folder that opens the new page.
  await tabulerJusqua(page, 'Tab', surCellule);
  for (const touche of ['ArrowDown', 'End', 'ArrowLeft', 'Enter']) await page.keyboard.press(touche);
  await tabulerJusqua(page, 'Tab', surId, 'pAction');
  await page.keyboard.press('ArrowDown');
  await tabulerJusqua(page, 'Tab', surId, 'pLien');
  await page.keyboard.press('End');
  await page.keyboard.press('Escape');
  assert.equal((await clavier(page)).nom, 'encore, ➜ Fruits, ligne 2, colonne 4');
  await capturer(page, 'clavier-tableau-construit');

  const fichier = await telecharger(page, () => page.keyboard.press('Control+s'));
  const t = JSON.parse(fichier.octets.toString('utf8'));
  const fruits = Object.keys(t.pages).find((id) => !Object.hasOwn(avant.pages, id));
  const attendu = structuredClone(avant);
  const cellules = attendu.pages[accueil].cases;
  [cellules[8], cellules[13]] = [
    { ...cellules[13], action: 'lien', lien: fruits },
    { ...cellules[8], label: 'merci beaucoup' },
  ];
  attendu.pages[fruits] = {
    id: fruits,
    nom: 'Fruits',
    lignes: 4,
    colonnes: 5,
    retourAuto: false,
    cases: new Array(20).fill(null),
  };
  assert.equal(fichier.nom, 'Démo Zelvane.caa');
  assert.deepEqual(t, attendu);
  assert.deepEqual(Object.keys(t.pages), [...Object.keys(avant.pages), fruits], 'the new page comes last');
  assert.equal(fichier.octets.toString('utf8'), JSON.stringify(t), 'compact JSON');
  assert.deepEqual(page.erreurs, []);
});

test('leaving test mode gives focus back to "▶ Tester", its ring shown when left by keyboard', async (t) => {
  const cas = [
    { trace: 'Escape', quitter: (page) => page.keyboard.press('Escape'), anneau: true },
    {
      trace: '"Quitter le test" by keyboard',
      quitter: async (page) => {
        await page.focus('#zoneTest [aria-label="Quitter le test"]');
        await page.keyboard.press('Enter');
      },
      anneau: true,
    },
    { trace: '"Quitter le test" clicked', quitter: (page) => page.click('#zoneTest [aria-label="Quitter le test"]') },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await essai();
      await page.focus('#btnTester');
      await page.keyboard.press('Enter');
      assert.equal(await page.isVisible('#zoneTest'), true);
      await c.quitter(page);
      assert.equal(await page.isVisible('#zoneTest'), false);
      assert.equal(await actif(page), 'btnTester');
      if (c.anneau) assert.equal(await page.evaluate(() => document.activeElement.matches(':focus-visible')), true);
      // The next Tab goes on from there, to the button after it.
      await page.keyboard.press('Tab');
      assert.equal(await actif(page), 'btnReglages');
    });
  }
});
