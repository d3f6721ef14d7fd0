'use strict';
// The editor in a browser with a persistent profile, as the launcher's app window has: what the page stores
// outlives closing the browser, and the next start of the same profile finds it.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { installerDoublures } = require('./doublures');
const { DRAPEAUX } = require('./navigateur');
const { AILLEURS } = require('./editeur');
const { grandTableau } = require('./tableaux');

const nouveauProfil = () => fs.mkdtempSync(path.join(os.tmpdir(), 'caa-profil-'));

// Starts the browser on the profile folder `dossier` and opens `url` in its first window, with real timers.
async function ouvrirProfil(dossier, url) {
  const contexte = await chromium.launchPersistentContext(dossier, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: DRAPEAUX,
    viewport: { width: 1280, height: 800 },
  });
  await contexte.addInitScript(installerDoublures, {});
  const page = contexte.pages()[0] || (await contexte.newPage());
  page.erreurs = [];
  page.on('pageerror', (e) => page.erreurs.push(e));
  await page.goto(url);
  return page;
}

// One test's own profile folder: `corps(dossier, ouvrir)` opens its windows with `ouvrir(url)` (see ouvrirProfil);
// whatever browser is still open on it is closed and the folder removed when the test ends, failed or not.
async function avecProfil(corps) {
  const dossier = nouveauProfil();
  const contextes = [];
  const ouvrir = async (url) => {
    const page = await ouvrirProfil(dossier, url);
    contextes.push(page.context());
    return page;
  };
  try {
    await corps(dossier, ouvrir);
  } finally {
    for (const c of contextes) await c.close();
    fs.rmSync(dossier, { recursive: true, force: true });
  }
}

// Closes the window as its user does (the page is unloaded), then the browser.
async function fermerProfil(page) {
  await page.close();
  await page.context().close();
}

// Kills the browser of the profile folder `dossier` at once, as a crash or a power cut does: nothing runs in its
// pages, nothing is flushed. Its main process is the one of that profile without a --type= of its own.
async function tuerProfil(page, dossier) {
  const drapeau = `--user-data-dir=${dossier}`;
  const principal = fs
    .readdirSync('/proc')
    .filter((pid) => /^\d+$/.test(pid))
    .find((pid) => {
      let args;
      try {
        args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      } catch {
        return false;
      }
      return args.includes(drapeau) && !args.some((a) => a.startsWith('--type='));
    });
  if (!principal) throw new Error(`no browser runs on ${dossier}`);
  const fin = new Promise((r) => page.context().once('close', r));
  process.kill(Number(principal), 'SIGKILL');
  await fin;
}

// On this shared machine a big board may take long to open and restore.
const attendreGrille = (page) =>
  page.waitForFunction(() => document.getElementById('grilleEdition').children.length > 0, null, {
    polling: 50,
    timeout: 120000,
  });

// Opens the big board (`tableau`) in the editor of a persistent profile; its draft goes to IndexedDB.
async function ouvrirGrandTableau(page, dossier, tableau = grandTableau()) {
  const fichier = path.join(dossier, 'grand.caa');
  fs.writeFileSync(fichier, JSON.stringify(tableau));
  await attendreGrille(page);
  await page.setInputFiles('#fichierOuvrir', fichier);
  await page.waitForFunction((t) => document.getElementById('etat').textContent === t, AILLEURS, {
    polling: 50,
    timeout: 120000,
  });
}

module.exports = { avecProfil, ouvrirProfil, fermerProfil, tuerProfil, attendreGrille, ouvrirGrandTableau };
