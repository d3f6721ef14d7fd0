'use strict';
// Loads scripts of web/ into one vm context, as a page loads them (classic scripts, each adding its global), for
// the pure-logic tests of the CAA module and of the editor's inner units.
// Objects made in the context belong to another realm: compare them through JSON, bytes by value.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB = path.resolve(__dirname, '../../../web');

// The web APIs of Node's own that the editor's inner units call (streams, Blob, text codecs, base64, messages).
const API_WEB = {
  Blob,
  Response,
  CompressionStream,
  DecompressionStream,
  TextEncoder,
  TextDecoder,
  atob,
  btoa,
  MessageChannel,
};

// `chemins`: under web/, in loading order; `globaux` adds members to the context's global object.
function chargerScripts(chemins, globaux = {}) {
  const contexte = vm.createContext({ console, ...globaux });
  for (const chemin of chemins)
    vm.runInContext(fs.readFileSync(path.join(WEB, chemin), 'utf8'), contexte, { filename: chemin });
  return contexte;
}

// `globaux`: a fake AndroidBridge, speechSynthesis…
function chargerCAA(globaux = {}) {
  const contexte = chargerScripts(['player/player.js'], globaux);
  return { CAA: contexte.CAA, contexte };
}

const json = (v) => JSON.parse(JSON.stringify(v));

module.exports = { chargerScripts, chargerCAA, json, API_WEB };
