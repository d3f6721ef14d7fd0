'use strict';
// Editor: OBF packages made elsewhere or made to hurt: archiver metadata, stray files, entries that lie
// about their size or share their data, and boards far larger than what the import keeps.
const fs = require('node:fs');
const test = require('node:test');
const assert = require('node:assert/strict');
const { tableauEssai, environnementEditeur, vue, brouillonApres, ouvrirFichier } = require('./aide/editeur');
const { capturer } = require('./aide/navigateur');
const { ecrireZip, bouton, planche, rapport } = require('./aide/obz');

const env = environnementEditeur();
const essai = () => env.ouvrir({ brouillon: JSON.stringify(tableauEssai()) });

const manifeste = (boards, root = Object.values(boards)[0]) => ({
  nom: 'manifest.json',
  donnees: { format: 'open-board-0.1', root, paths: { boards } },
});

// The alert shown by the last open, without its fixed prefix; null when none was shown.
const alerte = (page) => {
  const d = page.dialogues.filter((x) => x.type === 'alert').pop();
  return d ? d.message.replace("Impossible d'ouvrir ce fichier : ", '') : null;
};

test('a package zipped by the macOS Finder opens; a stray unreadable board is skipped and named, a listed one refuses', async (t) => {
  const maison = planche('m', 'Maison', 1, 2, [['1', '2']], [bouton('1', 'oui'), bouton('2', 'non')]);
  // What the Finder adds beside each file: a binary "AppleDouble" record, named like the file.
  const appleDouble = Buffer.concat([
    Buffer.from([0, 5, 0x16, 7, 0, 2, 0, 0]),
    Buffer.from('Mac OS X        '),
    Buffer.alloc(40, 0xff),
  ]);
  const finder = ecrireZip([
    manifeste({ m: 'boards/maison.obf' }),
    { nom: 'boards/maison.obf', donnees: maison },
    { nom: '__MACOSX/boards/._maison.obf', donnees: appleDouble },
    { nom: '__MACOSX/._manifest.json', donnees: appleDouble },
    { nom: 'boards/._maison.obf', donnees: appleDouble },
    { nom: 'brouillon.obf', donnees: '{"id": "b", "buttons": [' },
    { nom: 'notes/liste.obf', donnees: [1, 2] },
  ]);
  const page = await essai();
  await ouvrirFichier(page, finder, 'finder.obz');
  assert.equal(alerte(page), null);
  assert.deepEqual((await vue(page)).pages, ['⭐ Maison 2/2 ◀']);
  assert.deepEqual(await rapport(page), [
    'Fichiers .obf hors du manifeste illisibles, ignorés : brouillon.obf, notes/liste.obf',
  ]);
  await page.setViewportSize({ width: 1366, height: 768 });
  await capturer(page, 'obf-rapport-fichiers-ignores');

  const cas = [
    {
      trace: 'a listed board that is not JSON',
      entree: { nom: 'boards/maison.obf', donnees: '{"id": ' },
      message: /^« boards\/maison\.obf » n'est pas du JSON valable \(.+\)\.$/,
    },
    {
      trace: 'a listed board that is JSON but no board',
      entree: { nom: 'boards/maison.obf', donnees: [1] },
      message: "« boards/maison.obf » n'est pas une planche Open Board Format.",
    },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      page.dialogues.length = 0;
      await page.keyboard.press('Escape');
      await ouvrirFichier(
        page,
        ecrireZip([manifeste({ m: 'boards/maison.obf' }), c.entree, { nom: 'autre.obf', donnees: maison }]),
        'x.obz',
      );
      if (typeof c.message === 'string') assert.equal(alerte(page), c.message);
      else assert.match(alerte(page), c.message);
    });
  }
  await t.test('nothing but metadata and stray files: no board', async () => {
    page.dialogues.length = 0;
    await ouvrirFichier(
      page,
      ecrireZip([manifeste({}), { nom: '__MACOSX/._a.obf', donnees: appleDouble }, { nom: 'a.obf', donnees: 'x' }]),
      'x.obz',
    );
    assert.equal(alerte(page), 'aucune planche (.obf) dans cette archive .obz.');
  });
  assert.deepEqual(page.erreurs, []);
});

// Renderer processes of the test's browser, by process id.
async function moteurs() {
  const s = await env.navigateur.newBrowserCDPSession();
  const { processInfo } = await s.send('SystemInfo.getProcessInfo');
  await s.detach();
  return processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
}

