'use strict';
// Loads web/player/player.js into a vm context, for the pure-logic tests of the CAA module.
// Objects made in the context belong to another realm: compare them through JSON.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SOURCE = fs.readFileSync(path.resolve(__dirname, '../../../web/player/player.js'), 'utf8');

// `globaux` adds members to the context's global object (a fake AndroidBridge, speechSynthesis…).
function chargerCAA(globaux = {}) {
  const contexte = vm.createContext({ console, ...globaux });
  vm.runInContext(SOURCE, contexte, { filename: 'player.js' });
  return { CAA: contexte.CAA, contexte };
}

const json = (v) => JSON.parse(JSON.stringify(v));

module.exports = { chargerCAA, json };
