'use strict';
// The editor's board exchange (web/editor/obf.js) in Node: .obf and .obz files to boards with their report,
// boards to packages that the validator's rules accept and that come back as they were, and the files it refuses,
// each with its French message. The page's part (decoding and reducing pictures, the network) is played by the
// test; a board is normalised by the board model, as the editor does before adopting it.
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { chargerScripts, API_WEB, json } = require('./aide/module');
const { cellule } = require('./aide/tableaux');
const {
  ecrireZip,
  lireZip,
  validerOBZ,
  png,
  bouton,
  planche,
  paquetTrois,
  RAPPORT_TROIS,
  grandeOBF,
} = require('./aide/obz');

const contexte = chargerScripts(['player/player.js', 'editor/zip.js', 'editor/obf.js'], API_WEB);
const { OBF, CAA } = contexte;

const dataURL = (type, octets) => `data:${type};base64,${Buffer.from(octets).toString('base64')}`;

// What the page does, played by the test: a reduced picture is a JPEG data URL that names what it was made from
// (type and size of the bytes), remote pictures come from `distantes` (address → { octets, type }), and
// `dimensions` decodes nothing. Every call is recorded in `appels`.
function outilsEssai({ distantes = {}, dimensions = {} } = {}) {
  const appels = { reduites: [], distantes: [], dimensions: [], progres: [] };
  const outils = {
    caseVide: () => cellule(''),
    maxCote: 12,
    taillePhoto: 400,
    reduire: async (octets, type) => {
      appels.reduites.push([type, octets.length]);
      return dataURL('image/jpeg', `${type} ${octets.length}`);
    },
    imageDistante: async (url) => {
      appels.distantes.push(url);
      if (!Object.hasOwn(distantes, url)) throw new Error('HTTP 404');
      return distantes[url];
    },
    dimensions: async (u) => {
      appels.dimensions.push(u.slice(0, 20));
      if (!Object.hasOwn(dimensions, u)) throw new Error('image illisible');
      return dimensions[u];
    },
    progres: (texte) => appels.progres.push(texte),
  };
  return { outils, appels };
}

// A file as the editor hands it over: its name, its text and its bytes.
const fichier = (nom, contenu) => {
  const octets = Buffer.isBuffer(contenu) ? contenu : Buffer.from(contenu);
  return { nom, texte: async () => octets.toString('utf8'), octets: async () => new Uint8Array(octets) };
};

// The board the editor would adopt, its report lines and its licences, as plain values.
async function importer(nom, contenu, options) {
  const { outils, appels } = outilsEssai(options);
  const r = await OBF.importer(fichier(nom, contenu), outils);
  const tableau = json(CAA.normaliser({ format: 'zelvane-caa', version: 1, ...r.tableau }));
  return { tableau, lignes: json(r.lignes), licences: json([...r.licences]), appels };
}

test('an .obz of three linked boards: pages, grid, links, colours, actions, pictures, the report and progress', async () => {
  const { tableau: t, lignes, licences, appels } = await importer('paquet.obz', paquetTrois());
  const [pA, pB, pC] = Object.values(t.pages);
  assert.deepEqual(
    [t.nom, t.accueil, Object.values(t.pages).map((p) => [p.nom, p.lignes, p.colonnes])],
    [
      'Maison',
      pA.id,
      [
        ['Maison', 2, 3],
        ['Manger', 1, 3],
        ['Jeux', 1, 2],
      ],
    ],
  );
  const resume = (c) => c && [c.label, c.texte, c.categorie, c.action, c.lien && t.pages[c.lien].nom, c.image];
  const pomme = dataURL('image/jpeg', `image/png ${png(900, 300).length}`);
  assert.deepEqual(pA.cases.map(resume), [
    ['moi', '', 'personne', 'parler', null, dataURL('image/png', png(20, 10))],
    ['manger', 'je veux manger', 'verbe', 'lien', 'Manger', null],
    ['jeux', '', 'nom', 'lien', 'Jeux', dataURL('image/png', png(8, 8, [0, 0, 255]))],
    ['encore', '', 'aucune', 'lire-phrase', null, null],
    ['encore', '', 'aucune', 'lire-phrase', null, null],
    ['perdu', '', 'aucune', 'tout-effacer', null, null],
  ]);
  assert.deepEqual(pB.cases.map(resume), [
    ['pomme', '', 'nom', 'parler', null, pomme],
    ['accueil', '', 'aucune', 'accueil', null, null],
    ['a', '', 'aucune', 'parler', null, null],
  ]);
  assert.deepEqual(pC.cases.map(resume), [
    ['ballon', '', 'aucune', 'effacer', null, null],
    ['retour', '', 'aucune', 'lien', null, null],
  ]);
  // Only the picture above a photo's size is reduced; the small PNGs are kept as the package holds them.
  assert.deepEqual(appels.reduites, [['image/png', png(900, 300).length]]);
  assert.deepEqual(lignes, RAPPORT_TROIS);
  assert.deepEqual(licences, []);
  assert.deepEqual(appels.progres, ['Import OBF… page 1 / 3', 'Import OBF… page 2 / 3', 'Import OBF… page 3 / 3']);
  assert.deepEqual(appels.distantes, []);
});

