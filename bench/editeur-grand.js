'use strict';
// Big photo board against a one-page board, in one run: for each action, the longest main-thread task and the
// total blocking time (sum of what each task spends beyond 50 ms), from the page's 'longtask' entries (tasks of
// 50 ms or less are not reported: "< 50"). Medians of `mesures` tries. Typing and selecting again at 4 × CPU
// throttling. Memory: the heap that one photo edit adds to the history, and the heap after 100 edits, as ratios
// to the board's .caa size.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { nouvellePage } = require('../tests/web/aide/navigateur');
const { mediane } = require('./mediane');

// In the page: `pages` pages of 12 × 12 cells with `images` distinct noisy JPEG photos (about 8 KB each), about
// 8 MB of .caa for 40 pages and 1 000 photos.
function fabriquer({ pages, images }) {
  const canevas = document.createElement('canvas');
  canevas.width = 96;
  canevas.height = 96;
  const g = canevas.getContext('2d');
  const photos = [];
  for (let k = 0; k < images; k += 1) {
    const d = g.createImageData(96, 96);
    for (let i = 0; i < d.data.length; i += 1)
      d.data[i] = i % 4 === 3 ? 255 : (k * 7 + Math.floor(Math.random() * 160)) % 256;
    g.putImageData(d, 0, 0);
    photos.push(canevas.toDataURL('image/jpeg', 0.85));
  }
  const t = { format: 'zelvane-caa', version: 1, nom: 'Banc', accueil: 'p0', pages: {}, reglages: {} };
  for (let p = 0; p < pages; p += 1) {
    const cases = [];
    // Each photo in one cell, as a family's board has them; the cells past the last photo carry words only.
    for (let k = 0; k < 144; k += 1)
      cases.push({ label: `mot ${k}`, image: photos[p * 144 + k] || null, categorie: 'nom' });
    t.pages[`p${p}`] = { id: `p${p}`, nom: `Page ${p}`, lignes: 12, colonnes: 12, cases };
  }
  return JSON.stringify(t);
}

// In the page: a camera-sized JPEG (3000 × 2250 of noise, as a family's photo before the editor reduces it), as base64.
function photoAppareil() {
  const canevas = document.createElement('canvas');
  canevas.width = 3000;
  canevas.height = 2250;
  const g = canevas.getContext('2d');
  for (let k = 0; k < 400; k += 1) {
    g.fillStyle = `hsl(${(k * 37) % 360} 60% ${30 + (k % 40)}%)`;
    g.fillRect((k * 151) % 3000, (k * 97) % 2250, 300, 220);
  }
  return canevas.toDataURL('image/jpeg', 0.9).split(',')[1];
}

const ATTENTE = 400;

// Runs `agir` and returns [longest task, total blocking time] of the tasks that started from then on, in ms.
async function mesurer(page, agir, attente = ATTENTE) {
  const t0 = await page.evaluate(() => performance.now());
  await agir();
  await page.waitForTimeout(attente);
  return page.evaluate((debut) => {
    const taches = window.__taches.filter(([t]) => t >= debut).map(([, d]) => d);
    return [Math.max(0, ...taches), taches.reduce((n, d) => n + d - 50, 0)];
  }, t0);
}

async function ouvrir(page, fichier) {
  await page.setInputFiles('#fichierOuvrir', fichier);
  await page.waitForFunction(() => document.getElementById('fichierOuvrir').value === '', null, { timeout: 120000 });
}

async function tasDuTas(client) {
  await client.send('HeapProfiler.collectGarbage');
  return (await client.send('Runtime.getHeapUsage')).usedSize;
}

