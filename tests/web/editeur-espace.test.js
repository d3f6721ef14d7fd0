'use strict';
// Editor workspace: start-up and draft, pages list, page bar, editing grid, selection, Delete, drag and drop,
// resizing, home page, deleting and adding pages, status line.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  tableauEssai,
  environnementEditeur,
  vue,
  cases,
  attendreImages,
  texteBrouillon,
  lireBrouillon,
  brouillonApres,
  saisirNombre,
  telecharger,
} = require('./aide/editeur');
const { PNG, cellule } = require('./aide/tableaux');
const { capturer } = require('./aide/navigateur');
const { mesurer, attendreEtat } = require('./aide/panneau');

const env = environnementEditeur();
const essai = (options = {}) => env.ouvrir({ brouillon: JSON.stringify(tableauEssai()), ...options });

const VUE_ESSAI = {
  nom: 'Essai',
  pages: ['⭐ Accueil 4/6 ◀', 'Suite 1/2'],
  barre: { nom: 'Accueil', lignes: '2', colonnes: '3', retourAuto: false, accueil: false, supprimer: true },
  colonnes: 3,
  grille: ['un', '+', 'trois', 'aller [➜ Suite]', '+', 'six'],
  etat: 'Brouillon restauré',
};

test('start-up: draft, missing draft, unreadable draft, draft that is not a board', async (t) => {
  const cas = [
    { trace: 'valid draft', brouillon: JSON.stringify(tableauEssai()), nom: 'Essai', etat: 'Brouillon restauré' },
    {
      trace: 'no draft',
      brouillon: undefined,
      nom: 'Démo Zelvane',
      etat: 'Bienvenue ! Voici un tableau de démonstration.',
    },
    {
      trace: 'bad JSON',
      brouillon: '{"nom": "coupé',
      nom: 'Démo Zelvane',
      etat: 'Bienvenue ! Voici un tableau de démonstration.',
    },
    { trace: 'not a board', brouillon: '{"a": 1}', nom: 'Démo Zelvane', etat: '' },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await env.ouvrir({ brouillon: c.brouillon });
      const v = await vue(page);
      assert.deepEqual([v.nom, v.etat], [c.nom, c.etat]);
      // The board shown, whatever it is, becomes the draft 600 ms after start-up and not before.
      await page.clock.runFor(599);
      assert.equal(await texteBrouillon(page), c.brouillon ?? null);
      assert.equal((await brouillonApres(page)).nom, c.nom);
      await page.clock.runFor(3500);
      assert.equal((await vue(page)).etat, '');
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test('page frame: body order, header buttons, footer credit', async () => {
  const page = await essai();
  const cadre = await page.evaluate(() => ({
    titre: document.title,
    // Scripts by their address: the units must load before editor.js, which uses them at once.
    corps: [...document.body.children].map(
      (e) => e.id || e.getAttribute('src') || `${e.tagName.toLowerCase()}.${e.className}`,
    ),
    boutons: [...document.querySelector('.actions').children].map((e) => [
      e.id || e.tagName,
      e.className,
      e.textContent,
      e.title,
    ]),
    ouvrir: [document.getElementById('fichierOuvrir').accept, document.getElementById('fichierOuvrir').hidden],
    nomTableau: [
      document.getElementById('nomTableau').placeholder,
      document.getElementById('nomTableau').getAttribute('aria-label'),
    ],
    credit: document.querySelector('.pied > span').textContent,
    lien: ['href', 'target', 'rel'].map((a) => document.querySelector('.pied a').getAttribute(a)),
  }));
  assert.deepEqual(cadre, {
    titre: 'Zelvane CAA – Éditeur',
    corps: [
      'header.entete',
      'main.espace',
      'footer.pied',
      'zoneTest',
      'dlgDon',
      'dlgTablette',
      'dlgReglages',
      'dlgImport',
      'dlgAutreFenetre',
      '../player/player.js',
      'zip.js',
      'historique.js',
      'obf.js',
      'envoi.js',
      'editor.js',
    ],
    boutons: [
      ['btnNouveau', '', '📄 Nouveau', 'Nouveau tableau'],
      ['btnDemo', '', '⭐ Démo', 'Charger le tableau de démonstration'],
      ['LABEL', 'btn', '📂 Ouvrir', 'Ouvrir un fichier .caa'],
      ['btnEnregistrer', 'principal', '💾 Enregistrer (.caa)', 'Enregistrer / exporter pour la tablette (Ctrl+S)'],
      ['btnTablette', 'tablette', '📲 Envoyer sur la tablette', 'Envoyer le tableau sur la tablette branchée en USB'],
      ['btnTester', 'vert', '▶ Tester', 'Tester comme sur la tablette'],
      ['btnReglages', '', '⚙ Réglages', 'Voix, affichage, contacteur'],
      ['btnDon', 'don', '💛 Faire un don', "Soutenir l'association Zelvane"],
      ['btnExporterOBF', '', '📦 Exporter (OBF)', "Exporter au format Open Board (.obz), pour d'autres outils de CAA"],
      // The history and print buttons come after the buttons above.
      ['btnAnnuler', '', '↶ Annuler', 'Annuler la dernière modification (Ctrl+Z)'],
      ['btnRetablir', '', '↷ Rétablir', 'Rétablir la modification annulée (Ctrl+Y)'],
      ['btnImprimer', '', '🖨 Imprimer', "Imprimer le tableau, une feuille par page (ou l'enregistrer en PDF)"],
    ],
    ouvrir: ['.caa,.json,.obf,.obz', true],
    nomTableau: ['Nom du tableau', 'Nom du tableau'],
    credit:
      "Pictogrammes : Sergio Palao – ARASAAC – Gouvernement d'Aragon (Espagne) – licence CC BY-NC-SA. Usage non commercial.",
    lien: ['https://arasaac.org', '_blank', 'noopener noreferrer'],
  });
  // Three columns, then one at 1000 px or less.
  const colonnes = () =>
    page.evaluate(() => getComputedStyle(document.querySelector('.espace')).gridTemplateColumns.split(' ').length);
  assert.equal(await colonnes(), 3);
  await page.setViewportSize({ width: 1000, height: 800 });
  assert.equal(await colonnes(), 1);
});

test('whole view of a board; a page row shows its page, the selection follows clicks', async () => {
  const page = await essai();
  assert.deepEqual(await vue(page), VUE_ESSAI);

  await cases(page).nth(2).click();
  await cases(page).nth(2).click();
  assert.deepEqual((await vue(page)).grille, ['un', '+', '*trois', 'aller [➜ Suite]', '+', 'six']);
  await cases(page).nth(4).click();
  assert.deepEqual((await vue(page)).grille, ['un', '+', 'trois', 'aller [➜ Suite]', '*+', 'six']);

  await page.locator('#listePages li').nth(1).click();
  assert.deepEqual(await vue(page), {
    ...VUE_ESSAI,
    pages: ['⭐ Accueil 4/6', 'Suite 1/2 ◀'],
    barre: { nom: 'Suite', lignes: '1', colonnes: '2', retourAuto: false, accueil: true, supprimer: true },
    colonnes: 2,
    grille: ['pomme', '+'],
  });
  await page.locator('#listePages li').nth(0).click();
  assert.deepEqual((await vue(page)).grille, VUE_ESSAI.grille, 'showing a page clears the selection');
});

test('cells: category colours, pictures, badges of every action, folder corner', async () => {
  const t = tableauEssai();
  t.pages.pA.cases = [
    cellule('', { emoji: '🍎', categorie: 'verbe' }),
    cellule('', {}),
    cellule('photo', { image: PNG, emoji: '🍎' }),
    cellule('perdu', { action: 'lien', lien: 'pZ' }),
    cellule('lire', { action: 'lire-phrase' }),
    cellule('fin', { action: 'tout-effacer' }),
  ];
  const page = await env.ouvrir({ brouillon: JSON.stringify(t) });
  assert.deepEqual((await vue(page)).grille, [
    '',
    '(sans texte)',
    '🖼photo',
    'perdu [⚠ page à choisir]',
    'lire [⚙ Lire la phrase]',
    'fin [⚙ Effacer toute la phrase]',
  ]);
  const styles = await cases(page).evaluateAll((l) =>
    l.map((c) => [
      getComputedStyle(c).backgroundColor,
      getComputedStyle(c).borderTopColor,
      c.classList.contains('caa-dossier'),
      c.querySelector('.caa-emoji') ? c.querySelector('.caa-emoji').textContent : null,
      c.tabIndex,
    ]),
  );
  // The grid is one tab stop: the first cell while none is selected.
  assert.deepEqual(styles.slice(0, 4), [
    ['rgb(200, 240, 192)', 'rgb(47, 154, 39)', false, '🍎', 0],
    ['rgb(255, 255, 255)', 'rgb(154, 160, 166)', false, null, -1],
    ['rgb(255, 255, 255)', 'rgb(154, 160, 166)', false, null, -1],
    ['rgb(255, 255, 255)', 'rgb(154, 160, 166)', true, null, -1],
  ]);
});

test('names holding HTML are shown as text everywhere', async () => {
  const t = tableauEssai('<b>gras</b>');
  t.pages.pA.nom = '<img src=x onerror="window.__pris=1">';
  t.pages.pB.nom = '<i>suite</i>';
  t.pages.pA.cases[0].label = '<script>window.__pris=2</script>';
  const page = await env.ouvrir({ brouillon: JSON.stringify(t) });
  const v = await vue(page);
  assert.equal(v.nom, '<b>gras</b>');
  assert.deepEqual(v.pages, ['⭐ <img src=x onerror="window.__pris=1"> 4/6 ◀', '<i>suite</i> 1/2']);
  assert.deepEqual(v.grille.slice(0, 4), ['<script>window.__pris=2</script>', '+', 'trois', 'aller [➜ <i>suite</i>]']);
  assert.equal(await page.evaluate(() => document.querySelectorAll('main b, main i, main img, main script').length), 0);
  assert.equal(await page.evaluate(() => window.__pris), undefined);
});

test('one press of Delete empties one cell: the focused one, else the selected one', async () => {
  const page = await essai();
  await cases(page).nth(0).click();
  await cases(page).nth(2).focus();
  await page.keyboard.press('Delete');
  assert.deepEqual((await vue(page)).grille, ['*un', '+', '+', 'aller [➜ Suite]', '+', 'six'], 'focused cell only');
  assert.equal(
    await page.evaluate(() => document.activeElement === document.querySelectorAll('#grilleEdition .caa-case')[2]),
    true,
    'focus stays on the emptied cell',
  );
  assert.deepEqual((await vue(page)).pages[0], '⭐ Accueil 3/6 ◀');

  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Delete');
  assert.deepEqual((await vue(page)).grille, ['*+', '+', '+', 'aller [➜ Suite]', '+', 'six'], 'selected cell');
  assert.deepEqual(
    (await brouillonApres(page)).pages.pA.cases.map((c) => c && c.label),
    [null, null, null, 'aller', null, 'six'],
  );
});

test('resizing: bounds, fractions, confirmation both ways, cells kept at their row and column', async (t) => {
  // 2 × 3: un _ trois / aller _ six
  const cas = [
    { trace: '20 rows give 12', champ: 'lignes', valeur: '20', taille: [12, 3], reponse: undefined },
    { trace: '0 rows change nothing', champ: 'lignes', valeur: '0', taille: [2, 3] },
    { trace: 'a cleared box changes nothing', champ: 'colonnes', valeur: '', taille: [2, 3] },
    { trace: 'a fraction is dropped to a whole number', champ: 'colonnes', valeur: '4.7', taille: [2, 4] },
    {
      trace: 'negative counts clamp to 1, confirmation refused',
      champ: 'lignes',
      valeur: '-3',
      taille: [2, 3],
      reponse: false,
      perdues: 2,
    },
    { trace: 'shrinking accepted', champ: 'colonnes', valeur: '2', taille: [2, 2], reponse: true, perdues: 2 },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await essai();
      if (c.reponse !== undefined) page.reponses.push(c.reponse);
      await cases(page).nth(0).click();
      await saisirNombre(page, c.champ, c.valeur);
      const v = await vue(page);
      assert.deepEqual([v.barre.lignes, v.barre.colonnes], c.taille.map(String), 'boxes show the page counts');
      assert.deepEqual(
        page.dialogues.map((d) => d.message),
        c.perdues ? [`${c.perdues} case(s) remplie(s) vont disparaître. Continuer ?`] : [],
      );
      const d = await brouillonApres(page);
      const p = d.pages.pA;
      assert.deepEqual([p.lignes, p.colonnes, p.cases.length], [...c.taille, c.taille[0] * c.taille[1]]);
      // Every surviving cell sits at its former row and column.
      const ancien = tableauEssai().pages.pA.cases;
      for (let i = 0; i < p.cases.length; i += 1) {
        const r = Math.floor(i / c.taille[1]);
        const k = i % c.taille[1];
        const avant = r < 2 && k < 3 ? ancien[r * 3 + k] : null;
        assert.deepEqual(p.cases[i], avant, `cell ${r},${k}`);
      }
      const change = c.taille[0] !== 2 || c.taille[1] !== 3;
      assert.equal(
        v.grille.some((x) => x.startsWith('*')),
        !change,
        'a resize clears the selection',
      );
      if (change) assert.equal(v.pages[0], `⭐ Accueil ${c.perdues ? 2 : 4}/${c.taille[0] * c.taille[1]} ◀`);
    });
  }
});

test('home page, return-to-home box, board and page names', async () => {
  const page = await essai();
  await page.locator('#listePages li').nth(1).click();
  await page.click('#btnAccueil');
  await page.check('#retourAuto');
  await page.fill('#nomTableau', '');
  await page.fill('#nomPage', '');
  const v = await vue(page);
  assert.deepEqual(v.pages, ['Accueil 4/6', '⭐ Page 1/2 ◀']);
  assert.deepEqual(v.barre, { nom: '', lignes: '1', colonnes: '2', retourAuto: true, accueil: false, supprimer: true });
  const d = await brouillonApres(page);
  assert.deepEqual([d.nom, d.accueil, d.pages.pB.nom, d.pages.pB.retourAuto], ['', 'pB', 'Page', true]);
});

test('deleting a page: refused, links cleared, home moved, last page kept', async () => {
  const t = tableauEssai();
  t.pages.pC = {
    id: 'pC',
    nom: 'Trois',
    lignes: 1,
    colonnes: 1,
    retourAuto: false,
    cases: [cellule('vers suite', { action: 'lien', lien: 'pB' })],
  };
  const page = await env.ouvrir({ brouillon: JSON.stringify(t) });
  await page.locator('#listePages li').nth(1).click();
  page.reponses.push(false);
  await page.click('#btnSupprPage');
  assert.deepEqual(
    page.dialogues.map((d) => d.message),
    ['Supprimer la page « Suite » ?'],
  );
  assert.equal((await vue(page)).pages.length, 3);

  page.reponses.push(true);
  await page.click('#btnSupprPage');
  let v = await vue(page);
  assert.deepEqual(v.pages, ['⭐ Accueil 4/6 ◀', 'Trois 1/1']);
  assert.deepEqual(v.grille[3], 'aller [⚠ page à choisir]');
  let d = await brouillonApres(page);
  assert.deepEqual(
    [d.pages.pA.cases[3].action, d.pages.pA.cases[3].lien, d.pages.pC.cases[0].lien],
    ['lien', null, null],
  );

  page.reponses.push(true);
  await page.click('#btnSupprPage');
  v = await vue(page);
  assert.deepEqual(v.pages, ['⭐ Trois 1/1 ◀']);
  assert.deepEqual([v.barre.accueil, v.barre.supprimer], [false, false]);
  d = await brouillonApres(page);
  assert.deepEqual([d.accueil, Object.keys(d.pages)], ['pC', ['pC']]);
});

test('adding a page: cancelled, typed name, empty name', async () => {
  const page = await essai();
  await cases(page).nth(0).click();
  page.reponses.push(null, 'Zoo', '');
  await page.click('#btnAjouterPage');
  assert.equal((await vue(page)).pages.length, 2);
  await page.click('#btnAjouterPage');
  let v = await vue(page);
  assert.deepEqual(v.pages, ['⭐ Accueil 4/6', 'Suite 1/2', 'Zoo 0/6 ◀']);
  assert.deepEqual([v.barre.lignes, v.barre.colonnes, v.grille], ['2', '3', ['+', '+', '+', '+', '+', '+']]);
  await page.locator('#listePages li').nth(1).click();
  await page.click('#btnAjouterPage');
  v = await vue(page);
  assert.deepEqual(v.pages, ['⭐ Accueil 4/6', 'Suite 1/2', 'Zoo 0/6', 'Nouvelle page 0/2 ◀']);
  assert.deepEqual(
    page.dialogues.map((d) => [d.type, d.message, d.defaut]),
    new Array(3).fill(['prompt', 'Nom de la nouvelle page :', 'Nouvelle page']),
  );
  assert.equal(Object.keys((await brouillonApres(page)).pages).length, 4);
});

test('status line: a new message replaces the shown one and restarts its 3500 ms', async () => {
  const page = await essai();
  await page.clock.runFor(1000);
  await telecharger(page, () => page.click('#btnEnregistrer'));
  await page.clock.runFor(2000);
  page.reponses.push(true);
  await page.click('#btnDemo');
  assert.equal((await vue(page)).etat, 'Démo chargée');
  await page.clock.runFor(3499);
  assert.equal((await vue(page)).etat, 'Démo chargée');
  await page.clock.runFor(1);
  assert.equal((await vue(page)).etat, '');
});

test('draft: written once 600 ms after the last change; a full storage warns and keeps the old draft', async () => {
  const page = await essai();
  await page.clock.runFor(600);
  await page.fill('#nomTableau', 'A');
  await page.clock.runFor(599);
  await page.fill('#nomTableau', 'AB');
  await page.clock.runFor(599);
  assert.equal((await lireBrouillon(page)).nom, 'Essai');
  await page.clock.runFor(1);
  const texte = await texteBrouillon(page);
  assert.equal(JSON.parse(texte).nom, 'AB');
  assert.doesNotMatch(texte, /\n/, 'compact JSON');

  // Local storage and IndexedDB both full: only then the warning (a draft IndexedDB takes is tested in editeur-brouillon).
  await page.evaluate(() => {
    window.__stockagePlein = true;
    window.__basePleine = true;
  });
  await page.fill('#nomPage', 'Page pleine');
  await page.clock.runFor(600);
  // The refusal of IndexedDB comes back on its own, after the timer: the warning is waited for.
  await page
    .waitForFunction(() => document.getElementById('etat').textContent.startsWith('⚠'), null, {
      polling: 20,
      timeout: 5000,
    })
    .catch(() => {});
  assert.equal((await vue(page)).etat, '⚠ Brouillon trop gros pour la sauvegarde auto : pensez à enregistrer (.caa)');
  assert.equal((await lireBrouillon(page)).pages.pA.nom, 'Accueil', 'the previous draft stays');
  const { octets } = await telecharger(page, () => page.click('#btnEnregistrer'));
  assert.equal(JSON.parse(octets).pages.pA.nom, 'Page pleine', 'the board in memory has the edit');

  await page.evaluate(() => {
    window.__stockagePlein = false;
    window.__basePleine = false;
  });
  await page.fill('#nomTableau', 'ABC');
  const d = await brouillonApres(page);
  assert.deepEqual([d.nom, d.pages.pA.nom], ['ABC', 'Page pleine']);
  assert.deepEqual(page.erreurs, []);
});

// Dispatches a drop on cell `i` carrying a cell index as "text/caa-case" data.
const deposerIndex = (page, i, donnee) =>
  cases(page)
    .nth(i)
    .evaluate((e, d) => {
      const dt = new DataTransfer();
      dt.setData('text/caa-case', d);
      e.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, donnee);

test('dragging cells: onto itself, onto an empty cell, onto a filled cell, foreign indexes', async (t) => {
  const cas = [
    // A real drag that ends where it started is a click for the browser: this one is dispatched.
    { trace: 'onto itself', de: 0, vers: 0, grille: VUE_ESSAI.grille },
    {
      trace: 'onto an empty cell moves it',
      de: 0,
      vers: 1,
      grille: ['+', '*un', 'trois', 'aller [➜ Suite]', '+', 'six'],
    },
    { trace: 'onto a filled cell swaps', de: 5, vers: 0, grille: ['*six', '+', 'trois', 'aller [➜ Suite]', '+', 'un'] },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await essai();
      await page.clock.runFor(600);
      if (c.de === c.vers) await deposerIndex(page, c.vers, String(c.de));
      else await cases(page).nth(c.de).dragTo(cases(page).nth(c.vers));
      assert.deepEqual((await vue(page)).grille, c.grille);
      assert.equal(await page.locator('.survol').count(), 0);
      assert.deepEqual(
        (await brouillonApres(page)).pages.pA.cases.map((x) => x && x.label),
        c.grille.map((x) => (x.replace('*', '') === '+' ? null : x.replace('*', '').split(' [')[0])),
      );
    });
  }
  await t.test('empty cells cannot be dragged; an index that is no cell of the page is ignored', async () => {
    const page = await essai();
    assert.deepEqual(await cases(page).evaluateAll((l) => l.map((e) => e.draggable)), [
      true,
      false,
      true,
      true,
      false,
      true,
    ]);
    for (const d of ['6', '99', '-1', '1.5', 'x', '']) await deposerIndex(page, 0, d);
    assert.deepEqual((await vue(page)).grille, VUE_ESSAI.grille);
    assert.equal((await brouillonApres(page)).pages.pA.cases.length, 6);
  });
});

