'use strict';
// Editor: board exchange in the Open Board Format, import of .obf and .obz files and their report.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  tableauEssai,
  environnementEditeur,
  vue,
  cases,
  brouillonApres,
  ouvrirFichier,
  telecharger,
  attendreImages,
} = require('./aide/editeur');
const { json, simulerArasaac, resultats, mesurer, attendreEtat } = require('./aide/panneau');
const { cellule } = require('./aide/tableaux');
const { ecrireZip, lireZip, validerOBZ, png, rapport, paquetTrois, RAPPORT_TROIS, grandeOBF } = require('./aide/obz');

const env = environnementEditeur();
const essai = () => env.ouvrir({ brouillon: JSON.stringify(tableauEssai()) });

test('import of an .obz with three linked boards: pages, grid, links, colours, actions, pictures and the report', async () => {
  const page = await essai();
  await ouvrirFichier(page, paquetTrois(), 'paquet.obz');
  const v = await vue(page);
  assert.deepEqual(
    { nom: v.nom, pages: v.pages, grille: v.grille },
    {
      nom: 'Maison',
      pages: ['⭐ Maison 6/6 ◀', 'Manger 3/3', 'Jeux 2/2'],
      grille: [
        '🖼moi',
        'manger [➜ Manger]',
        '🖼jeux [➜ Jeux]',
        'encore [⚙ Lire la phrase]',
        'encore [⚙ Lire la phrase]',
        'perdu [⚙ Effacer toute la phrase]',
      ],
    },
  );
  const t = await brouillonApres(page);
  const [pA, pB, pC] = Object.values(t.pages);
  const resume = (c) =>
    c && [c.label, c.texte, c.categorie, c.action, c.lien && t.pages[c.lien].nom, c.image && c.image.slice(0, 15)];
  assert.deepEqual(pA.cases.map(resume), [
    ['moi', '', 'personne', 'parler', null, 'data:image/png;'],
    ['manger', 'je veux manger', 'verbe', 'lien', 'Manger', null],
    ['jeux', '', 'nom', 'lien', 'Jeux', 'data:image/png;'],
    ['encore', '', 'aucune', 'lire-phrase', null, null],
    ['encore', '', 'aucune', 'lire-phrase', null, null],
    ['perdu', '', 'aucune', 'tout-effacer', null, null],
  ]);
  assert.deepEqual(pB.cases.map(resume), [
    ['pomme', '', 'nom', 'parler', null, 'data:image/jpeg'],
    ['accueil', '', 'aucune', 'accueil', null, null],
    ['a', '', 'aucune', 'parler', null, null],
  ]);
  assert.deepEqual(pC.cases.map(resume), [
    ['ballon', '', 'aucune', 'effacer', null, null],
    ['retour', '', 'aucune', 'lien', null, null],
  ]);
  assert.equal(t.accueil, pA.id);
  assert.notEqual(pA.cases[3], pA.cases[4]);
  // The 900 × 300 picture is reduced as a photo; the small PNG is kept as it was in the package.
  const mesures = [await mesurer(page, pB.cases[0].image), await mesurer(page, pA.cases[0].image)];
  assert.deepEqual(
    mesures.map((m) => m.taille),
    [
      [400, 133],
      [20, 10],
    ],
  );
  assert.deepEqual(await rapport(page), RAPPORT_TROIS);
  assert.equal(v.etat, '« paquet.obz » ouvert');
  assert.deepEqual(page.erreurs, []);
});

test('import of a lone .obf: data pictures, numeric ids, a grid above 12 × 12 cut with its dropped buttons listed', async () => {
  const page = await essai();
  const { obf, donnees, places, lignes } = grandeOBF();
  await ouvrirFichier(page, JSON.stringify(obf), 'grande.obf');
  const t = await brouillonApres(page);
  const p = Object.values(t.pages)[0];
  assert.deepEqual([t.nom, Object.keys(t.pages).length, p.nom, p.lignes, p.colonnes], ['Grande', 1, 'Grande', 12, 12]);
  assert.equal(p.cases[0].image, donnees, 'a small PNG given as data is kept as it is');
  assert.deepEqual(p.cases.map((c, i) => c && `${i}:${c.label}`).filter(Boolean), places);
  assert.deepEqual(await rapport(page), lignes);
});