// Every action once on the board of `fichier`, `mesures` times; returns { action: [[longest, blocking]…] }.
async function parcourir(navigateur, adresse, { fichier, photo }, mesures) {
  const page = await nouvellePage(navigateur, { viewport: { width: 1366, height: 768 }, acceptDownloads: true });
  await page.addInitScript(() => {
    window.__taches = [];
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) window.__taches.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask' });
  });
  const client = await page.context().newCDPSession(page);
  await page.goto(adresse);
  await page.waitForFunction(() => document.getElementById('grilleEdition').children.length > 0);
  const r = {};
  const noter = (nom, v) => {
    (r[nom] ||= []).push(v);
  };
  const cellule = (k) => page.locator('#grilleEdition .caa-case').nth(k);
  for (let m = 0; m < mesures; m += 1) {
    noter('ouvrir le .caa', await mesurer(page, () => ouvrir(page, fichier), 1500));
    noter('changer de page', await mesurer(page, () => page.click(`#listePages li:nth-child(${1 + (m % 2)})`)));
    noter('choisir une case', await mesurer(page, () => cellule(m + 1).click()));
    await page.focus('#pLabel');
    noter('une touche dans le texte', await mesurer(page, () => page.keyboard.press('x')));
    noter('écriture du brouillon', await mesurer(page, () => Promise.resolve(), 1200));
    noter('glisser une case', await mesurer(page, () => cellule(m + 2).dragTo(cellule(m + 3))));
    noter('annuler', await mesurer(page, () => page.click('#btnAnnuler')));
    noter('rétablir', await mesurer(page, () => page.click('#btnRetablir')));
    // Read, reduced and stored in the cell, then its draft write.
    await cellule(m + 5).click();
    noter(
      'ajouter une photo',
      await mesurer(
        page,
        async () => {
          const avant = await cellule(m + 5)
            .locator('img')
            .getAttribute('src')
            .catch(() => null);
          await page.setInputFiles('#pPhoto', photo);
          await page.waitForFunction(
            ([k, a]) => {
              const img = document.querySelectorAll('#grilleEdition .caa-case')[k].querySelector('img');
              return img && img.getAttribute('src') !== a;
            },
            [m + 5, avant],
            { timeout: 60000 },
          );
        },
        1200,
      ),
    );
    noter(
      '💾 Enregistrer',
      await mesurer(page, () =>
        Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.click('#btnEnregistrer')]),
      ),
    );
    noter(
      '▶ Tester puis un dossier',
      await mesurer(page, async () => {
        await page.click('#btnTester');
        await page.locator('#zoneTest .caa-case').first().click();
      }),
    );
    await page.keyboard.press('Escape');
    await page.waitForTimeout(800);
    await client.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    noter('choisir une case (4 ×)', await mesurer(page, () => cellule(m + 4).click(), 1200));
    await page.focus('#pLabel');
    noter('une touche dans le texte (4 ×)', await mesurer(page, () => page.keyboard.press('y'), 1200));
    await client.send('Emulation.setCPUThrottlingRate', { rate: 1 });
    await page.waitForTimeout(1500);
  }
  // Memory: one photo edit (a picture removed, then one pasted back) kept by the history, then 100 edits.
  await cellule(5).click();
  const avant = await tasDuTas(client);
  await page.click('#pRetirer');
  await page.waitForTimeout(1000);
  const etape = (await tasDuTas(client)) - avant;
  for (let k = 0; k < 100; k += 1) {
    await cellule(k % 100).click();
    await page.fill('#pTexte', `texte ${k}`);
  }
  await page.waitForTimeout(1500);
  const tas = await tasDuTas(client);
  await page.context().close();
  return { r, etape, tas };
}

async function banc(navigateur, serveur, mesures = 3) {
  const dossier = fs.mkdtempSync(path.join(os.tmpdir(), 'banc-editeur-'));
  try {
    const adresse = `${serveur.url}/editor/`;
    const fabrique = await nouvellePage(navigateur);
    await fabrique.goto(`${serveur.url}/editor/editor.css`);
    const grand = await fabrique.evaluate(fabriquer, { pages: 40, images: 1000 });
    const t = JSON.parse(grand);
    const petit = JSON.stringify({ ...t, pages: { p0: t.pages.p0, p1: t.pages.p1 } });
    const jpeg = Buffer.from(await fabrique.evaluate(photoAppareil), 'base64');
    await fabrique.context().close();
    const fichiers = {
      grand: path.join(dossier, 'grand.caa'),
      petit: path.join(dossier, 'petit.caa'),
      photo: path.join(dossier, 'photo.jpg'),
    };
    fs.writeFileSync(fichiers.grand, grand);
    fs.writeFileSync(fichiers.petit, petit);
    fs.writeFileSync(fichiers.photo, jpeg);
    const g = await parcourir(navigateur, adresse, { fichier: fichiers.grand, photo: fichiers.photo }, mesures);
    const p = await parcourir(navigateur, adresse, { fichier: fichiers.petit, photo: fichiers.photo }, mesures);
    const mo = (n) => `${(n / 1024 / 1024).toFixed(2)} Mo`;
    const ms = (x) => (x < 50 ? '< 50' : `${x.toFixed(0)} ms`);
    console.log(
      `Tableau de 40 pages 12 × 12, 1 000 photos distinctes (${mo(grand.length)}) contre ses 2 premières pages (${mo(petit.length)}), médianes de ${mesures}`,
    );
    console.log('action | plus longue tâche : grand, petit, rapport | blocage total : grand, petit');
    for (const action of Object.keys(g.r)) {
      const [lg, lp] = [g.r[action], p.r[action]].map((v) => mediane(v.map((x) => x[0])));
      const [bg, bp] = [g.r[action], p.r[action]].map((v) => mediane(v.map((x) => x[1])));
      const rapport = lg < 50 && lp < 50 ? '—' : (Math.max(lg, 50) / Math.max(lp, 50)).toFixed(1);
      console.log(
        `${action.padEnd(32)} | ${ms(lg).padStart(7)} ${ms(lp).padStart(7)} ${rapport.padStart(5)} | ${bg.toFixed(0).padStart(5)} ms ${bp.toFixed(0).padStart(5)} ms`,
      );
    }
    console.log(
      `Historique, une photo retirée : ${mo(g.etape)} (${(g.etape / grand.length).toFixed(3)} × le .caa) ; petit : ${mo(p.etape)}`,
    );
    console.log(
      `Tas après 100 modifications : ${mo(g.tas)} (${(g.tas / grand.length).toFixed(2)} × le .caa) ; petit : ${mo(p.tas)} (${(p.tas / petit.length).toFixed(2)} ×)`,
    );
  } finally {
    fs.rmSync(dossier, { recursive: true, force: true });
  }
}

module.exports = { banc };
