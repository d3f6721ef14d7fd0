'use strict';
// Open Board Format helpers for the page tests: a small zip writer and reader built on node's zlib
// (fixtures are written from the format's rules, and can be damaged on purpose), and a checker of the
// reference validator's rules.
const zlib = require('node:zlib');

// `entrees`: [{ nom, donnees (Buffer, text or object written as JSON), stocker, annonce, crc, recouvre }].
// `annonce` replaces the declared unpacked size and `crc` the checksum, to build lying archives;
// `recouvre` names an earlier entry whose stored data this one points at instead of having its own.
function ecrireZip(entrees) {
  const locaux = [];
  const centraux = [];
  const ecrites = new Map();
  let position = 0;
  for (const e of entrees) {
    if (e.recouvre) {
      const nom = Buffer.from(e.nom);
      const central = Buffer.from(ecrites.get(e.recouvre));
      central.writeUInt16LE(nom.length, 28);
      centraux.push(central, nom);
      continue;
    }
    const brut = Buffer.isBuffer(e.donnees)
      ? e.donnees
      : Buffer.from(typeof e.donnees === 'string' ? e.donnees : JSON.stringify(e.donnees));
    const donnees = e.stocker ? brut : zlib.deflateRawSync(brut);
    const nom = Buffer.from(e.nom);
    const commun = Buffer.alloc(26);
    commun.writeUInt16LE(20, 0);
    commun.writeUInt16LE(0x0800, 2);
    commun.writeUInt16LE(e.stocker ? 0 : 8, 4);
    commun.writeUInt32LE(e.crc ?? zlib.crc32(brut), 10);
    commun.writeUInt32LE(donnees.length, 14);
    commun.writeUInt32LE(e.annonce ?? brut.length, 18);
    commun.writeUInt16LE(nom.length, 22);
    const local = Buffer.concat([Buffer.from([0x50, 0x4b, 3, 4]), commun, nom, donnees]);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    commun.copy(central, 6);
    central.writeUInt32LE(position, 42);
    centraux.push(central, nom);
    ecrites.set(e.nom, central);
    locaux.push(local);
    position += local.length;
  }
  const repertoire = Buffer.concat(centraux);
  const fin = Buffer.alloc(22);
  fin.writeUInt32LE(0x06054b50, 0);
  fin.writeUInt16LE(centraux.length / 2, 8);
  fin.writeUInt16LE(centraux.length / 2, 10);
  fin.writeUInt32LE(repertoire.length, 12);
  fin.writeUInt32LE(position, 16);
  return Buffer.concat([...locaux, repertoire, fin]);
}

// Map of entry names to their bytes, checked against their CRC-32 and sizes.
function lireZip(octets) {
  const fin = octets.lastIndexOf(Buffer.from([0x50, 0x4b, 5, 6]));
  const n = octets.readUInt16LE(fin + 10);
  let p = octets.readUInt32LE(fin + 16);
  const fichiers = new Map();
  for (let i = 0; i < n; i++) {
    const methode = octets.readUInt16LE(p + 10);
    const crc = octets.readUInt32LE(p + 16);
    const tailleC = octets.readUInt32LE(p + 20);
    const ln = octets.readUInt16LE(p + 28);
    const local = octets.readUInt32LE(p + 42);
    const nom = octets.subarray(p + 46, p + 46 + ln).toString('utf8');
    p += 46 + ln + octets.readUInt16LE(p + 30) + octets.readUInt16LE(p + 32);
    const debut = local + 30 + octets.readUInt16LE(local + 26) + octets.readUInt16LE(local + 28);
    const brut = octets.subarray(debut, debut + tailleC);
    const donnees = methode === 8 ? zlib.inflateRawSync(brut) : Buffer.from(brut);
    if (zlib.crc32(donnees) !== crc) throw new Error(`CRC de ${nom}`);
    fichiers.set(nom, donnees);
  }
  return fichiers;
}

const COULEUR = /^\s*rgba?\(\s*\d+\s*,\s*\d+\s*,\s*\d+\s*(,\s*(0|1|0?\.\d+))?\)\s*$/;
const CLES_PLANCHE = new Set([
  'format',
  'id',
  'locale',
  'buttons',
  'grid',
  'images',
  'sounds',
  'name',
  'description_html',
  'url',
  'data_url',
  'license',
  'default_layout',
  'background',
]);

