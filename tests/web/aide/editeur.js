'use strict';
// Shared setup for the editor page tests: the page opened with its clock paused, an optional draft
// already in storage, scripted answers to confirm/prompt, and readers of what the page shows.
const fs = require('node:fs');
const { nouvellePage, environnementPage } = require('./navigateur');
const { cellule } = require('./tableaux');

const DEBUT = Date.UTC(2026, 2, 2, 8, 0, 0);
const CLE_BROUILLON = 'caa-editeur-brouillon';
// What the status line says once a draft is kept in IndexedDB.
const AILLEURS = 'Brouillon trop gros pour le stockage local : gardé dans la base du navigateur';

// A two-page board: "Accueil" (2 × 3) with a link to "Suite" (1 × 2).
function tableauEssai(nom = 'Essai') {
  return {
    format: 'zelvane-caa',
    version: 1,
    nom,
    accueil: 'pA',
    pages: {
      pA: {
        id: 'pA',
        nom: 'Accueil',
        lignes: 2,
        colonnes: 3,
        retourAuto: false,
        cases: [
          cellule('un'),
          null,
          cellule('trois'),
          cellule('aller', { action: 'lien', lien: 'pB', categorie: 'dossier' }),
          null,
          cellule('six'),
        ],
      },
      pB: { id: 'pB', nom: 'Suite', lignes: 1, colonnes: 2, retourAuto: false, cases: [cellule('pomme'), null] },
    },
    reglages: {},
  };
}

// `brouillon`: text stored under the draft key before the page's first start.
// The page gets `reponses` (answers to confirm/prompt in turn: true/false, a text or null) and `dialogues`
// (every box shown: { type, message, defaut }); alerts are accepted. `window.__stockagePlein = true`
// makes every localStorage write fail as a full storage does, `window.__basePleine = true` every IndexedDB put.
async function ouvrirEditeur(navigateur, url, { brouillon, ...optionsContexte } = {}) {
  const page = await nouvellePage(navigateur, { acceptDownloads: true, ...optionsContexte });
  await page.context().addInitScript(
    ({ cle, texte }) => {
      const ecrire = Storage.prototype.setItem;
      Storage.prototype.setItem = function setItem(...args) {
        if (window.__stockagePlein) throw new DOMException('plein', 'QuotaExceededError');
        return ecrire.apply(this, args);
      };
      const mettre = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function put(...args) {
        if (window.__basePleine) throw new DOMException('plein', 'QuotaExceededError');
        return mettre.apply(this, args);
      };
      if (texte !== undefined && !sessionStorage.getItem('__seme')) {
        sessionStorage.setItem('__seme', '1');
        localStorage.setItem(cle, texte);
      }
    },
    { cle: CLE_BROUILLON, texte: brouillon },
  );
  page.reponses = [];
  page.dialogues = [];
  page.on('dialog', (d) => {
    page.dialogues.push({ type: d.type(), message: d.message(), defaut: d.defaultValue() });
    const r = d.type() === 'alert' ? true : page.reponses.shift();
    if (r === true) d.accept();
    else if (typeof r === 'string') d.accept(r);
    else d.dismiss();
  });
  // Paused before the page starts, so that no page timer fires before the test moves the clock.
  await page.clock.install({ time: DEBUT });
  await page.clock.pauseAt(DEBUT + 10000);
  await page.goto(url);
  await attendreDemarrage(page);
  return page;
}

// Start-up reads the draft kept in IndexedDB, which answers outside the page's clock: the grid shows once it is done.
function attendreDemarrage(page) {
  return page.waitForFunction(() => document.getElementById('grilleEdition').children.length > 0, null, {
    polling: 20,
    timeout: 15000,
  });
}

