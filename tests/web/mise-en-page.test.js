'use strict';
// Every board legible on every screen: over grid sizes × screens × visuals, each cell's picture, emoji and
// label as Chromium draws them, on the tablet page, in test mode, in the editor grid and on the printed sheet.
// The corners of the table are saved to build/captures/ (mise-en-page-*.png) to be looked at.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { capturer, CAPTURES } = require('./aide/navigateur');
const { environnementEditeur, ouvrirFichier } = require('./aide/editeur');
const { ouvrirTablette } = require('./aide/tablette-outils');
// prettier-ignore
const {
  GRILLES, ECRANS, VISUELS, TEXTE_MIN, PART_IMAGE, PHOTOS_EN_PAGE, dessinerPhotos, tableauDe, ecrans, mesurerGrille,
} = require('./aide/mise-en-page');

const env = environnementEditeur();

const COINS_GRILLES = ['1×1', '12×12'];
const COINS_ECRANS = ['1024×600', '1920×1080'];
const VISUELS_CAPTURES = ['photo paysage', 'emoji', 'texte long'];

// Pictures are decoded outside the page's clock: measure once every shown picture is.
const decodees = (page) =>
  page.evaluate(() => Promise.all([...document.images].map((i) => i.decode().catch(() => {}))));

// Adds the faults of one case to `fautes` with a trace; saves a capture at the table's corners.
async function noter(vue, fautes, trace, r) {
  if (r.cases === 0) fautes.push(`${trace}: no cell drawn`);
  for (const f of r.fautes) fautes.push(`${trace}: ${f}`);
  const [surface, visuel, grille, ecran] = trace.split(' · ');
  if (COINS_GRILLES.includes(grille) && COINS_ECRANS.includes(ecran) && VISUELS_CAPTURES.includes(visuel)) {
    await vue.capturer(`mise-en-page-${surface}-${visuel.replace(' ', '-')}-${grille}-${ecran}`.replace(/×/g, 'x'));
  }
}

const verifier = async (page, vue, fautes, trace, options) =>
  noter(vue, fautes, trace, await page.evaluate(mesurerGrille, { min: TEXTE_MIN, part: PART_IMAGE, ...options }));

const nomEcran = ([l, h]) => `${l}×${h}`;

// The board arrives on the tablet page as one sent over USB does, into the page's one player.
async function recevoir(page, tableau) {
  await page.evaluate((t) => window.__pontConfig.checkInbox.file.push(window.__avecPhotos(t)), JSON.stringify(tableau));
  await page.clock.fastForward(3000);
  await decodees(page);
}

// A click or a key in the page itself: the table has hundreds of cases.
const cliquer = (page, selecteur, k = 0) =>
  page.evaluate(([s, i]) => document.querySelectorAll(s)[i].click(), [selecteur, k]);
const echap = (page) =>
  page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));

// In the page, in one go: the editor grid measured, then test mode opened and measured (left open when `garder`).
async function editeurEtTest({ editeur, test, garder }) {
  const avant = window.__mesurerGrille(editeur);
  document.getElementById('btnTester').click();
  await Promise.all([...document.images].map((i) => i.decode().catch(() => {})));
  const pendant = window.__mesurerGrille(test);
  if (!garder) document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  return [avant, pendant];
}

// The first faults found, enough to see what is wrong (a broken rule breaks hundreds of cells alike).
function constater(fautes) {
  assert.deepEqual(fautes.slice(0, 30), [], `${fautes.length} faults`);
}

test('tablet page: every cell legible and reachable on every screen, none under the menu button', async () => {
  const page = await ouvrirTablette(env.navigateur, env.serveur.url, { pont: { checkInbox: { file: [] } } });
  const vue = await ecrans(page);
  await page.evaluate(dessinerPhotos);
  const fautes = [];
  for (const visuel of VISUELS) {
    for (const [l, c] of GRILLES) {
      await recevoir(page, tableauDe(visuel, PHOTOS_EN_PAGE, `${l}×${c}`));
      for (const ecran of ECRANS) {
        await vue.ecran(...ecran);
        await verifier(page, vue, fautes, `tablette · ${visuel} · ${l}×${c} · ${nomEcran(ecran)}`, {
          grille: '#app .caa-grille',
          evites: ['#menuBtn'],
        });
      }
    }
  }
  constater(fautes);
  assert.deepEqual(page.erreurs, []);
});