// Dispatches a drop of one file on cell `i`: a picture of `type` drawn in the page (largeur × hauteur), as a camera
// writes it when `orientation` is given (a JPEG whose EXIF block says how to turn it), or the given text bytes.
function deposerFichier(page, i, { nom, type, largeur, hauteur, texte, orientation }) {
  return cases(page)
    .nth(i)
    .evaluate(
      async (e, f) => {
        let contenu = f.texte;
        if (contenu === undefined) {
          const c = document.createElement('canvas');
          c.width = f.largeur;
          c.height = f.hauteur;
          c.getContext('2d').fillStyle = '#c00';
          c.getContext('2d').fillRect(0, 0, 10, 10);
          contenu = await new Promise((r) => c.toBlob(r, f.type));
        }
        if (f.orientation) {
          // APP1 "Exif", a big-endian TIFF header and one IFD entry: Orientation (0x0112), SHORT, 1, the value.
          const exif = [
            0xff,
            0xe1,
            0x00,
            0x22,
            0x45,
            0x78,
            0x69,
            0x66,
            0,
            0,
            0x4d,
            0x4d,
            0,
            0x2a,
            0,
            0,
            0,
            8,
            0,
            1,
            0x01,
            0x12,
            0,
            3,
            0,
            0,
            0,
            1,
            0,
            f.orientation,
            0,
            0,
            0,
            0,
            0,
            0,
          ];
          const octets = new Uint8Array(await contenu.arrayBuffer());
          contenu = new Blob([octets.subarray(0, 2), new Uint8Array(exif), octets.subarray(2)]);
        }
        const dt = new DataTransfer();
        dt.items.add(new File([contenu], f.nom, { type: f.type }));
        e.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      },
      { nom, type, largeur, hauteur, texte, orientation },
    );
}