// The reference validator's errors (and its warnings about unknown keys) for an .obz given as a map of
// names to bytes. Its known slip about a string `action` is not reproduced.
function validerOBZ(fichiers) {
  const erreurs = [];
  const avertissements = [];
  const json = (nom) => {
    try {
      return JSON.parse(fichiers.get(nom).toString('utf8'));
    } catch {
      erreurs.push(`${nom}: JSON illisible`);
      return null;
    }
  };
  if (!fichiers.has('manifest.json')) return { erreurs: ['manifest.json absent'], avertissements };
  const m = json('manifest.json') || {};
  if (!m.format) erreurs.push('manifest: format');
  if (!m.root || !fichiers.has(m.root)) erreurs.push('manifest: root');
  if (!m.paths || typeof m.paths !== 'object') erreurs.push('manifest: paths');
  const chemins = m.paths || {};
  if (!chemins.boards || typeof chemins.boards !== 'object') erreurs.push('manifest: paths.boards');
  for (const k of ['images', 'sounds'])
    if (k in chemins && typeof chemins[k] !== 'object') erreurs.push(`manifest: paths.${k}`);
  for (const k of Object.keys(m))
    if (!['format', 'root', 'paths'].includes(k) && !k.startsWith('ext_')) avertissements.push(`manifest: ${k}`);
  const idsImages = new Set();
  for (const [id, chemin] of Object.entries(chemins.boards || {})) {
    if (!fichiers.has(chemin)) {
      erreurs.push(`${chemin}: absent`);
      continue;
    }
    const b = json(chemin);
    if (!b) continue;
    const ici = (x) => erreurs.push(`${chemin}: ${x}`);
    if (b.id !== id) ici('id différent de sa clé');
    const version = Number(
      String(b.format || '')
        .split('-')
        .pop(),
    );
    if (!b.format || !(version <= 0.1)) ici('format');
    for (const k of ['id', 'locale']) if (!b[k]) ici(k);
    for (const k of ['buttons', 'images', 'sounds']) if (!Array.isArray(b[k])) ici(`${k} pas un tableau`);
    for (const k of Object.keys(b))
      if (!CLES_PLANCHE.has(k) && !k.startsWith('ext_')) avertissements.push(`${chemin}: ${k}`);
    const boutons = new Set();
    for (const bt of b.buttons || []) {
      if (bt.id === undefined || bt.id === null) ici('bouton sans id');
      if (boutons.has(String(bt.id))) ici(`bouton ${bt.id} en double`);
      boutons.add(String(bt.id));
      if (bt.label === undefined || bt.label === null) ici(`bouton ${bt.id}: label`);
      for (const k of ['background_color', 'border_color'])
        if (k in bt && !COULEUR.test(bt[k])) ici(`bouton ${bt.id}: ${k}`);
      if ('hidden' in bt && typeof bt.hidden !== 'boolean') ici(`bouton ${bt.id}: hidden`);
      if ('action' in bt && !/^[:+]/.test(bt.action)) ici(`bouton ${bt.id}: action`);
      if (bt.load_board && bt.load_board.path) {
        if (!fichiers.has(bt.load_board.path)) ici(`bouton ${bt.id}: load_board.path`);
        else if (!(json(bt.load_board.path) || {}).id) ici(`bouton ${bt.id}: planche liée sans id`);
      }
      if (bt.image_id !== undefined && !(b.images || []).some((i) => i.id === bt.image_id))
        ici(`bouton ${bt.id}: image_id`);
    }
    const g = b.grid || {};
    if (!(Number.isInteger(g.rows) && g.rows > 0 && Number.isInteger(g.columns) && g.columns > 0))
      ici('grid: rows/columns');
    if (
      !Array.isArray(g.order)
      || g.order.length !== g.rows
      || g.order.some((r) => !Array.isArray(r) || r.length !== g.columns)
    )
      ici('grid: order');
    for (const r of g.order || [])
      for (const x of r || []) if (x !== null && !boutons.has(String(x))) ici(`grid: ${x} sans bouton`);
    for (const i of b.images || []) {
      if (!i.id) ici('image sans id');
      if (idsImages.has(i.id)) ici(`image ${i.id} en double dans le paquet`);
      idsImages.add(i.id);
      if (!Number.isInteger(i.width) || !Number.isInteger(i.height)) ici(`image ${i.id}: width/height`);
      if (!/^image\//.test(i.content_type || '')) ici(`image ${i.id}: content_type`);
      if (!(i.data || i.path || i.url || i.symbol)) ici(`image ${i.id}: aucune source`);
      if (i.data && !/^data:image\/[^;]+;base64,/.test(i.data)) ici(`image ${i.id}: data`);
      if (i.path && !fichiers.has(i.path)) ici(`image ${i.id}: ${i.path} absent`);
    }
  }
  return { erreurs, avertissements };
}

// A plain RGB PNG of one colour, for picture fixtures.
function png(largeur, hauteur, [r, g, b] = [200, 40, 40]) {
  const bloc = (type, donnees) => {
    const tl = Buffer.concat([Buffer.from(type), donnees]);
    const taille = Buffer.alloc(4);
    taille.writeUInt32BE(donnees.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(tl));
    return Buffer.concat([taille, tl, crc]);
  };
  const entete = Buffer.alloc(13);
  entete.writeUInt32BE(largeur, 0);
  entete.writeUInt32BE(hauteur, 4);
  entete.set([8, 2, 0, 0, 0], 8);
  const ligne = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: largeur }, () => [r, g, b]).flat())]);
  const image = zlib.deflateSync(Buffer.concat(Array.from({ length: hauteur }, () => ligne)));
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    bloc('IHDR', entete),
    bloc('IDAT', image),
    bloc('IEND', Buffer.alloc(0)),
  ]);
}