// Every refusal and its message are in obf.test.js; here, one of each kind shows how the page takes them.
test('import failures: a clear alert, the board and the draft untouched', async (t) => {
  const manifeste = {
    nom: 'manifest.json',
    donnees: { format: 'open-board-0.1', root: 'a.obf', paths: { boards: { a: 'a.obf' } } },
  };
  const cas = [
    {
      trace: 'not a zip at all',
      nom: 'x.obz',
      contenu: Buffer.from('bonjour'),
      message: "ce fichier n'est pas une archive .obz (zip) lisible.",
    },
    {
      trace: 'a board that is not JSON',
      nom: 'x.obz',
      contenu: ecrireZip([manifeste, { nom: 'a.obf', donnees: '{"id": ' }]),
      message: /^« a\.obf » n'est pas du JSON valable \(.+\)\.$/,
    },
    {
      trace: 'lone .obf that is not a board',
      nom: 'x.obf',
      contenu: Buffer.from('{"nom": "x"}'),
      message: "ce fichier n'est pas une planche Open Board Format.",
    },
  ];
  const page = await essai();
  const avant = await vue(page);
  const brouillon = await brouillonApres(page);
  for (const c of cas) {
    await t.test(c.trace, async () => {
      page.dialogues.length = 0;
      await ouvrirFichier(page, c.contenu, c.nom);
      assert.equal(page.dialogues.length, 1);
      assert.equal(page.dialogues[0].type, 'alert');
      const m = page.dialogues[0].message.replace("Impossible d'ouvrir ce fichier : ", '');
      if (typeof c.message === 'string') assert.equal(m, c.message);
      else assert.match(m, c.message);
      assert.deepEqual({ ...(await vue(page)), etat: '' }, { ...avant, etat: '' });
      assert.deepEqual(await brouillonApres(page), brouillon);
      assert.equal(await rapport(page), null);
    });
  }
  assert.deepEqual(page.erreurs, []);
});

// An export decodes and packs every picture first: a loaded machine may need more than a save's wait.
const exporter = (page) => telecharger(page, () => page.click('#btnExporterOBF'), 30000);

// Exports the board shown, checks the package against the validator's rules, opens it again and gives
// the drafts before and after, and the package's files.
async function allerRetour(page) {
  const avant = await brouillonApres(page);
  const { nom, octets } = await exporter(page);
  const fichiers = lireZip(octets);
  assert.deepEqual(validerOBZ(fichiers), { erreurs: [], avertissements: [] });
  await page.fill('#nomTableau', 'autre');
  await ouvrirFichier(page, octets, nom);
  assert.equal(await rapport(page), null, 'nothing of our own board is lost');
  return { avant, apres: await brouillonApres(page), nom, fichiers };
}

test('export of the demonstration board: a valid package, and importing it gives the same board back', async () => {
  const page = await env.ouvrir();
  const { avant, apres, nom, fichiers } = await allerRetour(page);
  assert.equal(nom, `${avant.nom}.obz`);
  assert.deepEqual(apres, avant);
  assert.deepEqual(page.erreurs, []);
  assert.equal(
    Object.keys(JSON.parse(fichiers.get('manifest.json')).paths.boards).length,
    Object.keys(avant.pages).length,
  );
});

