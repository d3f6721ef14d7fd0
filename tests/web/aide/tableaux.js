'use strict';
// Board fixtures shared by the page tests.

// A complete cell record: a "parler" cell with no picture, overridden by `autres`.
const cellule = (label, autres = {}) => ({
  label, texte: '', image: null, emoji: '', categorie: 'aucune', action: 'parler', lien: null, ajouterMessage: true, ...autres,
});

module.exports = { cellule };
