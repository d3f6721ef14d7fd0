'use strict';
// The editor in a browser with a persistent profile, as the launcher's app window has: what the page stores
// outlives closing the browser, and the next start of the same profile finds it.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { installerDoublures } = require('./doublures');
const { DRAPEAUX } = require('./navigateur');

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

// Closes the window as its user does (the page is unloaded), then the browser.
async function fermerProfil(page) {
  await page.close();
  await page.context().close();
}

module.exports = { nouveauProfil, ouvrirProfil, fermerProfil };
