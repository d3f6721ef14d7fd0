'use strict';
// Shared setup for the cell panel tests: a snapshot of the panel, the pictogram service's answers simulated
// at the page's network layer, fixture images drawn in the page, and readers of stored pictures.

// The whole panel as data. Colours: the active one's name. Link options: their texts, "*" before the selected
// one. Results: the tiles' titles, or the texts of the message lines.
function vuePanneau(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const panneau = $('proprietes');
    if (!$('pLabel')) return { guide: panneau.innerText.split('\n').filter(Boolean) };
    const visible = (id) => !$(id).hidden;
    const apercu = $('pApercu').firstElementChild;
    return {
      titre: panneau.querySelector('h2').textContent,
      apercu: (apercu.querySelector('img') ? '🖼' : '') + apercu.textContent,
      label: $('pLabel').value,
      texte: $('pTexte').value,
      couleur: [...$('pCouleurs').querySelectorAll('.actif')].map((b) => b.textContent).join(','),
      action: $('pAction').value,
      lien: visible('pBlocLien') ? [...$('pLien').options].map((o) => (o.selected ? '*' : '') + o.textContent) : null,
      ajouter: visible('pBlocAjouter') ? $('pAjouter').checked : null,
      rech: $('pRech').value,
      resultats: [...$('pResultats').children].map((e) => (e.tagName === 'BUTTON' ? e.title : `[${e.textContent}]`)),
      emoji: $('pEmoji').value,
      coller: !$('pColler').disabled,
    };
  });
}

const json = (corps) => ({ status: 200, contentType: 'application/json', body: JSON.stringify(corps) });

// Simulates the pictogram service under `api` and `img` (URL globs). `recherche(mot)` and `image(id)` give the
// answer to fulfil: { status, contentType, body }, or 'coupure' for a network failure; either may return a
// promise, to hold the answer back. Every request's address is recorded in the returned list.
async function simulerArasaac(
  page,
  { recherche, image, api = '**/arasaac-api/**', img = '**/arasaac-img/**', entetes = {} },
) {
  const demandes = [];
  const servir = (lire) => async (route) => {
    const url = route.request().url();
    demandes.push(url);
    const reponse = await lire(url);
    if (reponse === 'coupure') await route.abort('connectionfailed');
    else await route.fulfill({ ...reponse, headers: { ...entetes, ...reponse.headers } });
  };
  await page.route(
    api,
    servir((url) => recherche(decodeURIComponent(url.split('/search/')[1]))),
  );
  await page.route(
    img,
    servir((url) => image(url.split('/pictograms/')[1].split('/')[0])),
  );
  return demandes;
}

// Search results: one record per id, with `keywords` as given (a missing entry leaves the member out).
const resultats = (ids, motsCles = {}) =>
  ids.map((id) =>
    id in motsCles
      ? { _id: id, ...(motsCles[id] === undefined ? {} : { keywords: motsCles[id] }) }
      : { _id: id, keywords: [{ keyword: `picto ${id}` }, { keyword: 'autre' }] },
  );

// A picture drawn in the page: red on the left half, transparent elsewhere when `transparent`, else blue.
async function dessiner(page, largeur, hauteur, { type = 'image/png', transparent = false } = {}) {
  const b64 = await page.evaluate(
    async ({ l, h, t, tr }) => {
      const c = document.createElement('canvas');
      c.width = l;
      c.height = h;
      const g = c.getContext('2d');
      if (!tr) {
        g.fillStyle = '#00f';
        g.fillRect(0, 0, l, h);
      }
      g.fillStyle = '#f00';
      g.fillRect(0, 0, Math.ceil(l / 2), h);
      return c.toDataURL(t).split(',')[1];
    },
    { l: largeur, h: hauteur, t: type, tr: transparent },
  );
  return Buffer.from(b64, 'base64');
}

// A picture decoded in the page: its size and its RGBA bytes row by row; null when it does not decode.
const pixels = (page, url) =>
  page.evaluate(
    (u) =>
      new Promise((r) => {
        const i = new Image();
        i.onload = () => {
          const c = document.createElement('canvas');
          c.width = i.naturalWidth;
          c.height = i.naturalHeight;
          const g = c.getContext('2d');
          g.drawImage(i, 0, 0);
          r({ taille: [c.width, c.height], octets: [...g.getImageData(0, 0, c.width, c.height).data] });
        };
        i.onerror = () => r(null);
        i.src = u;
      }),
    url,
  );

// Format, size and the colour of the top right pixel of a stored picture.
async function mesurer(page, url) {
  const p = await pixels(page, url);
  if (!p) return null;
  const coin = 4 * (p.taille[0] - 1);
  return { format: url.slice(0, url.indexOf(';')), taille: p.taille, coin: p.octets.slice(coin, coin + 4) };
}

// Waits until the status line shows `texte`.
const attendreEtat = (page, texte) =>
  page.waitForFunction((t) => document.getElementById('etat').textContent === t, texte, { polling: 20, timeout: 5000 });

module.exports = {
  vuePanneau,
  json,
  simulerArasaac,
  resultats,
  dessiner,
  pixels,
  mesurer,
  attendreEtat,
};
