'use strict';
// Page ids taken from files that are also names of every object's prototype ("__proto__", "constructor"):
// the board model, the editor's history and draft, and the tablet page must keep those pages.
const test = require('node:test');
const assert = require('node:assert/strict');
const { chargerCAA, json } = require('./aide/module');
const { environnementEditeur, brouillonApres, vue } = require('./aide/editeur');
const { environnementTablette, etat, appelsPont, importer } = require('./aide/tablette-outils');
const { cellule } = require('./aide/tableaux');

const { CAA } = chargerCAA();
const editeur = environnementEditeur();
const tablette = environnementTablette();

// A board whose home page is stored under "__proto__", with a page "constructor", a harmless "pA", links to
// both and a link to "toString", which names no page. Written as text: an object literal would not hold them.
const TEXTE = JSON.stringify({
  format: 'zelvane-caa',
  version: 1,
  nom: 'Pièges',
  accueil: 'X1',
  pages: {
    X1: {
      id: 'X1',
      nom: 'Maison',
      lignes: 1,
      colonnes: 3,
      retourAuto: false,
      cases: [
        cellule('vers objet', { action: 'lien', lien: 'X2' }),
        cellule('vers suite', { action: 'lien', lien: 'pA' }),
        cellule('nulle part', { action: 'lien', lien: 'toString' }),
      ],
    },
    X2: {
      id: 'X2',
      nom: 'Objet',
      lignes: 1,
      colonnes: 1,
      retourAuto: false,
      cases: [cellule('retour maison', { action: 'lien', lien: 'X1' })],
    },
    pA: { id: 'pA', nom: 'Suite', lignes: 1, colonnes: 1, retourAuto: false, cases: [cellule('pomme')] },
  },
  reglages: {},
})
  .replaceAll('"X1"', '"__proto__"')
  .replaceAll('"X2"', '"constructor"');

// The board by page names: its home page, each page's name, own id kept or not, and its links by page name.
function parNoms(t) {
  const nom = (id) => (Object.hasOwn(t.pages, id) ? t.pages[id].nom : `(${id})`);
  return {
    accueil: nom(t.accueil),
    pages: Object.entries(t.pages).map(([id, p]) => [
      p.nom,
      p.id === id,
      id in Object.prototype ? 'nom piégé' : id === 'pA' ? 'pA' : 'autre',
    ]),
    liens: Object.values(t.pages).flatMap((p) =>
      p.cases.filter((c) => c && c.action === 'lien').map((c) => `${c.label} → ${nom(c.lien)}`),
    ),
  };
}

const ATTENDU = {
  accueil: 'Maison',
  pages: [
    ['Maison', true, 'autre'],
    ['Objet', true, 'autre'],
    ['Suite', true, 'pA'],
  ],
  liens: ['vers objet → Objet', 'vers suite → Suite', 'nulle part → (toString)', 'retour maison → Maison'],
};

test('the normaliser renames page ids that are prototype names, with the home page and links; others stay', () => {
  const t = CAA.normaliser(JSON.parse(TEXTE));
  assert.deepEqual(parNoms(t), ATTENDU);
  assert.equal(
    Object.getPrototypeOf(t.pages),
    Object.getPrototypeOf(CAA.nouveauTableau().pages),
    'no id reached the prototype',
  );
  const une = json(t);
  assert.deepEqual(json(CAA.normaliser(CAA.clone(t))), une, 'normalising again changes nothing');
});

test('editor: such a board survives an edit, its undo and redo, and the draft keeps every page', async () => {
  const page = await editeur.ouvrir({ brouillon: TEXTE });
  assert.deepEqual((await vue(page)).pages, ['⭐ Maison 3/3 ◀', 'Objet 1/1', 'Suite 1/1']);
  await page.fill('#nomTableau', 'Pièges modifiés');
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Control+z');
  let t = await brouillonApres(page);
  assert.deepEqual([t.nom, parNoms(t)], ['Pièges', ATTENDU]);
  await page.keyboard.press('Control+y');
  t = await brouillonApres(page);
  assert.deepEqual([t.nom, parNoms(t)], ['Pièges modifiés', ATTENDU]);
  assert.deepEqual((await vue(page)).pages, ['⭐ Maison 3/3 ◀', 'Objet 1/1', 'Suite 1/1']);
  assert.deepEqual(page.erreurs, []);
});

test('tablet page: such a board is played from its home page, its links work, and it is kept whole', async () => {
  const page = await tablette.ouvrir({ pont: { saveBoard: {} } });
  await importer(page, 'accueil', TEXTE, 'pieges.caa');
  assert.equal((await etat(page)).titre, 'Maison');
  await page.click('#app [aria-label="vers objet"]');
  assert.equal((await etat(page)).titre, 'Objet');
  await page.click('#app [aria-label="retour maison"]');
  assert.equal((await etat(page)).titre, 'Maison');
  await page.click('#app [aria-label="nulle part"]');
  assert.equal((await etat(page)).titre, 'Maison');
  const gardes = (await appelsPont(page, 'saveBoard')).map((a) => parNoms(JSON.parse(a[1])));
  assert.deepEqual(gardes, [ATTENDU]);
  assert.deepEqual([page.alertes, page.erreurs], [[], []]);
});