test('dropping image files: label rule, JPEG at most 400 px, broken and non-image files', async () => {
  const page = await essai();

  await deposerFichier(page, 1, { nom: 'chat.noir.png', type: 'image/png', largeur: 1200, hauteur: 800 });
  await attendreImages(page, 1);
  await deposerFichier(page, 0, { nom: 'chien.png', type: 'image/png', largeur: 200, hauteur: 100 });
  await attendreImages(page, 2);
  await deposerFichier(page, 4, { nom: 'sans-point', type: 'image/png', largeur: 50, hauteur: 500 });
  await attendreImages(page, 3);
  assert.deepEqual((await vue(page)).grille, ['🖼un', '🖼chat.noir', 'trois', 'aller [➜ Suite]', '*🖼sans-point', 'six']);
  const d = await brouillonApres(page);
  const c = d.pages.pA.cases;
  const mesures = [await mesurer(page, c[1].image), await mesurer(page, c[0].image), await mesurer(page, c[4].image)];
  assert.deepEqual(
    mesures.map((m) => [m.format, ...m.taille]),
    [
      ['data:image/jpeg', 400, 267],
      ['data:image/jpeg', 200, 100],
      ['data:image/jpeg', 40, 400],
    ],
  );

  await deposerFichier(page, 1, { nom: 'casse.png', type: 'image/png', texte: 'pas une image' });
  await attendreEtat(page, '⚠ Image illisible');
  await deposerFichier(page, 2, { nom: 'note.txt', type: 'text/plain', texte: 'bonjour' });
  const apres = await brouillonApres(page);
  assert.equal(apres.pages.pA.cases[1].image, c[1].image, 'a broken image leaves the picture');
  assert.deepEqual(apres.pages.pA.cases[2], d.pages.pA.cases[2], 'a text file changes nothing');
  assert.deepEqual(page.erreurs, []);
});