test('export of a board with photos, every action and settings: the OBF form, and the same board back', async () => {
  const page = await essai();
  const [photo, picto] = await page.evaluate(() =>
    [
      [300, 200, 'image/jpeg'],
      [60, 40, 'image/png'],
    ].map(([l, h, type]) => {
      const c = document.createElement('canvas');
      c.width = l;
      c.height = h;
      const g = c.getContext('2d');
      g.fillStyle = '#3a7';
      g.fillRect(0, 0, l / 2, h);
      return c.toDataURL(type, 0.85);
    }),
  );
  const t = tableauEssai('Léa : « tout »');
  t.reglages = { voix: { debit: 1.3 }, balayage: { actif: true, valider: [] } };
  t.pages.pA.retourAuto = true;
  t.pages.pA.lignes = 3;
  t.pages.pA.cases = [
    cellule('moi', { texte: 'c’est moi', categorie: 'personne', image: photo, ajouterMessage: false }),
    cellule('jouer', { texte: 'jouer', categorie: 'verbe', image: picto, emoji: '⚽' }),
    cellule('aller', { action: 'lien', lien: 'pB', categorie: 'dossier', image: photo }),
    cellule('', { emoji: '🍎', categorie: 'nom' }),
    cellule('retour', { action: 'retour' }),
    cellule('maison', { action: 'accueil', categorie: 'social' }),
    cellule('lire', { action: 'lire-phrase', categorie: 'question' }),
    cellule('effacer', { action: 'effacer', categorie: 'negation' }),
    cellule('tout', { action: 'tout-effacer', categorie: 'adjectif' }),
  ];
  t.pages.pB.cases[1] = cellule('nulle part', { action: 'lien', lien: null });
  // Left as they were: a page named by a cell that no longer links, a link to a page that is gone, and no
  // retourAuto at all on a page.
  t.pages.pB.colonnes = 3;
  t.pages.pB.cases[0] = cellule('pomme', { lien: 'pA' });
  t.pages.pB.cases[2] = cellule('ailleurs', { action: 'lien', lien: 'pZ' });
  delete t.pages.pB.retourAuto;
  await ouvrirFichier(page, JSON.stringify(t), 'lea.caa');
  const { avant, apres, nom, fichiers } = await allerRetour(page);
  assert.deepEqual(apres, avant);
  assert.equal(nom, 'Léa _ « tout ».obz');

  const manifeste = JSON.parse(fichiers.get('manifest.json'));
  assert.deepEqual(
    [manifeste.root, manifeste.paths.boards, manifeste.ext_zelvane_nom],
    ['boards/1.obf', { pA: 'boards/1.obf', pB: 'boards/2.obf' }, 'Léa : « tout »'],
  );
  assert.equal(manifeste.ext_zelvane_reglages.voix.debit, 1.3);
  const accueil = JSON.parse(fichiers.get('boards/1.obf'));
  assert.deepEqual(accueil.grid, {
    rows: 3,
    columns: 3,
    order: [
      ['1', '2', '3'],
      ['4', '5', '6'],
      ['7', '8', '9'],
    ],
  });
  assert.equal(accueil.ext_zelvane_retour_auto, true);
  const b = Object.fromEntries(accueil.buttons.map((x) => [x.id, x]));
  assert.deepEqual(b[1], {
    id: '1',
    label: 'moi',
    background_color: 'rgb(255, 243, 163)',
    border_color: 'rgb(212, 169, 0)',
    ext_zelvane_categorie: 'personne',
    vocalization: 'c’est moi',
    ext_zelvane_ajouter_message: false,
    image_id: 'i1',
  });
  assert.deepEqual([b[2].vocalization, b[2].ext_zelvane_texte, b[2].ext_zelvane_emoji], [undefined, 'jouer', '⚽']);
  assert.deepEqual(b[3].load_board, { id: 'pB', path: 'boards/2.obf', name: 'Suite' });
  assert.deepEqual(
    ['4', '5', '6', '7', '8', '9'].map((i) => b[i].action),
    [undefined, ':ext_zelvane_retour', ':home', ':speak', ':backspace', ':clear'],
  );
  assert.deepEqual(b[4].label, '');
  assert.deepEqual(accueil.images, [
    { id: 'i1', width: 300, height: 200, content_type: 'image/jpeg', path: 'images/1.jpg' },
    { id: 'i2', width: 60, height: 40, content_type: 'image/png', path: 'images/2.png' },
    { id: 'i3', width: 300, height: 200, content_type: 'image/jpeg', path: 'images/1.jpg' },
  ]);
  assert.deepEqual(
    [...fichiers.keys()].filter((f) => f.startsWith('images/')),
    ['images/1.jpg', 'images/2.png'],
  );
  assert.equal(`data:image/jpeg;base64,${fichiers.get('images/1.jpg').toString('base64')}`, photo);
  const suite = JSON.parse(fichiers.get('boards/2.obf'));
  assert.deepEqual(suite.buttons[1], {
    id: '2',
    label: 'nulle part',
    background_color: 'rgb(255, 255, 255)',
    border_color: 'rgb(154, 160, 166)',
    ext_zelvane_categorie: 'aucune',
    ext_zelvane_action: 'lien',
  });
  assert.deepEqual(
    [suite.buttons[0], suite.buttons[2]].map((x) => [x.action, x.load_board, x.ext_zelvane_action, x.ext_zelvane_lien]),
    [
      [undefined, undefined, undefined, 'pA'],
      [undefined, undefined, 'lien', 'pZ'],
    ],
  );
  assert.equal('ext_zelvane_retour_auto' in suite, false);
  assert.deepEqual(page.erreurs, []);
});