test('a lone .obf: data pictures, remote ones asked of the page, a symbol set, a grid above 12 × 12 cut', async () => {
  const picto = 'https://static.arasaac.org/pictograms/2349/2349_300.png';
  const { obf, donnees, places, lignes: attendues } = grandeOBF(picto);
  const distantes = { [picto]: { octets: new Uint8Array(png(40, 30)), type: 'image/png' } };
  const { tableau: t, lignes, licences, appels } = await importer('grande.obf', JSON.stringify(obf), { distantes });
  const p = Object.values(t.pages)[0];
  assert.deepEqual([t.nom, Object.keys(t.pages).length, p.nom, p.lignes, p.colonnes], ['Grande', 1, 'Grande', 12, 12]);
  assert.equal(p.cases[0].image, donnees, 'a small PNG given as data is kept as it is');
  assert.deepEqual(p.cases.map((c, i) => c && `${i}:${c.label}`).filter(Boolean), places);
  assert.deepEqual(lignes, attendues);
  // Both addresses go to the page, which fetches only the pictogram service's; its picture keeps its licence,
  // text members only.
  assert.deepEqual(appels.distantes, ['http://127.0.0.1:9/x.png', picto]);
  assert.equal(p.cases[4].image, dataURL('image/png', png(40, 30)));
  assert.deepEqual(licences, [[p.cases[4].image, { type: 'CC BY-NC-SA', author_name: 'Sergio Palao' }]]);
});

