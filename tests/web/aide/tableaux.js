'use strict';
// Board fixtures shared by the page tests.

// A complete cell record: a "parler" cell with no picture, overridden by `autres`.
const cellule = (label, autres = {}) => ({
  label, texte: '', image: null, emoji: '', categorie: 'aucune', action: 'parler', lien: null, ajouterMessage: true, ...autres,
});

// A red 1 × 1 PNG, as a cell's picture.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

module.exports = { PNG, cellule };
