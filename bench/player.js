'use strict';
// Player figures in Chromium, each as a median over one run, then the same with the CPU throttled 4×
// (a stand-in for a low-end tablet). Only ratios measured in the same run compare: the machine is shared.
//   - afficher of a 12 × 12 page of 144 distinct 300 px PNG pictures, shown for the first time;
//   - a bare baseline: the same 144 cells built by plain DOM calls into a detached container, attached once;
//   - a change to a page already shown, against the first display of that page;
//   - one scanning step over full cycles;
//   - a folder cell chosen on a 6 × 8 page of pictures, until the next page is painted;
//   - a real touch (DevTools touch events) on a folder cell of a 6 × 8 and of a 12 × 12 page of distinct
//     400 × 300 JPEG photos, to the next paint as Event Timing reports it, on a first visit of the next page
//     and on a revisit, split into input delay, handlers (showing the page) and the rest (style, layout, paint).
// Run through bench/player (see the README).
const fs = require('node:fs');
const path = require('node:path');
const { demarrerServeur } = require('../tests/web/aide/serveur');
const { lancerNavigateur, nouvellePage } = require('../tests/web/aide/navigateur');
const { GRILLE_MONTREE } = require('../tests/web/aide/hote-lecteur');
const { mediane } = require('./mediane');

const MESURES = Math.max(5, Number(process.argv[2]) || 30);
const LOT = 5;
// Pages of distinct photos per touched size: as many first visits less one.
const TOUCHERS = Math.max(4, Math.round(MESURES / 4));
const HOTE = fs.readFileSync(path.join(__dirname, '../tests/web/hote-lecteur.html'), 'utf8');

// In the page: distinct PNG pictures of 300 × 300 drawn on a canvas; boards made of them.
function preparer() {
  const canevas = document.createElement('canvas');
  canevas.width = 300;
  canevas.height = 300;
  const g = canevas.getContext('2d');
  const image = (i) => {
    g.clearRect(0, 0, 300, 300);
    g.fillStyle = `hsl(${(i * 37) % 360} 70% 55%)`;
    g.beginPath();
    g.arc(150, 130, 90 + (i % 5) * 8, 0, Math.PI * 2);
    g.fill();
    g.lineWidth = 14;
    g.strokeStyle = '#1d1f23';
    g.strokeRect(40 + (i % 7) * 4, 200, 220, 70);
    g.fillStyle = '#1d1f23';
    g.font = 'bold 48px sans-serif';
    g.fillText(String(i), 110, 255);
    return canevas.toDataURL('image/png');
  };
  const cases = (n, depuis) =>
    Array.from({ length: n }, (_, k) => ({
      label: `mot ${depuis + k}`,
      image: image(depuis + k),
      categorie: 'nom',
    }));
  const page = (id, nom, lignes, colonnes, c) => ({ id, nom, lignes, colonnes, cases: c });
  const grandes = cases(144, 0);
  // Two 12 × 12 pages with the same pictures in another order, so that either can be shown "again".
  window.tableauGrand = {
    nom: 'Banc',
    pages: {
      a: page('a', 'Grande page', 12, 12, grandes),
      b: page('b', 'Autre page', 12, 12, grandes.slice().reverse()),
    },
    reglages: { balayage: { actif: false, mode: 'pas', type: 'ligne', antiRebond: 0 } },
  };
  // 6 × 8 pages: the first cell of each opens the other one.
  const dossier = (lien) => ({ label: 'dossier', image: image(500), categorie: 'dossier', action: 'lien', lien });
  window.tableauMoyen = {
    nom: 'Banc 6 × 8',
    pages: {
      un: page('un', 'Page un', 6, 8, [dossier('deux'), ...cases(47, 200)]),
      deux: page('deux', 'Page deux', 6, 8, [dossier('un'), ...cases(47, 300)]),
    },
  };
  window.lecteur = new CAA.Lecteur(document.getElementById('racine'), window.tableauGrand);
  return grandes.reduce((n, c) => n + c.image.length, 0);
}

// In the page: wait until every picture is decoded and two frames have gone by.
function reposer() {
  return Promise.all([...document.images].map((i) => i.decode().catch(() => {}))).then(
    () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),
  );
}