test('files refused with a French message', async (t) => {
  const tableau = (nom, autres = {}) => ({
    nom,
    donnees: planche('a', 'A', 1, 1, [['1']], [bouton('1', 'x')]),
    ...autres,
  });
  const manifeste = {
    nom: 'manifest.json',
    donnees: { format: 'open-board-0.1', root: 'a.obf', paths: { boards: { a: 'a.obf' } } },
  };
  const bon = ecrireZip([manifeste, tableau('a.obf')]);
  const cas = [
    {
      trace: 'not a zip at all',
      nom: 'x.obz',
      contenu: Buffer.from('bonjour'),
      message: "ce fichier n'est pas une archive .obz (zip) lisible.",
    },
    {
      trace: 'truncated zip',
      nom: 'x.obz',
      contenu: bon.subarray(0, bon.length - 30),
      message: "ce fichier n'est pas une archive .obz (zip) lisible.",
    },
    {
      trace: 'central directory pointing outside',
      nom: 'x.obz',
      contenu: Buffer.concat([bon.subarray(0, 10), bon.subarray(bon.length - 22)]),
      message: 'archive .obz endommagée (répertoire hors du fichier).',
    },
    {
      trace: 'wrong CRC',
      nom: 'x.obz',
      contenu: ecrireZip([manifeste, tableau('a.obf', { crc: 1 })]),
      message: 'archive .obz endommagée (« a.obf » altéré).',
    },
    {
      trace: 'damaged deflate data',
      nom: 'x.obz',
      contenu: ecrireZip([manifeste, tableau('a.obf', { donnees: 'x'.repeat(50), stocker: true, crc: 0 })]).fill(
        0xff,
        60,
        75,
      ),
      message: /^archive \.obz endommagée/,
    },
    {
      trace: 'real size above the declared one (bomb)',
      nom: 'x.obz',
      contenu: ecrireZip([manifeste, tableau('a.obf', { donnees: Buffer.alloc(5e6), annonce: 1000 })]),
      message: "archive .obz endommagée (« a.obf » plus gros qu'annoncé).",
    },
    {
      trace: 'declared sizes above the cap',
      nom: 'x.obz',
      contenu: ecrireZip([manifeste, tableau('a.obf'), { nom: 'b.png', donnees: 'x', annonce: 0xfffffff0 }]),
      message: 'archive .obz refusée : plus de 300 Mo une fois décompressée.',
    },
    {
      trace: 'too many entries',
      nom: 'x.obz',
      contenu: ecrireZip(Array.from({ length: 20001 }, (_, i) => ({ nom: `${i}`, donnees: '', stocker: true }))),
      message: 'archive .obz refusée : plus de 20000 fichiers.',
    },
    {
      trace: 'a path climbing out',
      nom: 'x.obz',
      contenu: ecrireZip([manifeste, tableau('a.obf'), tableau('images/../../a.obf')]),
      message: 'archive .obz refusée : chemin interdit « images/../../a.obf ».',
    },
    {
      trace: 'an absolute path',
      nom: 'x.obz',
      contenu: ecrireZip([manifeste, tableau('/etc/a.obf')]),
      message: 'archive .obz refusée : chemin interdit « /etc/a.obf ».',
    },
    {
      trace: 'no manifest',
      nom: 'x.obz',
      contenu: ecrireZip([tableau('a.obf')]),
      message: 'archive .obz sans manifest.json.',
    },
    {
      trace: 'a manifest that is no object',
      nom: 'x.obz',
      contenu: ecrireZip([{ nom: 'manifest.json', donnees: 'null' }, tableau('a.obf')]),
      message: 'manifest.json illisible.',
    },
    {
      trace: 'no board',
      nom: 'x.obz',
      contenu: ecrireZip([manifeste]),
      message: 'aucune planche (.obf) dans cette archive .obz.',
    },
    {
      trace: 'a board that is not JSON',
      nom: 'x.obz',
      contenu: ecrireZip([manifeste, tableau('a.obf', { donnees: '{"id": ' })]),
      message: /^« a\.obf » n'est pas du JSON valable \(.+\)\.$/,
    },
    {
      trace: 'JSON that is not a board in a package',
      nom: 'x.obz',
      contenu: ecrireZip([manifeste, tableau('a.obf', { donnees: [1] })]),
      message: "« a.obf » n'est pas une planche Open Board Format.",
    },
    {
      trace: 'lone .obf that is not a board',
      nom: 'x.obf',
      contenu: Buffer.from('{"nom": "x"}'),
      message: "ce fichier n'est pas une planche Open Board Format.",
    },
    {
      trace: 'lone .obf that is not JSON',
      nom: 'x.obf',
      contenu: Buffer.from('<html>'),
      message: /^« x\.obf » n'est pas du JSON valable/,
    },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const { outils, appels } = outilsEssai();
      await assert.rejects(OBF.importer(fichier(c.nom, c.contenu), outils), (e) => {
        if (typeof c.message === 'string') assert.equal(e.message, c.message);
        else assert.match(e.message, c.message);
        return true;
      });
      assert.deepEqual(appels.reduites, []);
    });
  }
  await t.test("the engine's own limits (call stack, length of a text) said in French", async () => {
    const { outils } = outilsEssai();
    // The page's own RangeError, as its engine would raise it.
    outils.progres = vm.runInContext("() => { throw new RangeError('Maximum call stack size exceeded'); }", contexte);
    await assert.rejects(OBF.importer(fichier('x.obz', paquetTrois()), outils), {
      message: 'planche trop grande ou trop imbriquée pour être importée.',
    });
  });
});

