/* Zelvane CAA — code partagé par le mode test de l'éditeur Windows et l'application Android :
   modèle de tableau, synthèse vocale et lecteur. */
(function (global) {
  'use strict';

  /* ---------- Modèle de tableau ---------- */

  const CATEGORIES = {};
  const ACTIONS = {};
  function uid() {}
  function clone(v) { return JSON.parse(JSON.stringify(v)); }
  function defautsReglages() {}
  function nouvellePage() {}
  function nouveauTableau() {}
  function normaliser(t) { return t; }
  function demo() {}

  /* ---------- Voix ---------- */

  const Voix = {};

  /* ---------- Lecteur ---------- */

  class Lecteur {}

  /* ---------- Module ---------- */

  global.CAA = {
    CATEGORIES, ACTIONS, Lecteur, Voix, normaliser, nouveauTableau, nouvellePage, defautsReglages, demo, uid, clone,
  };
})(this);