// An OBF button and board with the members every test gives, and what the import dialog reports.
const bouton = (id, label, autres = {}) => ({ id, label, ...autres });
const planche = (id, name, rows, columns, order, buttons, autres = {}) => ({
  format: 'open-board-0.1',
  id,
  locale: 'fr',
  name,
  buttons,
  grid: { rows, columns, order },
  images: [],
  sounds: [],
  ...autres,
});

// Three linked boards: numeric ids, pictures by path (one listed only in the manifest), hex and rgba
// colours, a repeated id, a hidden button, a button missing from the grid, standard and unknown actions.
function paquetTrois() {
  const accueil = planche(
    1,
    'Maison',
    2,
    3,
    [
      [1, 2, 3],
      [4, 4, null],
    ],
    [
      bouton(1, 'moi', { background_color: '#fff3a3', image_id: 10 }),
      bouton(2, 'manger', {
        vocalization: 'je veux manger',
        background_color: 'rgb(200, 240, 192)',
        load_board: { path: 'boards/manger.obf' },
      }),
      bouton(3, 'jeux', { background_color: 'rgba(255, 216, 168, 1)', load_board: { id: '3' }, image_id: 11 }),
      bouton(4, 'encore', { action: ':speak' }),
      bouton(5, 'secret', { hidden: true }),
      bouton(6, 'perdu', { action: ':clear' }),
    ],
    {
      images: [
        { id: 10, width: 20, height: 10, content_type: 'image/png', path: 'images/moi.png' },
        { id: 11, width: 8, height: 8, content_type: 'image/png' },
      ],
    },
  );
  const manger = planche(
    2,
    'Manger',
    1,
    3,
    [[1, 2, 3]],
    [
      bouton(1, 'pomme', { background_color: 'rgb(250, 210, 160)', image_id: 20 }),
      bouton(2, 'accueil', { action: ':home' }),
      bouton(3, 'a', { action: '+a' }),
    ],
    { images: [{ id: 20, width: 900, height: 300, content_type: 'image/png', path: 'images/pomme.png' }] },
  );
  const jeux = planche(
    '3',
    'Jeux',
    1,
    2,
    [['x', 'y']],
    [
      bouton('x', 'ballon', { actions: [':backspace', ':ext_autre_truc'], sound_id: 's1' }),
      bouton('y', 'retour', { load_board: { path: 'boards/absente.obf' } }),
    ],
  );
  return ecrireZip([
    {
      nom: 'manifest.json',
      donnees: {
        format: 'open-board-0.1',
        root: 'boards/maison.obf',
        paths: {
          boards: { 1: 'boards/maison.obf', 2: 'boards/manger.obf', 3: 'boards/jeux.obf' },
          images: { 11: 'images/jeux.png' },
        },
      },
    },
    { nom: 'boards/maison.obf', donnees: accueil },
    { nom: 'boards/manger.obf', donnees: manger },
    { nom: 'boards/jeux.obf', donnees: jeux },
    { nom: 'images/moi.png', donnees: png(20, 10), stocker: true },
    { nom: 'images/jeux.png', donnees: png(8, 8, [0, 0, 255]) },
    { nom: 'images/pomme.png', donnees: png(900, 300) },
  ]);
}