// The whole view as text. Pages: "name count", "◀" on the shown one. Cells: "+" when empty, "*" before the
// selected one, "🖼" when a picture shows, the text, the badge in brackets.
function vue(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const texte = (e) => (e ? e.textContent : '');
    return {
      nom: $('nomTableau').value,
      pages: [...$('listePages').children].map(
        (li) => `${texte(li.children[0])} ${texte(li.children[1])}${li.classList.contains('actif') ? ' ◀' : ''}`,
      ),
      barre: {
        nom: $('nomPage').value,
        lignes: $('lignes').value,
        colonnes: $('colonnes').value,
        retourAuto: $('retourAuto').checked,
        accueil: !$('btnAccueil').disabled,
        supprimer: !$('btnSupprPage').disabled,
      },
      colonnes: getComputedStyle($('grilleEdition')).gridTemplateColumns.split(' ').length,
      grille: [...$('grilleEdition').querySelectorAll('.caa-case')].map((c) => {
        if (c.classList.contains('caa-vide')) return (c.classList.contains('selection') ? '*' : '') + c.textContent;
        const badge = c.querySelector('.lien-vers');
        return (
          (c.classList.contains('selection') ? '*' : '')
          + (c.querySelector('img') ? '🖼' : '')
          + texte(c.querySelector('.caa-case-txt'))
          + (badge ? ` [${badge.textContent}]` : '')
        );
      }),
      etat: $('etat').textContent,
    };
  });
}

const cases = (page) => page.locator('#grilleEdition .caa-case');

// Waits until the editing grid shows `n` pictures (a picture is decoded and reduced outside the page's clock).
const attendreImages = (page, n) =>
  page.waitForFunction((k) => document.querySelectorAll('#grilleEdition img').length === k, n, { polling: 20 });

// The draft's text in storage, and the draft parsed (null when there is none).
const texteBrouillon = (page) => page.evaluate((cle) => localStorage.getItem(cle), CLE_BROUILLON);
const lireBrouillon = async (page) => JSON.parse(await texteBrouillon(page));

// Lets the pending draft timer fire and returns the draft then stored.
async function brouillonApres(page) {
  await page.clock.runFor(600);
  return lireBrouillon(page);
}

// Types a value into a number box and commits it (change event), as Tab after typing does.
async function saisirNombre(page, id, valeur) {
  await page.fill(`#${id}`, valeur);
  await page.locator(`#${id}`).dispatchEvent('change');
}

// Saves through `declencher` (a click or a key) and returns { nom, octets } of the download, awaited `delai` ms at most.
async function telecharger(page, declencher, delai = 15000) {
  const [d] = await Promise.all([page.waitForEvent('download', { timeout: delai }), declencher()]);
  return { nom: d.suggestedFilename(), octets: fs.readFileSync(await d.path()) };
}

// Chooses a file in the open input and waits until the page has handled it (it then clears the input).
async function ouvrirFichier(page, contenu, nom = 'tableau.caa') {
  const entree = page.locator('#fichierOuvrir');
  await entree.setInputFiles({ name: nom, mimeType: 'application/octet-stream', buffer: Buffer.from(contenu) });
  await page.waitForFunction(() => document.getElementById('fichierOuvrir').value === '', null, {
    polling: 20,
    timeout: 15000,
  });
}

// The records kept in IndexedDB, as [key, value] pairs.
const lireEnregistrements = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        const o = indexedDB.open('caa-editeur', 1);
        o.onupgradeneeded = () => o.result.createObjectStore('brouillon');
        o.onsuccess = () => {
          const magasin = o.result.transaction('brouillon').objectStore('brouillon');
          const cles = magasin.getAllKeys();
          const valeurs = magasin.getAll();
          valeurs.onsuccess = () => {
            o.result.close();
            resolve(cles.result.map((k, i) => [k, valeurs.result[i]]));
          };
        };
      }),
  );

// One browser and one static server for the calling test file; `ouvrir(options)` opens /editor/ with them.
const environnementEditeur = () =>
  environnementPage((navigateur, url, options) => ouvrirEditeur(navigateur, `${url}/editor/`, options));

module.exports = {
  DEBUT,
  CLE_BROUILLON,
  AILLEURS,
  tableauEssai,
  ouvrirEditeur,
  environnementEditeur,
  vue,
  cases,
  texteBrouillon,
  lireBrouillon,
  brouillonApres,
  saisirNombre,
  telecharger,
  ouvrirFichier,
  attendreDemarrage,
  attendreImages,
  lireEnregistrements,
};
