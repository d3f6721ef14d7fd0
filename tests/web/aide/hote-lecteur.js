'use strict';
// Host page of the player tests: a full-screen root element, the CAA module and a few records
// (keys that reached the page, the screen at each utterance). Factories of test boards.
const fs = require('node:fs');
const path = require('node:path');
const { environnementPage, nouvellePage, garderContexte } = require('./navigateur');
const { PNG, cellule } = require('./tableaux');

const HOTE = fs.readFileSync(path.join(__dirname, '..', 'hote-lecteur.html'), 'utf8');
const T0 = Date.UTC(2026, 0, 5, 9, 0, 0);
// The grid shown: the player keeps the pages it made ready beside it, hidden.
const GRILLE_MONTREE = '.caa-grille:not(.caa-prete)';

// pages: { id: { nom, lignes, colonnes, cases, retourAuto } }; the first is home unless stated otherwise.
function tableau(pages, reglages = {}, accueil) {
  const p = {};
  for (const [id, page] of Object.entries(pages)) p[id] = { id, retourAuto: false, ...page };
  return {
    format: 'zelvane-caa',
    version: 1,
    nom: 'Essai',
    accueil: accueil || Object.keys(pages)[0],
    pages: p,
    reglages,
  };
}

// Scanning settings with the tests' values: no debounce unless needed.
function balayage(b = {}) {
  return { balayage: { actif: true, mode: 'auto', type: 'ligne', intervalle: 1000, antiRebond: 0, ...b } };
}

// One browser and one server of the host page for the calling test file. `env.ouvrir(options)` gives a
// fresh document of the host, page clock stopped. One page per kind of screen (touch or not), kept from
// one test to the next: the installed clock stays stopped across navigations.
function environnementLecteur() {
  const pages = new Map();
  return environnementPage(
    async (navigateur, url, { hasTouch = false, viewport = { width: 1280, height: 800 } } = {}) => {
      const adresse = `${url}/hote-lecteur.html`;
      let page = pages.get(hasTouch);
      if (page) {
        page.erreurs.length = 0;
        await page.setViewportSize(viewport);
        await page.goto(adresse);
        return page;
      }
      page = await nouvellePage(navigateur, { hasTouch, viewport });
      await page.clock.install({ time: T0 });
      await page.goto(adresse);
      await page.clock.pauseAt(T0 + 10000);
      garderContexte(page.context());
      pages.set(hasTouch, page);
      return page;
    },
    { '/hote-lecteur.html': { corps: HOTE } },
  );
}

// Creates the player on #racine. `extras`: [{ icone, titre, libre }]; each one's action records its title in window.__extras.
async function creerLecteur(page, t, extras) {
  await page.evaluate(
    ({ t, extras }) => {
      window.__extras = [];
      const options = extras
        ? {
            boutonsSupplementaires: extras.map((x) => ({
              ...x,
              action: (e) => window.__extras.push([x.titre, e.type]),
            })),
          }
        : undefined;
      window.lecteur = new CAA.Lecteur(document.getElementById('racine'), t, options);
    },
    { t, extras },
  );
}

// What the player shows, in a form easy to compare.
function vue(page) {
  return page.evaluate((montree) => {
    const racine = document.getElementById('racine');
    const textes = (sel) => [...racine.querySelectorAll(sel)].map((e) => e.textContent);
    const barre = racine.querySelector('.caa-barre');
    return {
      barre: !!barre,
      titre: racine.querySelector('.caa-titre-page').textContent,
      outils: textes('.caa-outil-txt'),
      vide: textes('.caa-phrase-vide'),
      mots: textes('.caa-mot-txt'),
      cases: [...racine.querySelectorAll(`${montree} > *`)].map((e) =>
        e.tagName === 'BUTTON' ? e.getAttribute('aria-label') : null,
      ),
    };
  }, GRILLE_MONTREE);
}

// The highlight: the name of the element in magenta, or the bracketed list of the group in orange.
function surbrillance(page) {
  return page.evaluate(() => {
    const nom = (e) => e.getAttribute('aria-label') || e.textContent;
    const item = [...document.querySelectorAll('.caa-scan')].map(nom);
    const groupe = [...document.querySelectorAll('.caa-scan-groupe')].map(nom);
    if (item.length && groupe.length) return `mélange ${item} / ${groupe}`;
    if (item.length) return item.join('|');
    return groupe.length ? `[${groupe.join(',')}]` : '';
  });
}

const paroles = (page) => page.evaluate(() => window.__parole.map((p) => p.texte));

async function cliquerCase(page, nom) {
  await page.locator(`#racine ${GRILLE_MONTREE} > button[aria-label="${nom}"]`).click();
}

async function cliquerOutil(page, titre) {
  await page.locator('#racine .caa-outil').getByText(titre, { exact: true }).click();
}

// prettier-ignore
module.exports = {
  PNG, T0, GRILLE_MONTREE, cellule, tableau, balayage, environnementLecteur, creerLecteur, vue, surbrillance, paroles,
  cliquerCase, cliquerOutil,
};
