'use strict';
// The editor's zip unit (web/editor/zip.js) in Node: round trips through its writer and reader, checked against
// an independent zlib reader and writer, and the archives its reader refuses, with the French message of each.
const test = require('node:test');
const assert = require('node:assert/strict');
const { chargerScripts, API_WEB } = require('./aide/module');
const { ecrireZip: zipEssai, lireZip: lireZipEssai } = require('./aide/obz');

const { Zip } = chargerScripts(['editor/zip.js'], API_WEB);
const MIO = 1024 * 1024;

// Every entry unpacked, as Buffers; `pause` counts the pauses asked for.
async function toutLire(octets) {
  let pauses = 0;
  const entrees = Zip.lire(new Uint8Array(octets), async () => {
    pauses++;
  });
  const fichiers = new Map();
  for (const [nom, lire] of entrees) fichiers.set(nom, Buffer.from(await lire()));
  return { fichiers, pauses };
}

// A copy of an archive with `changer(copie, debutRepertoire)` applied: damages written on purpose.
function abime(octets, changer) {
  const copie = Buffer.from(octets);
  changer(copie, copie.readUInt32LE(copie.length - 22 + 16));
  return copie;
}

const motif = (n) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 7919 + (i >> 8)) % 256));

test('round trip: the writer packs, the reader and a zlib unzipper give every entry back byte for byte', async () => {
  const fichiers = [
    { nom: 'manifest.json', octets: Buffer.from('{"format":"open-board-0.1","root":"a.obf"}'), compresser: true },
    { nom: 'images/été 1.png', octets: motif(3000), compresser: false },
    { nom: 'vide.obf', octets: Buffer.alloc(0), compresser: true },
    { nom: 'vide.png', octets: Buffer.alloc(0), compresser: false },
    // Past the 4 MiB between two pauses of an inflate.
    { nom: 'grand.obf', octets: Buffer.alloc(5 * MIO, 'planche '), compresser: true },
  ];
  const blob = await Zip.ecrire(fichiers);
  assert.equal(blob.type, 'application/octet-stream');
  const octets = Buffer.from(await blob.arrayBuffer());
  assert.ok(octets.length < MIO, `${octets.length} bytes: the big entry is deflated`);
  const attendu = fichiers.map((f) => [f.nom, f.octets.toString('hex')]);
  const hex = (m) => [...m].map(([nom, d]) => [nom, d.toString('hex')]);
  assert.deepEqual(hex(lireZipEssai(octets)), attendu);
  const { fichiers: lus, pauses } = await toutLire(octets);
  assert.deepEqual(hex(lus), attendu);
  assert.equal(pauses, 1);
  // Pictures are stored as they are: method 0 in their directory entry, 8 (deflate) for the rest.
  const methodes = [];
  for (let p = octets.readUInt32LE(octets.length - 6), n = 0; n < fichiers.length; n++) {
    methodes.push(octets.readUInt16LE(p + 10));
    p += 46 + octets.readUInt16LE(p + 28);
  }
  assert.deepEqual(methodes, [8, 0, 8, 0, 8]);
});

test('the reader takes archives written elsewhere: stored and deflated entries, folders and macOS metadata left out, a repeated name read once', async () => {
  const octets = zipEssai([
    { nom: 'a.obf', donnees: 'premier' },
    { nom: 'images/', donnees: '', stocker: true },
    { nom: 'images/x.png', donnees: motif(500), stocker: true },
    { nom: '__MACOSX/._a.obf', donnees: 'meta' },
    { nom: 'images/._x.png', donnees: 'meta' },
    { nom: 'a.obf', donnees: 'second' },
  ]);
  const { fichiers } = await toutLire(octets);
  assert.deepEqual(
    [...fichiers].map(([nom, d]) => [nom, d.toString('hex')]),
    [
      ['a.obf', Buffer.from('premier').toString('hex')],
      ['images/x.png', motif(500).toString('hex')],
    ],
  );
});