// The report of paquetTrois's import, line by line.
const RAPPORT_TROIS = [
  'Boutons hors de la grille placés dans une case libre : Maison',
  'Boutons masqués non importés : Maison (1)',
  'Couleurs remplacées par la catégorie la plus proche : Manger',
  'Actions d’épellation non reprises : Manger (a)',
  'Actions inconnues non reprises : :ext_autre_truc (Jeux)',
  'Sons non importés : Jeux',
  'Liens vers des planches absentes (case « ⚠ page à choisir ») : Jeux (retour)',
];

// A lone board of 14 × 13, cut to 12 × 12 on import: a picture given as data, a remote one, a symbol set's, a link
// to an absent board, and with `picto` a picture of the pictogram service with its licence (button "chat").
// Gives the board, the data URL of its picture, the labels expected where they land, and the report's lines.
function grandeOBF(picto) {
  const donnees = `data:image/png;base64,${png(30, 30).toString('base64')}`;
  const ordre = Array.from({ length: 14 }, (_, r) =>
    Array.from({ length: 13 }, (__, k) => (r === k || (r === 0 && k === 12) ? r * 100 + k : null)),
  );
  const boutons = ordre
    .flat()
    .filter((x) => x !== null)
    .map((id) => bouton(id, `b${id}`, { image_id: id === 0 ? 7 : undefined }));
  boutons.push(
    bouton(2000, 'loin', { image_id: 8 }),
    bouton(2001, 'banque', { image_id: 9 }),
    bouton(2002, 'ailleurs', { load_board: { url: 'https://exemple.org/b' } }),
  );
  const images = [
    { id: 7, width: 30, height: 30, content_type: 'image/png', data: donnees },
    { id: 8, width: 30, height: 30, content_type: 'image/png', url: 'http://127.0.0.1:9/x.png' },
    { id: 9, width: 30, height: 30, content_type: 'image/png', symbol: { set: 'autre', filename: 'x.svg' } },
  ];
  if (picto) {
    boutons.push(bouton(2003, 'chat', { image_id: 10 }));
    const licence = { type: 'CC BY-NC-SA', author_name: 'Sergio Palao', ext_autre: 'x', author_url: 3 };
    images.push({ id: 10, width: 40, height: 30, content_type: 'image/png', url: picto, license: licence });
  }
  const obf = planche(5, 'Grande', 14, 13, ordre, boutons, { images });
  // The buttons off the grid fill the first free cells, in their order; the diagonal keeps its places.
  const places = ['0:b0', '1:loin', '2:banque', '3:ailleurs', ...(picto ? ['4:chat'] : [])];
  for (let r = 1; r < 12; r++) places.push(`${r * 13}:b${r * 100 + r}`);
  const lignes = [
    'Page « Grande » : grille de 14 × 13 réduite à 12 × 12, boutons retirés : b12, b1212',
    'Boutons hors de la grille placés dans une case libre : Grande',
    'Images distantes non récupérées : http://127.0.0.1:9/x.png',
    'Pictogrammes d’une banque de symboles non importés : 9',
    'Liens vers des planches absentes (case « ⚠ page à choisir ») : Grande (ailleurs)',
  ];
  return { obf, donnees, places, lignes };
}

// Report lines shown by the import dialog, or null when no report is open.
const rapport = (page) =>
  page.evaluate(() => {
    const d = document.getElementById('dlgImport');
    return d.open ? [...document.getElementById('importListe').children].map((li) => li.textContent) : null;
  });

module.exports = {
  ecrireZip,
  lireZip,
  validerOBZ,
  png,
  bouton,
  planche,
  paquetTrois,
  RAPPORT_TROIS,
  grandeOBF,
  rapport,
};
