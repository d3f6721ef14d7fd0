'use strict';
// Loads scripts of web/ into one vm context, as the page loads them: classic scripts, each adding its global.
// The context gets the web APIs of Node's own that the editor's inner units call (streams, Blob, text codecs).
// Objects made in the context belong to another realm: compare bytes and records by value, not by prototype.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB = path.resolve(__dirname, '../../../web');

function chargerScripts(...chemins) {
  const contexte = vm.createContext({
    console,
    Blob,
    Response,
    CompressionStream,
    DecompressionStream,
    TextEncoder,
    TextDecoder,
  });
  for (const chemin of chemins)
    vm.runInContext(fs.readFileSync(path.join(WEB, chemin), 'utf8'), contexte, { filename: chemin });
  return contexte;
}

module.exports = { chargerScripts };