// A JPEG header as a camera writes it (start of image, then a start of frame giving 200 × 300), and no picture
// after it: the exchange reads sizes from headers and never decodes the picture itself.
const JPEG = Buffer.from([0xff, 0xd8, 0xff, 0xc0, 0, 17, 8, 0, 200, 1, 44, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);

test('export: the OBF form of every kind of cell, pictures stored once, licences, and the same board back', async () => {
  const photo = dataURL('image/jpeg', JPEG);
  const picto = dataURL('image/png', png(60, 40));
  const gif = dataURL('image/gif', 'GIF89a');
  const abimee = dataURL('image/webp', 'pas une image');
  const credit = { type: 'CC BY-NC-SA', author_name: 'Sergio Palao', source_url: 'https://arasaac.org' };
  const t = json(
    CAA.normaliser({
      format: 'zelvane-caa',
      version: 1,
      nom: 'Léa : « tout »',
      accueil: 'pA',
      reglages: { voix: { debit: 1.3 } },
      pages: {
        pA: {
          id: 'pA',
          nom: 'Accueil',
          lignes: 3,
          colonnes: 4,
          retourAuto: true,
          cases: [
            cellule('moi', { texte: 'c’est moi', categorie: 'personne', image: photo, ajouterMessage: false }),
            cellule('jouer', { texte: 'jouer', categorie: 'verbe', image: picto, emoji: '⚽' }),
            cellule('aller', { action: 'lien', lien: 'pB', categorie: 'dossier', image: photo }),
            cellule('', { emoji: '🍎', categorie: 'nom', image: gif }),
            cellule('retour', { action: 'retour' }),
            cellule('maison', { action: 'accueil', categorie: 'social' }),
            cellule('lire', { action: 'lire-phrase', categorie: 'question' }),
            cellule('effacer', { action: 'effacer', categorie: 'negation', image: abimee }),
            cellule('tout', { action: 'tout-effacer', categorie: 'adjectif' }),
            null,
            cellule('nulle part', { action: 'lien', lien: null }),
            cellule('ailleurs', { action: 'lien', lien: 'pZ' }),
          ],
        },
        pB: { id: 'pB', nom: 'Suite', lignes: 1, colonnes: 1, cases: [cellule('pomme', { lien: 'pA' })] },
      },
    }),
  );
  const { outils, appels } = outilsEssai({ dimensions: { [gif]: { l: 16, h: 16 } } });
  const { zip, perdues } = await OBF.exporter(t, new Map([[picto, credit]]), outils);
  const fichiers = lireZip(Buffer.from(await zip.arrayBuffer()));
  assert.deepEqual(validerOBZ(fichiers), { erreurs: [], avertissements: [] });
  // The one picture neither PNG nor JPEG is measured by the page; the one it cannot decode is left out, counted.
  assert.equal(perdues, 1);
  assert.deepEqual(appels.dimensions, [gif.slice(0, 20), abimee.slice(0, 20)]);
  assert.deepEqual(appels.progres, ['Export OBF… page 1 / 2', 'Export OBF… page 2 / 2']);
  assert.deepEqual(
    [...fichiers.keys()],
    ['manifest.json', 'images/1.jpg', 'images/2.png', 'images/3.gif', 'boards/1.obf', 'boards/2.obf'],
  );
  assert.deepEqual(JSON.parse(fichiers.get('manifest.json')), {
    format: 'open-board-0.1',
    root: 'boards/1.obf',
    paths: {
      boards: { pA: 'boards/1.obf', pB: 'boards/2.obf' },
      images: { i1: 'images/1.jpg', i2: 'images/2.png', i3: 'images/1.jpg', i4: 'images/3.gif' },
    },
    ext_zelvane_nom: 'Léa : « tout »',
    ext_zelvane_reglages: t.reglages,
  });
  const accueil = JSON.parse(fichiers.get('boards/1.obf'));
  assert.deepEqual(accueil.images, [
    { id: 'i1', width: 300, height: 200, content_type: 'image/jpeg', path: 'images/1.jpg' },
    { id: 'i2', width: 60, height: 40, content_type: 'image/png', path: 'images/2.png', license: credit },
    { id: 'i3', width: 300, height: 200, content_type: 'image/jpeg', path: 'images/1.jpg' },
    { id: 'i4', width: 16, height: 16, content_type: 'image/gif', path: 'images/3.gif' },
  ]);
  assert.deepEqual(
    accueil.buttons.map((b) => [b.id, b.action, b.load_board, b.ext_zelvane_action, b.ext_zelvane_lien, b.image_id]),
    [
      ['1', undefined, undefined, undefined, undefined, 'i1'],
      ['2', undefined, undefined, undefined, undefined, 'i2'],
      ['3', undefined, { id: 'pB', path: 'boards/2.obf', name: 'Suite' }, undefined, undefined, 'i3'],
      ['4', undefined, undefined, undefined, undefined, 'i4'],
      ['5', ':ext_zelvane_retour', undefined, undefined, undefined, undefined],
      ['6', ':home', undefined, undefined, undefined, undefined],
      ['7', ':speak', undefined, undefined, undefined, undefined],
      ['8', ':backspace', undefined, undefined, undefined, undefined],
      ['9', ':clear', undefined, undefined, undefined, undefined],
      ['11', undefined, undefined, 'lien', undefined, undefined],
      ['12', undefined, undefined, 'lien', 'pZ', undefined],
    ],
  );
  assert.equal(Buffer.compare(fichiers.get('images/1.jpg'), JPEG), 0);

  // Back: the same board, but for the picture that could not be exported and the GIF, reduced as a photo as any
  // picture neither PNG nor JPEG; the credit comes from the package.
  const retour = await importer('lea.obz', Buffer.from(await zip.arrayBuffer()));
  const attendu = json(t);
  attendu.pages.pA.cases[7].image = null;
  attendu.pages.pA.cases[3].image = dataURL('image/jpeg', 'image/gif 6');
  assert.deepEqual(retour.tableau, attendu);
  assert.deepEqual(retour.lignes, []);
  assert.deepEqual(retour.licences, [[picto, credit]]);
});
