'use strict';
// Editor: board exchange in the Open Board Format, import of .obf and .obz files and their report.
const test = require('node:test');
const assert = require('node:assert/strict');
const { tableauEssai, environnementEditeur, vue, brouillonApres, ouvrirFichier } = require('./aide/editeur');
const { ecrireZip, png } = require('./aide/obz');

const env = environnementEditeur();
const essai = () => env.ouvrir({ brouillon: JSON.stringify(tableauEssai()) });

const bouton = (id, label, autres = {}) => ({ id, label, ...autres });
const planche = (id, name, rows, columns, order, buttons, autres = {}) => ({
  format: 'open-board-0.1', id, locale: 'fr', name, buttons, grid: { rows, columns, order }, images: [], sounds: [], ...autres,
});

// Report lines shown by the import dialog, or null when no report is open.
const rapport = (page) => page.evaluate(() => {
  const d = document.getElementById('dlgImport');
  return d.open ? [...document.getElementById('importListe').children].map((li) => li.textContent) : null;
});

// Three linked boards: numeric ids, pictures by path (one listed only in the manifest), hex and rgba
// colours, a repeated id, a hidden button, a button missing from the grid, standard and unknown actions.
function paquetTrois() {
  const accueil = planche(1, 'Maison', 2, 3, [[1, 2, 3], [4, 4, null]], [
    bouton(1, 'moi', { background_color: '#fff3a3', image_id: 10 }),
    bouton(2, 'manger', { vocalization: 'je veux manger', background_color: 'rgb(200, 240, 192)', load_board: { path: 'boards/manger.obf' } }),
    bouton(3, 'jeux', { background_color: 'rgba(255, 216, 168, 1)', load_board: { id: '3' }, image_id: 11 }),
    bouton(4, 'encore', { action: ':speak' }),
    bouton(5, 'secret', { hidden: true }),
    bouton(6, 'perdu', { action: ':clear' }),
  ], { images: [{ id: 10, width: 20, height: 10, content_type: 'image/png', path: 'images/moi.png' }, { id: 11, width: 8, height: 8, content_type: 'image/png' }] });
  const manger = planche(2, 'Manger', 1, 3, [[1, 2, 3]], [
    bouton(1, 'pomme', { background_color: 'rgb(250, 210, 160)', image_id: 20 }),
    bouton(2, 'accueil', { action: ':home' }),
    bouton(3, 'a', { action: '+a' }),
  ], { images: [{ id: 20, width: 900, height: 300, content_type: 'image/png', path: 'images/pomme.png' }] });
  const jeux = planche('3', 'Jeux', 1, 2, [['x', 'y']], [
    bouton('x', 'ballon', { actions: [':backspace', ':ext_autre_truc'], sound_id: 's1' }),
    bouton('y', 'retour', { load_board: { path: 'boards/absente.obf' } }),
  ]);
  return ecrireZip([
    { nom: 'manifest.json', donnees: { format: 'open-board-0.1', root: 'boards/maison.obf', paths: { boards: { 1: 'boards/maison.obf', 2: 'boards/manger.obf', 3: 'boards/jeux.obf' }, images: { 11: 'images/jeux.png' } } } },
    { nom: 'boards/maison.obf', donnees: accueil },
    { nom: 'boards/manger.obf', donnees: manger },
    { nom: 'boards/jeux.obf', donnees: jeux },
    { nom: 'images/moi.png', donnees: png(20, 10), stocker: true },
    { nom: 'images/jeux.png', donnees: png(8, 8, [0, 0, 255]) },
    { nom: 'images/pomme.png', donnees: png(900, 300) },
  ]);
}

test('import of an .obz with three linked boards: pages, grid, links, colours, actions, pictures and the report', async () => {
  const page = await essai();
  await ouvrirFichier(page, paquetTrois(), 'paquet.obz');
  const v = await vue(page);
  assert.deepEqual({ nom: v.nom, pages: v.pages, grille: v.grille }, {
    nom: 'Maison',
    pages: ['⭐ Maison 6/6 ◀', 'Manger 3/3', 'Jeux 2/2'],
    grille: ['🖼moi', 'manger [➜ Manger]', '🖼jeux [➜ Jeux]', 'encore [⚙ Lire la phrase]', 'encore [⚙ Lire la phrase]', 'perdu [⚙ Effacer toute la phrase]'],
  });
  const t = await brouillonApres(page);
  const [pA, pB, pC] = Object.values(t.pages);
  const resume = (c) => c && [c.label, c.texte, c.categorie, c.action, c.lien && t.pages[c.lien].nom, c.image && c.image.slice(0, 15)];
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
  assert.deepEqual(pC.cases.map(resume), [['ballon', '', 'aucune', 'effacer', null, null], ['retour', '', 'aucune', 'lien', null, null]]);
  assert.equal(t.accueil, pA.id);
  assert.notEqual(pA.cases[3], pA.cases[4]);
  // The 900 × 300 picture is reduced as a photo; the small PNG is kept as it was in the package.
  const tailles = await page.evaluate((srcs) => Promise.all(srcs.map((s) => new Promise((r) => {
    const i = new Image();
    i.onload = () => r([i.naturalWidth, i.naturalHeight]);
    i.src = s;
  }))), [pB.cases[0].image, pA.cases[0].image]);
  assert.deepEqual(tailles, [[400, 133], [20, 10]]);
  assert.deepEqual(await rapport(page), [
    'Boutons hors de la grille placés dans une case libre : Maison',
    'Boutons masqués non importés : Maison (1)',
    'Couleurs remplacées par la catégorie la plus proche : Manger',
    'Actions d’épellation non reprises : Manger (a)',
    'Actions inconnues non reprises : :ext_autre_truc (Jeux)',
    'Sons non importés : Jeux',
    'Liens vers des planches absentes (case « ⚠ page à choisir ») : Jeux (retour)',
  ]);
  assert.equal(v.etat, '« paquet.obz » ouvert');
  assert.deepEqual(page.erreurs, []);
});
