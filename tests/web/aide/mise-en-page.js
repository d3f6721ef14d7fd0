'use strict';
// Boards of every size the editor allows, with one kind of visual in every cell, and a reader of what the
// browser drew: every cell's box, its picture, emoji and label, checked against each other and the grid.
const fs = require('node:fs');
const path = require('node:path');
const { cellule } = require('./tableaux');
const { CAPTURES } = require('./navigateur');

const GRILLES = [
  [1, 1],
  [2, 3],
  [4, 5],
  [6, 8],
  [8, 10],
  [12, 12],
];
const ECRANS = [
  [800, 1280],
  [1280, 800],
  [1024, 600],
  [1366, 768],
  [1920, 1080],
];
const VISUELS = ['photo paysage', 'photo portrait', 'emoji', 'texte', 'texte long'];
// Below this size a label is no longer read: the cell then shows its picture alone.
const TEXTE_MIN = 9;
const PART_IMAGE = 0.55;

// In the page: two small JPEG photos (landscape and portrait), drawn on a canvas; also kept as
// window.__photos, and window.__avecPhotos(texte) puts them back in a board built with PHOTOS_EN_PAGE.
function dessinerPhotos() {
  const photo = (l, h) => {
    const c = document.createElement('canvas');
    c.width = l;
    c.height = h;
    const g = c.getContext('2d');
    g.fillStyle = '#7fb2e5';
    g.fillRect(0, 0, l, h);
    g.fillStyle = '#3c8d2f';
    g.fillRect(0, h * 0.6, l, h * 0.4);
    g.fillStyle = '#f2c12e';
    g.beginPath();
    g.arc(l * 0.7, h * 0.3, Math.min(l, h) * 0.15, 0, Math.PI * 2);
    g.fill();
    return c.toDataURL('image/jpeg', 0.8);
  };
  window.__photos = { 'photo paysage': photo(240, 160), 'photo portrait': photo(160, 240) };
  window.__avecPhotos = (texte) =>
    Object.entries(window.__photos).reduce(
      (t, [nom, url]) => t.replaceAll(JSON.stringify(`@${nom}`), JSON.stringify(url)),
      texte,
    );
  return window.__photos;
}

// Stand-ins for the photos in a board's text, which the page puts back (window.__avecPhotos): a board of 144 photos crosses to
// the page in a few hundred bytes instead of a megabyte.
const PHOTOS_EN_PAGE = { 'photo paysage': '@photo paysage', 'photo portrait': '@photo portrait' };

function celluleDe(visuel, photos) {
  if (photos[visuel]) return cellule(visuel, { image: photos[visuel] });
  if (visuel === 'emoji') return cellule('oui', { emoji: '😀' });
  if (visuel === 'texte') return cellule('manger');
  return cellule('je voudrais aller au parc avec papa');
}

// Screen sizes set through DevTools, several times faster than a new viewport for each case;
// `ecran(largeur, hauteur)` sets one, `capturer(nom)` saves what it shows as build/captures/<nom>.png.
async function ecrans(page) {
  const cdp = await page.context().newCDPSession(page);
  return {
    ecran: (width, height) =>
      cdp.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false }),
    async capturer(nom) {
      const { data } = await cdp.send('Page.captureScreenshot', { format: 'png' });
      fs.mkdirSync(CAPTURES, { recursive: true });
      fs.writeFileSync(path.join(CAPTURES, `${nom}.png`), Buffer.from(data, 'base64'));
    },
  };
}

// One page per grid size, all cells alike; `accueil` names the home page (one of "l×c").
function tableauDe(visuel, photos, accueil = '1×1') {
  const pages = {};
  for (const [l, c] of GRILLES) {
    const id = `${l}×${c}`;
    pages[id] = {
      id,
      nom: id,
      lignes: l,
      colonnes: c,
      retourAuto: false,
      cases: Array.from({ length: l * c }, () => celluleDe(visuel, photos)),
    };
  }
  return { format: 'zelvane-caa', version: 1, nom: visuel, accueil, pages, reglages: {} };
}