test('archives refused in French, when read or when an entry is unpacked', async (t) => {
  const entree = (nom, autres = {}) => ({ nom, donnees: 'x'.repeat(100), ...autres });
  const bon = zipEssai([entree('a.obf')]);
  const cas = [
    {
      trace: 'not a zip at all',
      octets: Buffer.from('bonjour'),
      lecture: "ce fichier n'est pas une archive .obz (zip) lisible.",
    },
    {
      trace: 'an empty file',
      octets: Buffer.alloc(0),
      lecture: "ce fichier n'est pas une archive .obz (zip) lisible.",
    },
    {
      trace: 'truncated',
      octets: bon.subarray(0, bon.length - 30),
      lecture: "ce fichier n'est pas une archive .obz (zip) lisible.",
    },
    {
      trace: 'central directory pointing outside',
      octets: Buffer.concat([bon.subarray(0, 10), bon.subarray(bon.length - 22)]),
      lecture: 'archive .obz endommagée (répertoire hors du fichier).',
    },
    {
      trace: 'a directory entry without its signature',
      octets: abime(bon, (o, r) => o.writeUInt32LE(0, r)),
      lecture: 'archive .obz endommagée (répertoire illisible).',
    },
    {
      trace: 'more entries announced than the directory holds',
      octets: abime(bon, (o) => o.writeUInt16LE(2, o.length - 12)),
      lecture: 'archive .obz endommagée (répertoire illisible).',
    },
    {
      trace: 'ZIP64 entry count',
      octets: abime(bon, (o) => o.writeUInt16LE(0xffff, o.length - 12)),
      lecture: 'archive .obz au format ZIP64, non prise en charge.',
    },
    {
      trace: 'ZIP64 directory offset',
      octets: abime(bon, (o) => o.writeUInt32LE(0xffffffff, o.length - 6)),
      lecture: 'archive .obz au format ZIP64, non prise en charge.',
    },
    {
      trace: 'too many entries',
      octets: zipEssai(Array.from({ length: 20001 }, (_, i) => ({ nom: `${i}`, donnees: '', stocker: true }))),
      lecture: 'archive .obz refusée : plus de 20000 fichiers.',
    },
    ...['images/../../a.obf', '/etc/a.obf', '\\a.obf', 'C:/a.obf', 'c:a.obf', 'images\\..\\..\\a.obf', 'a\0.obf'].map(
      (nom) => ({
        trace: `forbidden path ${JSON.stringify(nom)}`,
        octets: zipEssai([entree('b.obf'), entree(nom)]),
        lecture: `archive .obz refusée : chemin interdit « ${nom} ».`,
      }),
    ),
    {
      trace: 'an encrypted entry',
      octets: abime(bon, (o, r) => o.writeUInt16LE(1, r + 8)),
      lecture: 'archive .obz chiffrée, non prise en charge.',
    },
    {
      trace: 'one declared size above the cap',
      octets: zipEssai([entree('a.obf'), { nom: 'b.png', donnees: 'x', annonce: 0xfffffff0 }]),
      lecture: 'archive .obz refusée : plus de 300 Mo une fois décompressée.',
    },
    {
      trace: 'declared sizes that together pass the cap',
      octets: zipEssai([entree('a.obf', { annonce: 160 * MIO }), entree('b.obf', { annonce: 160 * MIO })]),
      lecture: 'archive .obz refusée : plus de 300 Mo une fois décompressée.',
    },
    {
      trace: 'a local header without its signature',
      octets: abime(bon, (o) => o.writeUInt32LE(0, 0)),
      lecture: 'archive .obz endommagée (en-tête de « a.obf »).',
    },
    {
      trace: 'entry data running into the directory',
      octets: abime(bon, (o, r) => o.writeUInt32LE(1000, r + 20)),
      lecture: 'archive .obz endommagée (« a.obf » déborde).',
    },
    {
      trace: 'three entries sharing one deflate stream',
      octets: zipEssai([entree('a.obf'), { nom: 'b.obf', recouvre: 'a.obf' }, { nom: 'c.obf', recouvre: 'a.obf' }]),
      lecture: 'archive .obz refusée : « b.obf » et « a.obf » partagent les mêmes données.',
    },
    {
      trace: 'wrong CRC',
      octets: zipEssai([entree('a.obf', { crc: 1 })]),
      extraction: 'archive .obz endommagée (« a.obf » altéré).',
    },
    {
      // Bytes 10 to 40 of the deflate stream (it starts after the 30-byte local header and the 5-byte name).
      trace: 'damaged deflate data',
      octets: zipEssai([entree('a.obf', { donnees: motif(2000) })]).fill(0xff, 45, 75),
      extraction: /^archive \.obz endommagée \(« a\.obf » .+\)\.$/,
    },
    {
      trace: 'real size above the declared one (bomb)',
      octets: zipEssai([entree('a.obf', { donnees: Buffer.alloc(5e6), annonce: 1000 })]),
      extraction: "archive .obz endommagée (« a.obf » plus gros qu'annoncé).",
    },
    {
      trace: 'real size below the declared one',
      octets: zipEssai([entree('a.obf', { annonce: 101 })]),
      extraction: 'archive .obz endommagée (taille de « a.obf »).',
    },
    {
      trace: 'a stored entry of another size than declared',
      octets: zipEssai([entree('a.obf', { stocker: true, annonce: 99 })]),
      extraction: 'archive .obz endommagée (taille de « a.obf »).',
    },
    {
      trace: 'another compression method',
      octets: abime(bon, (o, r) => o.writeUInt16LE(12, r + 10)),
      extraction: 'compression 12 de « a.obf » non prise en charge.',
    },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      if (c.lecture) {
        assert.throws(() => Zip.lire(new Uint8Array(c.octets), async () => {}), { message: c.lecture });
        return;
      }
      const entrees = Zip.lire(new Uint8Array(c.octets), async () => {});
      await assert.rejects(entrees.get('a.obf')(), { message: c.extraction });
    });
  }
});