// In the page: the mean of `lot` displays of the 12 × 12 page, in ms, script alone then with the layout it
// causes (batches smooth out the slices in which throttling runs the page). `genre`: "premier" (a page
// the player has not shown yet), "deja" (a change to a page already shown), "nu" (the bare baseline, built
// in place of what the player shows, as the player's display replaces it).
function mesurerAffichage({ genre, lot, montree }) {
  const l = window.lecteur;
  const racine = document.getElementById('racine');
  const cases = window.tableauGrand.pages.a.cases;
  const nu = () => {
    const grille = document.createElement('div');
    grille.className = 'caa-grille';
    grille.style.gridTemplateColumns = 'repeat(12, minmax(0, 1fr))';
    grille.style.gridTemplateRows = 'repeat(12, minmax(0, 1fr))';
    for (const c of cases) {
      const b = document.createElement('button');
      b.className = 'caa-case';
      const img = document.createElement('img');
      img.className = 'caa-case-img';
      img.src = c.image;
      const texte = document.createElement('span');
      texte.className = 'caa-case-txt';
      texte.textContent = c.label;
      b.append(img, texte);
      grille.append(b);
    }
    const scene = document.createElement('div');
    scene.className = 'caa-scene';
    scene.append(grille);
    racine.replaceChildren(scene);
  };
  let script = 0;
  let complet = 0;
  // The player alternates between its two pages; the one it opens is forgotten first for a first display.
  for (let k = 0; k < lot; k += 1) {
    const cible = l.pageId === 'a' ? 'b' : 'a';
    if (genre === 'premier') l._vues.delete(l.tableau.pages[cible]);
    const t0 = performance.now();
    if (genre === 'nu') nu();
    else l.allerA(cible, true);
    const t1 = performance.now();
    void racine.getBoundingClientRect();
    void racine.querySelector(`${montree} > :last-child`).offsetWidth;
    script += t1 - t0;
    complet += performance.now() - t0;
  }
  return [script / lot, complet / lot];
}

// In the page: the length of each step over full cycles (bar and 12 rows, then each row chosen and
// scanned twice), layout included (scrollIntoView causes it).
function mesurerBalayage(cycles) {
  const l = window.lecteur;
  const pas = [];
  const un = () => {
    const t0 = performance.now();
    l._avancer();
    pas.push(performance.now() - t0);
  };
  for (let c = 0; c < cycles; c += 1) {
    l.afficher();
    const groupes = l.bal.groupes.length;
    for (let g = 0; g < groupes; g += 1) {
      while (l.bal.phase !== 'groupe' || l.bal.g !== g) un();
      l._valider();
      while (l.bal.phase === 'case') un();
    }
  }
  return pas;
}

// In the page: a folder cell chosen at the start of a frame, until that frame is painted (a message
// posted from the frame's own callback runs once its rendering is done). `premier`: the next page is
// forgotten first, as when it opens for the first time without having been made ready.
function choisirDossier({ premier, montree }) {
  const l = window.lecteur;
  const dossier = document.querySelector(`#racine ${montree} > .caa-dossier`);
  if (premier) l._vues.delete(l.tableau.pages[l.pageId === 'un' ? 'deux' : 'un']);
  return new Promise((fin) =>
    requestAnimationFrame(() => {
      const t0 = performance.now();
      dossier.click();
      const canal = new MessageChannel();
      canal.port1.onmessage = () => fin(performance.now() - t0);
      canal.port2.postMessage(0);
    }),
  );
}

