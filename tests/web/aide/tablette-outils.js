'use strict';
// Shared setup for the tablet player page tests: a page opened on /player/ with its clock paused,
// an optional fake AndroidBridge and optional browser storage, plus readers of what the page shows.
const { nouvellePage, environnementPage } = require('./navigateur');
const { cellule } = require('./tableaux');

const DEBUT = new Date('2026-03-02T08:00:00Z');

// A two-page board whose home page is titled after the board, so that the player's page title tells
// which board is shown. The "Aller" cell opens the second page "Suite".
function tableauTest(nom, reglages = {}) {
  return {
    format: 'zelvane-caa',
    version: 1,
    nom,
    accueil: 'pAccueil',
    pages: {
      pAccueil: {
        id: 'pAccueil',
        nom: 'Accueil ' + nom,
        lignes: 1,
        colonnes: 2,
        retourAuto: false,
        cases: [cellule('Aller', { action: 'lien', lien: 'pSuite', categorie: 'dossier' }), cellule('bonjour')],
      },
      pSuite: { id: 'pSuite', nom: 'Suite', lignes: 1, colonnes: 1, retourAuto: false, cases: [cellule('pomme')] },
    },
    reglages,
  };
}

const texteTableau = (nom, reglages) => JSON.stringify(tableauTest(nom, reglages));

// `pont`: see aide/doublures.js (absent: browser mode). `stockage`: localStorage entries written once,
// before the first start of the page (a reload keeps what the page itself stored).
// `stockageCasse`: every localStorage access throws, as in a web view without DOM storage.
// Other members go to the browser context (hasTouch…).
async function ouvrirTablette(navigateur, url, { pont, voix, stockage, stockageCasse, ...optionsContexte } = {}) {
  const page = await nouvellePage(navigateur, { pont, voix, ...optionsContexte });
  if (stockage) {
    await page.context().addInitScript((entrees) => {
      if (sessionStorage.getItem('__seme')) return;
      sessionStorage.setItem('__seme', '1');
      for (const [cle, valeur] of Object.entries(entrees)) localStorage.setItem(cle, valeur);
    }, stockage);
  }
  if (stockageCasse) {
    await page.context().addInitScript(() => {
      Object.defineProperty(window, 'localStorage', {
        get() {
          throw new Error('stockage refusé');
        },
      });
    });
  }
  page.alertes = [];
  page.on('dialog', (d) => {
    page.alertes.push(d.message());
    d.accept();
  });
  await page.clock.install({ time: DEBUT });
  // The clock runs from install until paused: pause well after install so that a loaded machine
  // never finds the pause time already behind it.
  await page.clock.pauseAt(new Date(DEBUT.getTime() + 10000));
  await page.goto(url + '/player/');
  return page;
}

// What the page shows: each fixed element's visibility as the browser renders it, and the player's page title.
function etat(page) {
  return page.evaluate(() => {
    const vu = (id) => document.getElementById(id).checkVisibility();
    const titre = document.querySelector('#app .caa-titre-page');
    return {
      accueil: vu('accueil'),
      autorisation: vu('autorisation'),
      menu: vu('menu'),
      recu: vu('recu'),
      alerteVoix: vu('alerteVoix'),
      titre: titre ? titre.textContent : null,
      texteRecu: document.getElementById('recu').textContent,
    };
  });
}

const appelsPont = (page, nom) => page.evaluate((n) => (window.__appelsPont || []).filter((a) => a[0] === n), nom);

const lireStockage = (page, cle) => page.evaluate((c) => localStorage.getItem(c), cle);

// A held press on the menu button with a real pointer; `ms` of page time pass while it is held.
async function appuyerMenu(page, ms, { relacher = true } = {}) {
  const boite = await page.locator('#menuBtn').boundingBox();
  await page.mouse.move(boite.x + boite.width / 2, boite.y + boite.height / 2);
  await page.mouse.down();
  await page.clock.runFor(ms);
  if (relacher) await page.mouse.up();
}

// Opens the menu with a press held long enough for the default hold time.
const ouvrirMenu = (page) => appuyerMenu(page, 2100);

// Chooses a file in the import input of a screen and waits until the page has handled it, which it
// shows by clearing the input (so that the same file can be chosen again).
async function importer(page, ecran, contenu, nom = 'tableau.caa') {
  const entree = page.locator(`#${ecran} input.importer`);
  await entree.setInputFiles({ name: nom, mimeType: 'application/octet-stream', buffer: Buffer.from(contenu) });
  await page.waitForFunction((e) => e.value === '', await entree.elementHandle(), { polling: 20, timeout: 3000 });
}

// One browser and one static server for the calling test file; `ouvrir(options)` opens the page with them.
const environnementTablette = () => environnementPage(ouvrirTablette);

module.exports = {
  DEBUT,
  tableauTest,
  texteTableau,
  ouvrirTablette,
  environnementTablette,
  etat,
  appelsPont,
  lireStockage,
  appuyerMenu,
  ouvrirMenu,
  importer,
};