// In the page: the faults of the grid `grille` (selector) as drawn. The grid must lie inside `zone` (a
// selector, or the viewport when absent) and cross none of `evites`; seen through `vitre` (the scrolling
// ancestor that clips it, if any). A grid that scrolls holds its cells in its scrolled area.
function mesurerGrille({ grille, zone, evites = [], vitre, min, part }) {
  const g = document.querySelector(grille);
  const fautes = [];
  const R = (e) => e.getBoundingClientRect();
  const dedans = (a, b, t = 1) =>
    a.left >= b.left - t && a.top >= b.top - t && a.right <= b.right + t && a.bottom <= b.bottom + t;
  const croise = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
  const coupe = (a, b) => ({
    left: Math.max(a.left, b.left),
    top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right),
    bottom: Math.min(a.bottom, b.bottom),
  });
  const ecrit = (r) =>
    `${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.right - r.left)}×${Math.round(r.bottom - r.top)}`;
  const rg = R(g);
  const sg = getComputedStyle(g);
  const defile = /auto|scroll/.test(sg.overflowY) && /auto|scroll/.test(sg.overflowX);
  const region = defile
    ? {
        left: rg.left + g.clientLeft - g.scrollLeft,
        top: rg.top + g.clientTop - g.scrollTop,
        right: rg.left + g.clientLeft - g.scrollLeft + g.scrollWidth,
        bottom: rg.top + g.clientTop - g.scrollTop + g.scrollHeight,
      }
    : rg;
  if (!defile && (g.scrollHeight > g.clientHeight + 1 || g.scrollWidth > g.clientWidth + 1))
    fautes.push(`grid spills out: ${g.scrollWidth}×${g.scrollHeight} in ${g.clientWidth}×${g.clientHeight}`);
  const rz = zone ? R(document.querySelector(zone)) : { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  if (!dedans(rg, rz)) fautes.push(`grid ${ecrit(rg)} outside its area ${ecrit(rz)}`);
  const vitreVue = vitre ? R(document.querySelector(vitre)) : null;
  const vu = vitre ? coupe(rg, vitreVue) : rg;
  const obstacles = evites.flatMap((s) => [...document.querySelectorAll(s)]).filter((e) => e.getClientRects().length);
  for (const o of obstacles)
    if (croise(vu, R(o))) fautes.push(`grid ${ecrit(vu)} over ${o.id || o.className} ${ecrit(R(o))}`);
  // The editor's grid holds its cells in rows (elements without a box of their own), the player's directly.
  const cases = [...g.querySelectorAll(':scope > .caa-case, :scope > [role="row"] > .caa-case')].filter(
    (e) => !e.classList.contains('caa-vide'),
  );
  for (const [k, c] of cases.entries()) {
    const f = (m) => fautes.push(`cell ${k}: ${m}`);
    const rc = R(c);
    if (!dedans(rc, region)) f(`${ecrit(rc)} outside the grid ${ecrit(region)}`);
    // What shows of the cell: a scrolling grid clips its cells, as the scrolling ancestor clips the grid.
    const rcVue = coupe(defile ? coupe(rc, rg) : rc, vitre ? vitreVue : rc);
    for (const o of obstacles) if (croise(rcVue, R(o))) f(`under ${o.id || o.className}`);
    const s = getComputedStyle(c);
    const px = (v) => parseFloat(v) || 0;
    const interieur = {
      left: rc.left + px(s.borderLeftWidth),
      top: rc.top + px(s.borderTopWidth),
      right: rc.right - px(s.borderRightWidth),
      bottom: rc.bottom - px(s.borderBottomWidth),
    };
    const hauteur = interieur.bottom - interieur.top - px(s.paddingTop) - px(s.paddingBottom);
    const v = c.querySelector('.caa-case-img');
    const t = [...c.querySelectorAll('.caa-case-txt')].find((e) => e.getClientRects().length && e.textContent);
    let dessin = null;
    if (v && v.tagName === 'IMG') {
      if (!v.naturalWidth) f('picture not decoded');
      else {
        const rv = R(v);
        const k2 = Math.min(rv.width / v.naturalWidth, rv.height / v.naturalHeight);
        const l = v.naturalWidth * k2;
        const h = v.naturalHeight * k2;
        dessin = {
          left: rv.left + (rv.width - l) / 2,
          top: rv.top + (rv.height - h) / 2,
          right: rv.left + (rv.width + l) / 2,
          bottom: rv.top + (rv.height + h) / 2,
        };
      }
    } else if (v) {
      const plage = document.createRange();
      plage.selectNodeContents(v);
      dessin = plage.getBoundingClientRect();
    }
    if (dessin) {
      if (!dedans(dessin, interieur)) f(`visual ${ecrit(dessin)} not whole inside ${ecrit(interieur)}`);
      if (Math.min(dessin.right - dessin.left, dessin.bottom - dessin.top) < 8) f(`visual too small: ${ecrit(dessin)}`);
      if (t && R(v).height < part * hauteur - 1)
        f(`visual box ${Math.round(R(v).height)} px of ${Math.round(hauteur)} px`);
    }
    if (t) {
      const rt = R(t);
      const st = getComputedStyle(t);
      if (!dedans(rt, interieur)) f(`label ${ecrit(rt)} outside ${ecrit(interieur)}`);
      if (dessin && croise(rt, dessin)) f(`label ${ecrit(rt)} over the visual ${ecrit(dessin)}`);
      if (px(st.fontSize) < min) f(`label at ${st.fontSize}`);
      if (rt.height > 2 * px(st.lineHeight) + 1) f(`label of ${Math.round(rt.height / px(st.lineHeight))} lines`);
      // Every word on one line: Chromium here has no French hyphenation, so a word over two lines is split bare.
      const mot = document.createRange();
      for (const m of t.firstChild.data.matchAll(/\S+/g)) {
        mot.setStart(t.firstChild, m.index);
        mot.setEnd(t.firstChild, m.index + m[0].length);
        const hauts = new Set([...mot.getClientRects()].map((r) => Math.round(r.top)));
        if (hauts.size > 1) f(`"${m[0]}" split over ${hauts.size} lines`);
      }
    }
    if (!v && !t) f('shows nothing');
  }
  return { cases: cases.length, fautes };
}

// prettier-ignore
module.exports = {
  GRILLES, ECRANS, VISUELS, TEXTE_MIN, PART_IMAGE, PHOTOS_EN_PAGE, dessinerPhotos, tableauDe, ecrans, mesurerGrille,
};