// In the page: `pages` pages of `lignes` × `colonnes` distinct photos, chained: cell 0 of each page opens
// the next one, cell 1 the previous one. Every interaction's Event Timing entries are kept from now on.
function preparerPhotos({ pages, lignes, colonnes }) {
  const canevas = document.createElement('canvas');
  canevas.width = 400;
  canevas.height = 300;
  const g = canevas.getContext('2d');
  const photo = (i) => {
    const fond = g.createLinearGradient(0, 0, 0, 300);
    fond.addColorStop(0, `hsl(${(i * 47) % 360} 60% 75%)`);
    fond.addColorStop(1, `hsl(${(i * 91) % 360} 50% 35%)`);
    g.fillStyle = fond;
    g.fillRect(0, 0, 400, 300);
    g.fillStyle = `hsl(${(i * 13) % 360} 80% 50%)`;
    g.beginPath();
    g.arc(80 + (i % 9) * 30, 90 + (i % 4) * 25, 50, 0, Math.PI * 2);
    g.fill();
    return canevas.toDataURL('image/jpeg', 0.85);
  };
  const n = lignes * colonnes;
  const ids = Array.from({ length: pages }, (_, p) => `p${p}`);
  const liste = ids.map((id, p) => ({
    id,
    nom: id,
    lignes,
    colonnes,
    cases: Array.from({ length: n }, (_, k) => {
      const c = { label: `photo ${p}-${k}`, image: photo(p * n + k), categorie: 'nom' };
      if (k < 2)
        Object.assign(c, { categorie: 'dossier', action: 'lien', lien: ids[(p + (k === 0 ? 1 : pages - 1)) % pages] });
      return c;
    }),
  }));
  window.lecteur.charger({ nom: 'Photos', accueil: 'p0', pages: Object.fromEntries(liste.map((p) => [p.id, p])) });
  if (!window.__interactions) {
    window.__interactions = [];
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) {
        if (!e.interactionId) continue;
        window.__interactions.push(e.toJSON());
        if (e.name === 'click' && window.__clicRecu) window.__clicRecu();
      }
    }).observe({ type: 'event', durationThreshold: 16, buffered: true });
  }
}

// Touches cell `k` of the page shown and returns the interaction's Event Timing parts in ms, from its longest
// entry: { total, attente, gestion, rendu } (input delay, handlers, then style, layout and paint).
async function toucherCase(page, k) {
  const avant = await page.evaluate(() => {
    window.__clic = new Promise((r) => {
      window.__clicRecu = r;
    });
    return { n: window.__interactions.length, page: window.lecteur.pageId };
  });
  const b = await page.locator(`#racine ${GRILLE_MONTREE} > .caa-case`).nth(k).boundingBox();
  await page.touchscreen.tap(b.x + b.width / 2, b.y + b.height / 2);
  // The click opens the page; its entry comes once the next frame is painted. It is awaited rather than
  // polled for: a polling timer of the bench's own could run between the touch and that paint.
  await page.evaluate(() => window.__clic);
  return page.evaluate((a) => {
    if (window.lecteur.pageId === a.page) throw new Error('the touch opened no page');
    const n = a.n;
    const nouvelles = window.__interactions.slice(n);
    const id = nouvelles.find((e) => e.name === 'click').interactionId;
    const e = nouvelles.filter((x) => x.interactionId === id).reduce((a, x) => (x.duration > a.duration ? x : a));
    return {
      total: e.duration,
      attente: e.processingStart - e.startTime,
      gestion: e.processingEnd - e.processingStart,
      rendu: e.startTime + e.duration - e.processingEnd,
    };
  }, avant);
}

// First visits along the chain of pages, then revisits back and forth between the last two.
async function touchers(page, cdp, lignes, colonnes, pages) {
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  await page.evaluate(preparerPhotos, { pages, lignes, colonnes });
  await page.evaluate(reposer);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  const premier = [];
  const deja = [];
  for (let p = 1; p < pages; p += 1) {
    premier.push(await toucherCase(page, 0));
    await page.evaluate(reposer);
  }
  for (let r = 0; r < 2 * pages; r += 1) {
    deja.push(await toucherCase(page, r % 2 === 0 ? 1 : 0));
    await page.evaluate(reposer);
  }
  const parts = (v) =>
    Object.fromEntries(['total', 'attente', 'gestion', 'rendu'].map((c) => [c, mediane(v.map((x) => x[c]))]));
  return { premier: parts(premier), deja: parts(deja) };
}

const ms = (x) => `${x.toFixed(2).padStart(7)} ms`;
const fois = (x) => `${x.toFixed(2)} ×`;

// The three kinds of display measured in turn, so that the load of the machine weighs on each alike.
async function affichages(page) {
  const genres = ['premier', 'nu', 'deja'];
  const v = Object.fromEntries(genres.map((g) => [g, { script: [], complet: [] }]));
  for (let k = 0; k < MESURES + 2; k += 1) {
    for (const genre of genres) {
      const [a, b] = await page.evaluate(mesurerAffichage, { genre, lot: LOT, montree: GRILLE_MONTREE });
      await page.evaluate(reposer);
      if (k < 2) continue;
      v[genre].script.push(a);
      v[genre].complet.push(b);
    }
  }
  return Object.fromEntries(genres.map((g) => [g, { script: mediane(v[g].script), complet: mediane(v[g].complet) }]));
}