test('editor grid and test mode: every cell legible, the grid inside its area, nothing over help, footer or panels', async () => {
  const page = await env.ouvrir();
  const vue = await ecrans(page);
  const photos = await page.evaluate(dessinerPhotos);
  await page.evaluate(`window.__mesurerGrille = ${mesurerGrille}`);
  const fautes = [];
  for (const visuel of VISUELS) {
    await ouvrirFichier(page, JSON.stringify(tableauDe(visuel, photos)), `${visuel}.caa`);
    for (const [k, [l, c]] of GRILLES.entries()) {
      await cliquer(page, '#listePages li', k);
      // Test mode shows the home page.
      await cliquer(page, '#btnAccueil');
      await decodees(page);
      for (const ecran of ECRANS) {
        await vue.ecran(...ecran);
        const trace = `${visuel} · ${l}×${c} · ${nomEcran(ecran)}`;
        const capture = COINS_GRILLES.includes(`${l}×${c}`) && COINS_ECRANS.includes(nomEcran(ecran));
        const [editeur, essai] = await page.evaluate(editeurEtTest, {
          editeur: {
            grille: '#grilleEdition',
            zone: '.centre',
            vitre: '.espace',
            min: TEXTE_MIN,
            part: PART_IMAGE,
            evites: ['.entete', '.barre-page', '.centre > .aide', '.pied', '#proprietes', '.panneau.pages'],
          },
          test: { grille: '#zoneTest .caa-grille', min: TEXTE_MIN, part: PART_IMAGE },
          garder: capture,
        });
        await noter(vue, fautes, `test · ${trace}`, essai);
        if (capture) await echap(page);
        await noter(vue, fautes, `editeur · ${trace}`, editeur);
      }
    }
  }
  constater(fautes);
  assert.deepEqual(page.erreurs, []);
});

// Sizes by the viewport alone, as boards of the most used sizes showed them before cells sized their content;
// kept wherever the cell has room for them (a few pixels less at most).
test('common sizes: emoji and labels as large as by the viewport where the cell has room, a lone label on two lines', async () => {
  // prettier-ignore
  const cas = [
    { surface: 'tablette', visuel: 'emoji', grille: '4×5', ecran: [1280, 800], emoji: 72 },
    { surface: 'tablette', visuel: 'emoji', grille: '4×5', ecran: [1024, 600], emoji: 54 },
    { surface: 'tablette', visuel: 'emoji', grille: '6×8', ecran: [1024, 600], texte: 13.2 },
    { surface: 'tablette', visuel: 'texte long', grille: '8×10', ecran: [1024, 600], texte: 12.5, lignes: 2 },
    // 72 px and a label do not fit in the editor's cell: what the cell's height leaves (41 px before).
    { surface: 'editeur', visuel: 'emoji', grille: '4×5', ecran: [1280, 800], emoji: 60 },
  ];
  const tablette = await ouvrirTablette(env.navigateur, env.serveur.url, { pont: { checkInbox: { file: [] } } });
  await tablette.evaluate(dessinerPhotos);
  const editeur = await env.ouvrir();
  const photos = await editeur.evaluate(dessinerPhotos);
  const vus = [];
  for (const c of cas) {
    const page = c.surface === 'tablette' ? tablette : editeur;
    const vue = await ecrans(page);
    await vue.ecran(...c.ecran);
    if (c.surface === 'tablette') {
      await recevoir(page, tableauDe(c.visuel, PHOTOS_EN_PAGE, c.grille));
    } else {
      await ouvrirFichier(page, JSON.stringify(tableauDe(c.visuel, photos, c.grille)), 'tableau.caa');
      await cliquer(
        page,
        '#listePages li',
        GRILLES.findIndex(([l, co]) => `${l}×${co}` === c.grille),
      );
    }
    const grille = c.surface === 'tablette' ? '#app .caa-grille:not(.caa-prete)' : '#grilleEdition';
    const m = await page.evaluate((g) => {
      const cellule = document.querySelector(`${g} .caa-case`);
      const t = cellule.querySelector('.caa-case-txt');
      const e = cellule.querySelector('.caa-emoji');
      const st = getComputedStyle(t);
      return {
        emoji: e ? parseFloat(getComputedStyle(e).fontSize) : null,
        texte: parseFloat(st.fontSize),
        lignes: Math.round(t.getBoundingClientRect().height / parseFloat(st.lineHeight)),
      };
    }, grille);
    const trace = `${c.surface} · ${c.visuel} · ${c.grille} · ${nomEcran(c.ecran)}`;
    await vue.capturer(`tailles-${trace.replaceAll(' · ', '-').replaceAll(' ', '-')}`.replace(/×/g, 'x'));
    const ecarts = [];
    if (c.emoji && m.emoji < c.emoji - 3) ecarts.push(`emoji ${m.emoji.toFixed(1)} px`);
    if (c.texte && m.texte < c.texte - 0.5) ecarts.push(`label ${m.texte.toFixed(1)} px`);
    if (c.lignes && m.lignes !== c.lignes) ecarts.push(`label on ${m.lignes} lines`);
    vus.push([trace, ecarts]);
  }
  assert.deepEqual(
    vus,
    cas.map((c) => [`${c.surface} · ${c.visuel} · ${c.grille} · ${nomEcran(c.ecran)}`, []]),
  );
});

