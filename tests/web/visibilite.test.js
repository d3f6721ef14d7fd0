'use strict';
// What a user sees of the player on a tablet: a scanning highlight that stands out on every category
// colour and on the page background, emoji drawn in colour; captures of the demonstration board.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { capturer } = require('./aide/navigateur');
const { contraste } = require('./aide/acces');
const {
  GRILLE_MONTREE,
  cellule,
  tableau,
  balayage,
  environnementLecteur,
  creerLecteur,
} = require('./aide/hote-lecteur');

const CATEGORIES = ['aucune', 'personne', 'verbe', 'nom', 'adjectif', 'social', 'question', 'negation', 'dossier'];

const env = environnementLecteur();

// Outline and inner ring of every highlighted element, with the colour it stands on and the page's.
function releverSurbrillance(page) {
  return page.evaluate(() => {
    const racine = document.getElementById('racine');
    return [...racine.querySelectorAll('.caa-scan, .caa-scan-groupe')].map((e) => {
      const s = getComputedStyle(e);
      // Computed shadows read "rgb(…) 0px 0px 0px 4px inset"; the ring is the inset one.
      const anneau = s.boxShadow.split(/,(?![^(]*\))/).find((o) => o.includes('inset'));
      return {
        nom: e.getAttribute('aria-label'),
        contour: [s.outlineColor, s.outlineWidth, s.outlineOffset],
        anneau: anneau ? anneau.match(/rgba?\([^)]*\)/)[0] : null,
        fond: s.backgroundColor,
        page: getComputedStyle(racine).backgroundColor,
      };
    });
  });
}

describe('scanning highlight', () => {
  it('stands out by at least 3:1 on each of the nine category colours and on the page background', async () => {
    const page = await env.ouvrir();
    await creerLecteur(
      page,
      tableau(
        {
          acc: { nom: 'Couleurs', lignes: 1, colonnes: 9, cases: CATEGORIES.map((c) => cellule(c, { categorie: c })) },
        },
        balayage({ mode: 'pas' }),
      ),
    );
    const fonds = await page.evaluate(() =>
      Object.fromEntries(Object.entries(CAA.CATEGORIES).map(([k, v]) => [k, v.fond])),
    );
    assert.deepEqual(Object.keys(fonds), CATEGORIES);

    await page.keyboard.press('ArrowRight');
    const groupe = await releverSurbrillance(page);
    const items = [];
    await page.keyboard.press('Enter');
    for (let i = 0; i < CATEGORIES.length; i += 1) {
      items.push(...(await releverSurbrillance(page)));
      await page.keyboard.press('ArrowRight');
    }
    for (const [genre, releves, contour] of [
      ['groupe', groupe, ['rgb(255, 159, 28)', '5px', '-2px']],
      ['élément', items, ['rgb(230, 0, 126)', '8px', '-4px']],
    ]) {
      assert.deepEqual(
        releves.map((r) => r.nom),
        CATEGORIES,
        genre,
      );
      for (const r of releves) {
        const trace = `${genre} ${r.nom} : anneau ${r.anneau}, fond ${r.fond}, page ${r.page}`;
        assert.deepEqual(r.contour, contour, trace);
        assert.ok(r.anneau, trace);
        assert.ok(contraste(r.anneau, r.fond) >= 3, `${trace} : ${contraste(r.anneau, r.fond).toFixed(2)}`);
        assert.ok(contraste(r.anneau, r.page) >= 3, `${trace} : ${contraste(r.anneau, r.page).toFixed(2)}`);
      }
    }
    // The fonds read are the nine categories' own, so no colour escapes the check.
    const attendus = await page.evaluate(
      (fonds) =>
        fonds.map((f) => {
          const e = document.createElement('div');
          e.style.color = f;
          document.body.append(e);
          const c = getComputedStyle(e).color;
          e.remove();
          return c;
        }),
      Object.values(fonds),
    );
    assert.deepEqual(
      groupe.map((r) => r.fond),
      attendus,
    );
    assert.deepEqual(page.erreurs, []);
  });
});

describe('demonstration board', () => {
  for (const [largeur, hauteur] of [
    [1280, 800],
    [800, 1280],
  ]) {
    it(`draws every emoji in colour and shows the highlight on the orange cells at ${largeur} × ${hauteur}`, async () => {
      const page = await env.ouvrir({ viewport: { width: largeur, height: hauteur } });
      await page.evaluate(() => {
        const t = CAA.demo();
        Object.assign(t.reglages.balayage, { actif: true, mode: 'pas', antiRebond: 0 });
        window.lecteur = new CAA.Lecteur(document.getElementById('racine'), t);
        window.pageNommee = (nom) => Object.values(window.lecteur.tableau.pages).find((p) => p.nom === nom).id;
      });
      const capture = (nom) => capturer(page, `demo-${nom}-${largeur}x${hauteur}`);

      // The fonts the browser really drew each emoji with, as the DevTools protocol reports them.
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('DOM.enable');
      await cdp.send('CSS.enable');
      const polices = async () => {
        const { root } = await cdp.send('DOM.getDocument');
        const { nodeIds } = await cdp.send('DOM.querySelectorAll', {
          nodeId: root.nodeId,
          selector: `#racine ${GRILLE_MONTREE} .caa-emoji`,
        });
        const r = [];
        for (const nodeId of nodeIds) {
          const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
          r.push(fonts.map((f) => f.familyName).join('+'));
        }
        return r;
      };

      await page.evaluate(() => window.lecteur.allerA(window.pageNommee('Je me sens')));
      assert.deepEqual(await polices(), new Array(12).fill('Noto Color Emoji'));
      await capture('sens');

      await page.evaluate(() => window.lecteur.allerA(window.pageNommee('Manger et boire'), true));
      assert.deepEqual(await polices(), new Array(12).fill('Noto Color Emoji'));
      await page.keyboard.press('ArrowRight');
      assert.deepEqual(
        await page.evaluate(() =>
          [...document.querySelectorAll('.caa-scan-groupe')].map((e) => e.getAttribute('aria-label')),
        ),
        ['pomme', 'banane', 'pain', 'gâteau'],
      );
      await capture('balayage-rangee');
      await page.keyboard.press('Enter');
      await page.evaluate(() => {
        for (const a of document.getAnimations()) a.finish();
      });
      assert.deepEqual(
        await page.evaluate(() => document.querySelector('.caa-scan').getAttribute('aria-label')),
        'pomme',
      );
      await capture('balayage-case');
      assert.deepEqual(page.erreurs, []);
    });
  }
});
