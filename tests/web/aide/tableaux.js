'use strict';
// Board fixtures shared by the page tests.
const crypto = require('node:crypto');

// A complete cell record: a "parler" cell with no picture, overridden by `autres`.
// prettier-ignore
const cellule = (label, autres = {}) => ({
  label, texte: '', image: null, emoji: '', categorie: 'aucune', action: 'parler', lien: null, ajouterMessage: true, ...autres,
});

// A red 1 × 1 PNG, as a cell's picture.
const PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

// A big photo board: `pages` pages of 12 × 12 cells, `images` distinct pictures of about `octets` bytes of data
// URL each, spread over the cells in turn. The picture bytes are random (they need not decode): only their size
// and their number matter to what is measured or tested.
function grandTableau({ pages = 40, images = 1000, octets = 8 * 1024 } = {}) {
  const photos = Array.from(
    { length: images },
    () => `data:image/jpeg;base64,${crypto.randomBytes(octets * 0.75).toString('base64')}`,
  );
  const t = { format: 'zelvane-caa', version: 1, nom: 'Grand', accueil: 'p0', pages: {}, reglages: {} };
  for (let p = 0; p < pages; p += 1) {
    const cases = Array.from({ length: 144 }, (_, k) =>
      cellule(`mot ${p}.${k}`, { image: photos[(p * 144 + k) % images], categorie: 'nom' }),
    );
    t.pages[`p${p}`] = { id: `p${p}`, nom: `Page ${p}`, lignes: 12, colonnes: 12, retourAuto: false, cases };
  }
  return t;
}

module.exports = { PNG, cellule, grandTableau };