const memoireKo = (pid, champ) =>
  Number(new RegExp(`^${champ}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// How far the resident memory of the page's process rose above where it stood, at its peak during `action`:
// the kernel's high-water mark, reset first (Linux).
async function hausseMemoire(page, action) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const pids = await moteurs();
  const avant = new Map(
    pids.map((pid) => {
      fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
      return [pid, memoireKo(pid, 'VmRSS')];
    }),
  );
  await action();
  return Math.max(...pids.map((pid) => memoireKo(pid, 'VmHWM') - avant.get(pid))) * 1024;
}

test('an entry that inflates far beyond its declared size costs about what an honest one of that size does', async (t) => {
  const DECLAREE = 8 * 1024 * 1024;
  const debut = JSON.stringify(planche('a', 'A', 1, 1, [['1']], [bouton('1', 'x')]));
  const honnete = Buffer.alloc(DECLAREE, 0x20);
  honnete.write(debut);
  const bombe = Buffer.alloc(32 * DECLAREE, 0x20);
  bombe.write(debut);
  const paquet = (entree) => ecrireZip([manifeste({ a: 'a.obf' }), { nom: 'a.obf', ...entree }]);
  const mesures = [];
  for (const [trace, contenu, message] of [
    ['honest', paquet({ donnees: honnete }), null],
    [
      'bomb',
      paquet({ donnees: bombe, annonce: DECLAREE }),
      "archive .obz endommagée (« a.obf » plus gros qu'annoncé).",
    ],
  ]) {
    const page = await essai();
    const hausse = await hausseMemoire(page, () => ouvrirFichier(page, contenu, 'a.obz'));
    assert.equal(alerte(page), message, trace);
    mesures.push(hausse);
    await page.context().close();
  }
  const [honnete_, bombe_] = mesures;
  t.diagnostic(`peak rise: bomb ${bombe_ >> 20} MiB, honest entry ${honnete_ >> 20} MiB`);
  // Generous: the bomb is 32 times its declared size, and used to be inflated whole before its refusal.
  assert.ok(
    bombe_ < 2 * honnete_ + 16 * 1024 * 1024,
    `peak rise: bomb ${bombe_ >> 20} MiB, honest entry ${honnete_ >> 20} MiB`,
  );
});

test('boards far larger than what is kept: imported, cut and reported in a few lines, or refused in French', async (t) => {
  const page = await essai();
  const reduite = (n, cle) => (l) => l.startsWith(cle) && l.length < 1000 && l.endsWith(`et ${n} autres`);
  const cas = [
    {
      trace: 'an order of 200 000 rows and no declared size',
      fichier: () =>
        planche(
          'o',
          'Longue',
          0,
          0,
          Array.from({ length: 200000 }, (_, r) => [String(r % 3)]),
          [bouton('0', 'a'), bouton('1', 'b'), bouton('2', 'c')],
        ),
      grille: ['a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'],
      rapport: [
        (l) =>
          l.startsWith('Page « Longue » : grille de 200000 × 1 réduite à 12 × 1, boutons retirés : a, b, c')
          && l.length < 1000,
      ],
    },
    {
      trace: '40 000 buttons outside a 1 × 1 grid',
      fichier: () =>
        planche(
          'd',
          'Dehors',
          1,
          1,
          [[null]],
          Array.from({ length: 40000 }, (_, i) => bouton(String(i), `b${i}`)),
        ),
      grille: ['b0'],
      rapport: [
        'Boutons hors de la grille placés dans une case libre : Dehors',
        reduite(39999 - 20, 'Boutons hors de la grille sans case libre, non importés : Dehors (b1), Dehors (b2)'),
      ],
    },
    {
      trace: 'a declared grid of 10⁹ × 10⁹ with a small order',
      fichier: () => planche('g', 'Géante', 1e9, 1e9, [['1', null, '2']], [bouton('1', 'un'), bouton('2', 'deux')]),
      grille: ['un', '+', 'deux', ...new Array(141).fill('+')],
      rapport: ['Page « Géante » : grille de 1000000000 × 1000000000 réduite à 12 × 12, boutons retirés : (aucun)'],
    },
  ];
  await t.test('three entries sharing one 64 MiB deflate stream are refused', async () => {
    page.dialogues.length = 0;
    await page.keyboard.press('Escape');
    const avant = await brouillonApres(page);
    const gros = Buffer.alloc(64 * 1024 * 1024, 0x20);
    gros.write(JSON.stringify(planche('a', 'A', 1, 1, [['1']], [bouton('1', 'x')])));
    const paquet = ecrireZip([
      manifeste({ a: 'a.obf', b: 'b.obf', c: 'c.obf' }),
      { nom: 'a.obf', donnees: gros },
      { nom: 'b.obf', recouvre: 'a.obf' },
      { nom: 'c.obf', recouvre: 'a.obf' },
    ]);
    assert.ok(paquet.length < 100 * 1024);
    await ouvrirFichier(page, paquet, 'x.obz');
    assert.equal(alerte(page), 'archive .obz refusée : « b.obf » et « a.obf » partagent les mêmes données.');
    assert.deepEqual(await brouillonApres(page), avant);
  });
  for (const c of cas) {
    await t.test(c.trace, async () => {
      page.dialogues.length = 0;
      await page.keyboard.press('Escape');
      await ouvrirFichier(page, JSON.stringify(c.fichier()), 'x.obf');
      assert.equal(alerte(page), null);
      const v = await vue(page);
      assert.deepEqual(v.grille, c.grille);
      const lignes = await rapport(page);
      assert.equal(lignes.length, c.rapport.length, lignes.join('\n').slice(0, 2000));
      c.rapport.forEach((r, i) =>
        typeof r === 'string' ? assert.equal(lignes[i], r) : assert.ok(r(lignes[i]), lignes[i].slice(0, 300)),
      );
    });
  }
  assert.deepEqual(page.erreurs, []);
});