test('dropped pictures come out the right way up: an SVG drawing, a photo turned by its EXIF orientation', async () => {
  const page = await essai();
  const dessin =
    '<svg xmlns="http://www.w3.org/2000/svg" width="800" height="200"><rect width="800" height="200" fill="#c00"/></svg>';
  const cas = [
    { i: 0, fichier: { nom: 'dessin.svg', type: 'image/svg+xml', texte: dessin }, taille: [400, 100] },
    {
      i: 1,
      fichier: { nom: 'portrait.jpg', type: 'image/jpeg', largeur: 600, hauteur: 300, orientation: 6 },
      taille: [200, 400],
    },
    {
      i: 2,
      fichier: { nom: 'paysage.jpg', type: 'image/jpeg', largeur: 600, hauteur: 300, orientation: 1 },
      taille: [400, 200],
    },
  ];
  for (const [k, c] of cas.entries()) {
    await deposerFichier(page, c.i, c.fichier);
    await attendreImages(page, k + 1);
  }
  const images = (await brouillonApres(page)).pages.pA.cases.map((c) => c && c.image);
  for (const c of cas) assert.deepEqual((await mesurer(page, images[c.i])).taille, c.taille, c.fichier.nom);
  assert.deepEqual(page.erreurs, []);
});

test('demonstration board at 1400 × 900 and 900 × 1000: buttons, pages and grid in view at once (screenshots)', async (t) => {
  for (const [largeur, hauteur] of [
    [1400, 900],
    [900, 1000],
  ]) {
    await t.test(`${largeur} × ${hauteur}`, async () => {
      const page = await env.ouvrir({ viewport: { width: largeur, height: hauteur } });
      await capturer(page, `editeur-${largeur}x${hauteur}`);
      // Every header button, every page row and the grid's first row are inside the window without scrolling.
      const horsVue = await page.evaluate(() => {
        const dedans = (e) => {
          const r = e.getBoundingClientRect();
          return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
        };
        const cibles = [...document.querySelectorAll('.actions > :not([hidden]), #listePages li, #btnAjouterPage')];
        cibles.push(...[...document.querySelectorAll('#grilleEdition .caa-case')].slice(0, 5));
        return cibles.filter((e) => !dedans(e)).map((e) => e.textContent);
      });
      assert.deepEqual(horsVue, []);
    });
  }
});