test('licences: an ARASAAC pictogram and its copies exported with the credit, a photo without, an import keeps them', async () => {
  const page = await essai();
  await simulerArasaac(page, {
    recherche: () => json(resultats([2349])),
    image: () => ({ status: 200, contentType: 'image/png', body: png(40, 30) }),
  });
  await cases(page).nth(1).click();
  await page.fill('#pRech', 'chat');
  await page.click('#pChercher');
  await page.locator('#pResultats button').first().click();
  await attendreEtat(page, 'Pictogramme ajouté');
  await page.click('#pCopier');
  await cases(page).nth(4).click();
  await page.click('#pColler');
  await cases(page).nth(0).click();
  await page.locator('#pPhoto').setInputFiles({ name: 'photo.png', mimeType: 'image/png', buffer: png(50, 50) });
  await attendreImages(page, 3);

  // Button labels and the licence of their picture ('-' for a button without one).
  const licences = (octets) => {
    const fichiers = lireZip(octets);
    assert.deepEqual(validerOBZ(fichiers), { erreurs: [], avertissements: [] });
    const accueil = JSON.parse(fichiers.get('boards/1.obf'));
    return accueil.buttons.map((b) => [
      b.label,
      b.image_id ? accueil.images.find((i) => i.id === b.image_id).license : '-',
    ]);
  };
  const arasaac = {
    type: 'CC BY-NC-SA',
    copyright_notice_url: 'https://creativecommons.org/licenses/by-nc-sa/4.0/',
    source_url: 'https://static.arasaac.org/pictograms/2349/2349_300.png',
    author_name: 'Sergio Palao',
    author_url: 'https://arasaac.org',
  };
  const attendu = [
    ['un', undefined],
    ['picto 2349', arasaac],
    ['trois', '-'],
    ['aller', '-'],
    ['picto 2349', arasaac],
    ['six', '-'],
  ];
  const { octets } = await exporter(page);
  assert.deepEqual(licences(octets), attendu);

  // Another session knows nothing of the choice: the licences come from the package itself.
  const autre = await env.ouvrir();
  await ouvrirFichier(autre, octets, 'essai.obz');
  assert.deepEqual(licences((await exporter(autre)).octets), attendu);
  assert.deepEqual([...page.erreurs, ...autre.erreurs], []);
});