test('editor at 1366 × 768: header on two rows at most, its compact buttons named, picture tools in the panel reachable', async () => {
  const page = await env.ouvrir({ viewport: { width: 1366, height: 768 } });
  await page.locator('#grilleEdition .caa-case').first().click();
  const vu = await page.evaluate(() => {
    const rangees = new Set(
      [...document.querySelectorAll('.entete > *, .actions > *')]
        .filter((e) => e.getClientRects().length && !e.classList.contains('actions'))
        .map((e) => Math.round(e.getBoundingClientRect().top)),
    );
    const panneau = document.getElementById('proprietes');
    const emoji = document.getElementById('pEmoji');
    panneau.scrollTop = panneau.scrollHeight;
    const r = emoji.getBoundingClientRect();
    return {
      rangees: rangees.size,
      noms: ['btnExporterOBF', 'btnAnnuler', 'btnRetablir', 'btnImprimer'].map((id) => {
        const b = document.getElementById(id);
        return [id, b.getAttribute('aria-label'), !!b.title];
      }),
      page: document.scrollingElement.scrollHeight <= innerHeight,
      emoji: r.top >= 0 && r.bottom <= innerHeight,
    };
  });
  await capturer(page, 'mise-en-page-editeur-1366x768');
  assert.deepEqual(vu, {
    rangees: 2,
    noms: [
      ['btnExporterOBF', 'Exporter (OBF)', true],
      ['btnAnnuler', 'Annuler', true],
      ['btnRetablir', 'Rétablir', true],
      ['btnImprimer', 'Imprimer', true],
    ],
    page: true,
    emoji: true,
  });
});

test('sentence bar: a long sentence shows its last words', async () => {
  const page = await ouvrirTablette(env.navigateur, env.serveur.url, { pont: { checkInbox: { file: [] } } });
  await page.evaluate(dessinerPhotos);
  await recevoir(page, tableauDe('texte', PHOTOS_EN_PAGE, '2×3'));
  for (let k = 0; k < 14; k += 1)
    await page
      .locator('#app .caa-case')
      .nth(k % 6)
      .click();
  const vu = await page.evaluate(() => {
    const phrase = document.querySelector('.caa-phrase').getBoundingClientRect();
    const mots = [...document.querySelectorAll('.caa-mot')].map((m) => m.getBoundingClientRect());
    return {
      mots: mots.length,
      dernier: mots.at(-1).right <= phrase.right && mots.at(-1).left >= phrase.left,
      premier: mots[0].left < phrase.left,
    };
  });
  await capturer(page, 'mise-en-page-phrase-longue');
  assert.deepEqual(vu, { mots: 14, dernier: true, premier: true });
});

test('printed sheet of a 12 × 12 page of photos: every picture printed inside its cell', async () => {
  const page = await env.ouvrir();
  const vue = await ecrans(page);
  const photos = await page.evaluate(dessinerPhotos);
  await ouvrirFichier(page, JSON.stringify(tableauDe('photo paysage', photos, '12×12')), 'photos.caa');
  await page.evaluate(() => {
    window.print = () => {};
  });
  await cliquer(page, '#btnImprimer');
  // The sheet as the print style sheet lays it out, on the printable area of a landscape A4 sheet.
  await page.emulateMedia({ media: 'print' });
  await vue.ecran(1047, 718);
  await decodees(page);
  const fautes = [];
  await verifier(page, vue, fautes, 'impression · photo paysage · 12×12 · A4', {
    grille: '.impression > .feuille:first-child .feuille-grille',
    zone: '.impression > .feuille:first-child',
  });
  constater(fautes);
  // The PDF itself: every picture drawn, at least 8 pt (about 3 mm) high (pdfimages gives each drawing's
  // resolution, hence its size on the sheet).
  await page.emulateMedia({ media: null });
  const pdf = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'impression-')), 'photos.pdf');
  fs.writeFileSync(pdf, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  execFileSync('pdftoppm', [
    '-png',
    '-r',
    '60',
    '-f',
    '1',
    '-l',
    '1',
    pdf,
    path.join(CAPTURES, 'mise-en-page-impression'),
  ]);
  const dessins = execFileSync('pdfimages', ['-f', '1', '-l', '1', '-list', pdf], { encoding: 'utf8' })
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((ligne) => {
      const [, , , largeur, hauteur, , , , , , , , xppi, yppi] = ligne.trim().split(/\s+/);
      return [Math.round((largeur / xppi) * 72), Math.round((hauteur / yppi) * 72)];
    });
  assert.equal(dessins.length, 144);
  assert.deepEqual(
    dessins.filter(([, h]) => h < 8),
    [],
  );
});
