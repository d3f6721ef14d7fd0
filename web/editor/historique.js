// @ts-check
/* Zelvane CAA — the states of the editor's history and the bounds on what it keeps.

   A state is a board frozen: its settings and names as one JSON text (`tete`), its pages as copies that no edit
   touches. Historique.figer(tableau, avant): the state of a board, sharing with `avant` every page that did not
   change. Historique.degeler(etat): a board to edit again. Historique.memeEtat(a, b): nothing changed between them.
   Historique.borner(passe, futur, tableau): drops the oldest states of `passe` until the history keeps at most
   MAX_ETAPES of them and about MAX_OCTETS besides the board shown (`tableau`); Historique.poids gives that estimate.
   No state of its own. */

/**
 * A step of the history: a board frozen.
 * @typedef {object} Etape
 * @property {string} tete the board without its pages, as JSON text
 * @property {Page[]} pages in the board's order; never changed once frozen, shared by the steps where they are equal
 */

(function (/** @type {typeof globalThis} */ global) {
  'use strict';

  // The history keeps at most this many steps and about this much memory besides the board; oldest dropped first.
  const MAX_ETAPES = 100;
  const MAX_OCTETS = 64 * 1024 * 1024;
  // Rough cost of one copied cell (object, its slot, a share of its page) in the history's memory estimate.
  const OCTETS_CASE = 120;

  // A state of the history shares the board's strings (pictures above all) and copies only pages and cells;
  // a page that did not change keeps the copy of the state before, so unchanged pages cost nothing more.
  const copierPage = (p) => ({ ...p, cases: p.cases.map((c) => c && { ...c }) });

  function memesMembres(a, b) {
    const cles = Object.keys(a);
    return cles.length === Object.keys(b).length && cles.every((k) => k === 'cases' || a[k] === b[k]);
  }

  function memePage(p, q) {
    return (
      memesMembres(p, q)
      && p.cases.length === q.cases.length
      && p.cases.every((c, i) => (c && q.cases[i] ? memesMembres(c, q.cases[i]) : c === q.cases[i]))
    );
  }

  /**
   * @param {Tableau} t
   * @param {Etape | null} avant
   * @returns {Etape}
   */
  function figer(t, avant) {
    const anciennes = new Map(avant ? avant.pages.map((p) => [p.id, p]) : []);
    return {
      tete: JSON.stringify({ ...t, pages: null }),
      pages: Object.values(t.pages).map((p) => {
        const ancienne = anciennes.get(p.id);
        return ancienne && memePage(p, ancienne) ? ancienne : copierPage(p);
      }),
    };
  }

  /** @type {(a: Etape, b: Etape) => boolean} */
  const memeEtat = (a, b) =>
    a.tete === b.tete && a.pages.length === b.pages.length && a.pages.every((p, i) => p === b.pages[i]);

  /**
   * @param {Etape} etape
   * @returns {Tableau}
   */
  function degeler(etape) {
    const t = JSON.parse(etape.tete);
    t.pages = {};
    for (const p of etape.pages) t.pages[p.id] = copierPage(p);
    return t;
  }

  // What the history holds besides the board: its page and cell copies, its settings text, and the pictures that
  // the board no longer shows (data URLs: one byte a character; other texts counted at two).
  /**
   * @param {Etape[]} passe
   * @param {Etape[]} futur
   * @param {Tableau} tableau
   */
  function poids(passe, futur, tableau) {
    const actuelles = new Set();
    for (const p of Object.values(tableau.pages)) for (const c of p.cases) if (c && c.image) actuelles.add(c.image);
    const copies = new Set();
    const images = new Set();
    let octets = 0;
    for (const etape of passe.concat(futur)) {
      octets += 2 * etape.tete.length;
      for (const p of etape.pages) {
        if (copies.has(p)) continue;
        copies.add(p);
        octets += OCTETS_CASE * p.cases.length;
        for (const c of p.cases) {
          if (!c) continue;
          octets += 2 * (c.label.length + c.texte.length + c.emoji.length);
          if (c.image && !actuelles.has(c.image)) images.add(c.image);
        }
      }
    }
    for (const image of images) octets += image.length;
    return octets;
  }

  /**
   * @param {Etape[]} passe changed in place
   * @param {Etape[]} futur
   * @param {Tableau} tableau
   */
  function borner(passe, futur, tableau) {
    if (passe.length > MAX_ETAPES) passe.splice(0, passe.length - MAX_ETAPES);
    while (passe.length && poids(passe, futur, tableau) > MAX_OCTETS) passe.shift();
  }

  global.Historique = { figer, degeler, memeEtat, borner, poids, MAX_ETAPES, MAX_OCTETS, OCTETS_CASE };
})(this);