async function figures(page) {
  await page.evaluate(() => window.lecteur.charger(window.tableauGrand));
  await page.evaluate(reposer);
  const { premier, nu, deja } = await affichages(page);

  await page.evaluate(() => {
    window.tableauGrand.reglages.balayage.actif = true;
    window.lecteur.charger(window.tableauGrand);
  });
  const pas = mediane(await page.evaluate(mesurerBalayage, Math.max(1, Math.round(MESURES / 10))));
  await page.evaluate(() => {
    window.tableauGrand.reglages.balayage.actif = false;
  });

  await page.evaluate(() => window.lecteur.charger(window.tableauMoyen));
  const dossier = { premier: [], deja: [] };
  // Each round: the next page opened for the first time, then two pages opened again.
  for (let k = 0; k < MESURES + 3; k += 1) {
    for (const genre of ['premier', null, null, 'deja']) {
      await page.evaluate(reposer);
      const t = await page.evaluate(choisirDossier, { premier: genre === 'premier', montree: GRILLE_MONTREE });
      if (k >= 3 && genre) dossier[genre].push(t);
    }
  }
  return { premier, nu, deja, pas, dossier: { premier: mediane(dossier.premier), deja: mediane(dossier.deja) } };
}

function imprimer(f) {
  console.log(
    `  afficher, page 12 × 12 montrée pour la première fois : ${ms(f.premier.script)}   (mise en page comprise ${ms(f.premier.complet)})`,
  );
  console.log(
    `  base nue, mêmes 144 cases par appels DOM simples     : ${ms(f.nu.script)}   (mise en page comprise ${ms(f.nu.complet)})`,
  );
  console.log(
    `  rapport afficher / base nue                         : ${fois(f.premier.script / f.nu.script)}   (mise en page comprise ${fois(f.premier.complet / f.nu.complet)})`,
  );
  console.log(
    `  changement vers une page déjà montrée               : ${ms(f.deja.script)}   (mise en page comprise ${ms(f.deja.complet)})`,
  );
  console.log(
    `  rapport déjà montrée / première fois                : ${fois(f.deja.script / f.premier.script)}   (mise en page comprise ${fois(f.deja.complet / f.premier.complet)})`,
  );
  console.log(`  un pas de balayage (cycles complets, 12 × 12)       : ${ms(f.pas)}`);
  console.log(
    `  dossier choisi, page 6 × 8 suivante peinte          : ${ms(f.dossier.premier)} la première fois, ${ms(f.dossier.deja)} déjà montrée`,
  );
}

function imprimerToucher(nom, t) {
  const ligne = (x) =>
    `${ms(x.total)}  (attente ${ms(x.attente)}, gestion ${ms(x.gestion)}, style, mise en page et peinture ${ms(x.rendu)})`;
  console.log(`  toucher un dossier, page ${nom} de photos, première visite : ${ligne(t.premier)}`);
  console.log(`  toucher un dossier, page ${nom} de photos, déjà visitée    : ${ligne(t.deja)}`);
}

(async () => {
  const serveur = await demarrerServeur({ '/hote-lecteur.html': { corps: HOTE } });
  const navigateur = await lancerNavigateur();
  try {
    const page = await nouvellePage(navigateur, { hasTouch: true });
    await page.goto(`${serveur.url}/hote-lecteur.html`);
    const octets = await page.evaluate(preparer);
    const cdp = await page.context().newCDPSession(page);
    console.log(
      `Lecteur, Chromium ${navigateur.version()}, ${MESURES} mesures par médiane ; pictogrammes PNG 300 × 300 en data URL (${(octets / 1024).toFixed(0)} Kio pour 144)`,
    );
    for (const taux of [1, 4]) {
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: taux });
      const f = await figures(page);
      console.log(taux === 1 ? 'Processeur à pleine vitesse' : `Processeur ralenti ${taux} × (DevTools)`);
      imprimer(f);
    }
    // The child's page change on a slow tablet: a real touch, at 4× only (the photos are drawn at full speed).
    for (const [nom, lignes, colonnes] of [
      ['6 × 8', 6, 8],
      ['12 × 12', 12, 12],
    ]) {
      imprimerToucher(nom, await touchers(page, cdp, lignes, colonnes, TOUCHERS));
    }
    if (page.erreurs.length) throw page.erreurs[0];
  } finally {
    await navigateur.close();
    await serveur.fermer();
  }
})().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
