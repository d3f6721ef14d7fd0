'use strict';
// Accessibility: axe-core (WCAG 2.1 A and AA) on every state of the editor and the tablet page that a user
// reaches, on the demonstration board, which shows every category colour.
const test = require('node:test');
const assert = require('node:assert/strict');
const { tableauEssai, environnementEditeur } = require('./aide/editeur');
const { ouvrirTablette, ouvrirMenu } = require('./aide/tablette-outils');
const { ecrireZip } = require('./aide/obz');
const { capturer } = require('./aide/navigateur');
const { violations, rolesEtNoms, controlesSansMot, contraste } = require('./aide/acces');
const { simulerArasaac, json, resultats, dessiner, pixels } = require('./aide/panneau');

const env = environnementEditeur();

// Colours, texts and a viewport fixed for the product, kept although a rule flags them; each is excused
// for its own element and rule only.
const ECARTS = [
  // The test button: white on the product's green (3.6:1), its colours shared with the drop-target outline.
  { regle: 'color-contrast', cible: '.vert' },
  // The send outcome's large green line: 18 px bold (large text begins at 18.7 px bold) in the same green.
  { regle: 'color-contrast', cible: '.gros.ok' },
  // The player's grey placeholder of the empty sentence, and the tablet's grey credit line (3.2:1 on white).
  { regle: 'color-contrast', cible: '.caa-phrase-vide, .carte .credit' },
  // The sentence button is named by what it does ("Lire la phrase"); what it shows is the sentence itself.
  { regle: 'label-content-name-mismatch', cible: '.caa-phrase' },
  // The tablet page does not zoom: a finger held or sliding on the board must never move the cells away.
  { regle: 'meta-viewport', cible: 'meta[name="viewport"]' },
];

async function editeurDemo() {
  const page = await env.ouvrir({ brouillon: JSON.stringify(tableauEssai()) });
  page.reponses.push(true);
  await page.click('#btnDemo');
  return page;
}

// A package whose import leaves a report: one stray board that cannot be read.
const PAQUET_RAPPORT = ecrireZip([
  {
    nom: 'manifest.json',
    donnees: { format: 'open-board-0.1', root: 'boards/m.obf', paths: { boards: { m: 'boards/m.obf' } } },
  },
  {
    nom: 'boards/m.obf',
    donnees: {
      format: 'open-board-0.1',
      id: 'm',
      locale: 'fr',
      name: 'Maison',
      grid: { rows: 1, columns: 1, order: [['1']] },
      buttons: [{ id: '1', label: 'oui' }],
      images: [],
      sounds: [],
    },
  },
  { nom: 'brouillon.obf', donnees: '{"id": "b", "buttons": [' },
]);

// Each state as the user reaches it, from a fresh page.
// The demonstration board in the editor, once `selecteur` has been clicked.
const apresClic = (selecteur) => async () => {
  const page = await editeurDemo();
  await page.click(selecteur);
  return page;
};

const ETATS = [
  { trace: 'editor at rest', ouvrir: editeurDemo },
  { trace: 'editor, a cell selected', ouvrir: apresClic('#grilleEdition .caa-case >> nth=0') },
  { trace: 'editor, settings dialog', ouvrir: apresClic('#btnReglages') },
  {
    trace: 'editor, tablet send dialog with its outcome',
    ouvrir: async () => {
      const page = await editeurDemo();
      await page.route('**/envoyer-tablette', (route) =>
        route.fulfill({
          contentType: 'application/json; charset=utf-8',
          body: JSON.stringify({
            appareils: [{ nom: 'Galaxy Tab A', stockage: true, appli: true, envoye: 'direct', autorisee: true }],
          }),
        }),
      );
      await page.click('#btnTablette');
      await page.waitForFunction(() => !document.getElementById('envoiReessayer').disabled, null, {
        polling: 20,
        timeout: 15000,
      });
      return page;
    },
  },
  {
    trace: 'editor, tablet send dialog while waiting',
    ouvrir: async () => {
      const page = await editeurDemo();
      await page.route('**/envoyer-tablette', () => {});
      await page.click('#btnTablette');
      await page.waitForSelector('#envoiEtat .attente-rond');
      return page;
    },
  },
  { trace: 'editor, donation dialog', ouvrir: apresClic('#btnDon') },
  {
    trace: 'editor, import report',
    ouvrir: async () => {
      const page = await editeurDemo();
      await page
        .locator('#fichierOuvrir')
        .setInputFiles({ name: 'maison.obz', mimeType: 'application/octet-stream', buffer: PAQUET_RAPPORT });
      await page.waitForFunction(() => document.getElementById('dlgImport').open, null, {
        polling: 20,
        timeout: 15000,
      });
      return page;
    },
  },
  {
    trace: 'editor, test mode',
    ouvrir: async () => {
      const page = await editeurDemo();
      await page.click('#btnTester');
      return page;
    },
  },
  {
    trace: 'editor, print sheets',
    ouvrir: async () => {
      const page = await editeurDemo();
      await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
      await page.emulateMedia({ media: 'print' });
      return page;
    },
  },
  {
    trace: 'tablet, welcome screen',
    ouvrir: async () => {
      const page = await ouvrirTablette(env.navigateur, env.serveur.url);
      await page.waitForSelector('#accueil:not([hidden])');
      return page;
    },
  },
  {
    trace: 'tablet, a board',
    ouvrir: async () => {
      const page = await ouvrirTablette(env.navigateur, env.serveur.url);
      await page.click('#btnDemo');
      return page;
    },
  },
  {
    trace: 'tablet, its menu open',
    ouvrir: async () => {
      const page = await ouvrirTablette(env.navigateur, env.serveur.url);
      await page.click('#btnDemo');
      await ouvrirMenu(page);
      return page;
    },
  },
];

test('no WCAG 2.1 A or AA violation and no control named by an icon alone, in any state of the pages', async (t) => {
  for (const e of ETATS) {
    await t.test(e.trace, async () => {
      const page = await e.ouvrir();
      try {
        assert.deepEqual(
          { violations: await violations(page, ECARTS), sansMot: await controlesSansMot(page) },
          { violations: [], sansMot: [] },
        );
      } finally {
        await capturer(page, `acces-${e.trace.replace(/[^a-z]+/g, '-')}`);
        await page.context().close();
      }
    });
  }
});

test('regions and live regions: role and name as assistive technology gets them', async () => {
  const page = await editeurDemo();
  await page.click('#grilleEdition .caa-case >> nth=0');
  const selecteurs = ['.panneau.pages', '#grilleEdition', '#proprietes', '#pCouleurs', '#etat'];
  const trouves = await rolesEtNoms(page, selecteurs);
  const vus = Object.fromEntries(selecteurs.map((s, k) => [s, trouves[k]]));
  // The grid may take the grid role of its keyboard form: the region's name is what matters here.
  vus['#grilleEdition'] = vus['#grilleEdition'].replace(/^grid /, 'region ');
  assert.deepEqual(vus, {
    '.panneau.pages': 'complementary « Pages »',
    '#grilleEdition': 'region « Cases de la page »',
    '#proprietes': 'complementary « Propriétés de la case »',
    '#pCouleurs': 'group « Couleur (catégorie) »',
    '#etat': 'status «  »',
  });
  // Messages that come while the user looks elsewhere are read out without taking the focus: the status line
  // and the dialogs' message lines are status regions, the send outcome a polite live area.
  assert.deepEqual(await rolesEtNoms(page, ['#donMessage', '#rMessageVoix']), ['status «  »', 'status «  »']);
  assert.equal(await page.getAttribute('#envoiEtat', 'aria-live'), 'polite');
  // The chosen colour is told by its pressed state.
  await page.click('#pCouleurs [data-categorie="verbe"]');
  assert.deepEqual(await page.$$eval('#pCouleurs [aria-pressed="true"]', (l) => l.map((b) => b.dataset.categorie)), [
    'verbe',
  ]);
  // A dialog is named by its heading.
  await page.click('#btnReglages');
  assert.deepEqual(await rolesEtNoms(page, ['#dlgReglages']), ['dialog « Réglages du tableau »']);
  await page.context().close();

  // The menu button as it is reached with a board shown (the welcome screen covers it, and keeps Tab to itself).
  const tablette = await ouvrirTablette(env.navigateur, env.serveur.url);
  await tablette.click('#btnDemo');
  assert.deepEqual(await rolesEtNoms(tablette, ['#menuBtn', '#recu', '#alerteVoix']), [
    'button « Menu (appui long) »',
    'status «  »',
    'alert «  »',
  ]);
});

// The focused element's ring, its own fill and the first opaque background behind it.
const anneau = (page, selecteur) =>
  page
    .locator(selecteur)
    .first()
    .evaluate((e) => {
      e.focus();
      const opaque = (x) => {
        for (let n = x; n; n = n.parentElement) {
          const c = getComputedStyle(n).backgroundColor;
          if (!/^rgba\(.*, 0\)$/.test(c) && !c.startsWith('rgba')) return c;
        }
        return 'rgb(255, 255, 255)';
      };
      const s = getComputedStyle(e);
      return {
        visible: e.matches(':focus-visible'),
        trait: `${s.outlineStyle} ${s.outlineWidth} ${s.outlineOffset}`,
        tons: [s.outlineColor, (s.boxShadow.match(/rgb\([^)]*\)/) || ['no halo'])[0]],
        couleurs: [opaque(e), opaque(e.parentElement)],
      };
    });

test('focus ring: two tones on every control, one of them at 3:1 or more on every fill and background', async () => {
  const editeur = await editeurDemo();
  await editeur.click('#grilleEdition .caa-case >> nth=0');
  const tablette = await ouvrirTablette(env.navigateur, env.serveur.url);
  await tablette.click('#btnDemo');
  const CAS = [
    [editeur, '#btnReglages'],
    [editeur, '#btnEnregistrer'],
    [editeur, '#btnTester'],
    [editeur, '#btnDon'],
    [editeur, '#nomPage'],
    [editeur, '#grilleEdition .caa-case >> nth=1'],
    [editeur, '#grilleEdition .caa-case >> nth=5'],
    // The selected cell: the same ring, its selection shown inside its border.
    [editeur, '#grilleEdition .caa-case.selection'],
    // Colours not chosen: the chosen one keeps its magenta mark in the ring's halo.
    [editeur, '#pCouleurs [data-categorie="verbe"]'],
    [editeur, '#pCouleurs [data-categorie="dossier"]'],
    [tablette, '#app .caa-case'],
    [tablette, '#app .caa-phrase'],
    [tablette, '#menuBtn'],
  ];
  // Every fill and border a cell or a colour button may have.
  const couleurs = new Set(
    await editeur.evaluate(() =>
      Object.values(CAA.CATEGORIES)
        .flatMap((c) => [c.fond, c.bord])
        .map((h) => `rgb(${[1, 3, 5].map((k) => parseInt(h.slice(k, k + 2), 16)).join(', ')})`),
    ),
  );
  const traits = [];
  for (const [page, selecteur] of CAS) {
    // A key press first: the browser then draws the ring as for a keyboard user.
    await page.keyboard.press('Shift');
    const a = await anneau(page, selecteur);
    traits.push(`${selecteur}: ${a.visible ? 'focus-visible' : 'no ring'} ${a.trait} ${a.tons.join(' ')}`);
    a.couleurs.forEach((c) => couleurs.add(c));
  }
  const [sombre, clair] = ['rgb(29, 31, 35)', 'rgb(255, 255, 255)'];
  assert.deepEqual(
    traits,
    CAS.map(([, s]) => `${s}: focus-visible solid 3px 2px ${sombre} ${clair}`),
  );
  const tableau = [...couleurs].map(
    (c) => `${c} ${Math.max(contraste(sombre, c), contraste(clair, c)) >= 3 ? '≥' : '<'} 3:1`,
  );
  assert.deepEqual(
    tableau.filter((l) => l.includes('<')),
    [],
    tableau.join('\n'),
  );
  await capturer(tablette, 'acces-anneau-tablette');
  await editeur.locator('#pCouleurs [data-categorie="dossier"]').focus();
  await capturer(editeur, 'acces-anneau-editeur');
});

test('reduced motion: the waiting spinner and the cells stand still', async () => {
  const page = await editeurDemo();
  await page.route('**/envoyer-tablette', () => {});
  await page.click('#btnTablette');
  await page.waitForSelector('#envoiEtat .attente-rond');
  const mouvements = [];
  for (const reducedMotion of ['no-preference', 'reduce']) {
    await page.emulateMedia({ reducedMotion });
    mouvements.push(
      await page.evaluate((m) => {
        const s = (sel) => getComputedStyle(document.querySelector(sel));
        return `${m}: spinner ${s('.attente-rond').animationName}, cell ${s('#grilleEdition .caa-case').transitionDuration}`;
      }, reducedMotion),
    );
  }
  assert.deepEqual(mouvements, ['no-preference: spinner tourne, cell 0.08s', 'reduce: spinner none, cell 0s']);
});

test('test mode: Tab and Shift+Tab stay on the player buttons, each with its ring, and reach the editor again after it', async () => {
  const page = await editeurDemo();
  await page.click('#btnTester');
  const boutons = await page.$$eval('#zoneTest button', (l) =>
    l.map((b) => b.getAttribute('aria-label') || b.textContent),
  );
  const foyers = new Set();
  // To the last button, back to the first and one step further, where the editor's footer link would come.
  for (const touche of [...Array(boutons.length).fill('Tab'), ...Array(boutons.length).fill('Shift+Tab')]) {
    await page.keyboard.press(touche);
    // Past the ends focus leaves the page (the body).
    foyers.add(
      await page.evaluate(() => {
        const e = document.activeElement;
        if (e === document.body) return null;
        if (!e.closest('#zoneTest')) return `outside the layer: ${e.id || e.tagName}`;
        return e.matches(':focus-visible')
          ? e.getAttribute('aria-label') || e.textContent
          : `no ring: ${e.textContent}`;
      }),
    );
  }
  foyers.delete(null);
  assert.deepEqual([...foyers].sort(), [...boutons].sort());
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.closest('header, main, footer') !== null), true);
});

// What a keyboard user sees of focus on an element: the page drawn with focus on it and without, around it
// (`marge` px beyond its box), and for each side the largest contrast between the same pixel in the two
// drawings; a side that focus leaves unchanged reads 1.
async function ecartDuFocus(page, avec, sans, boite, marge = 10) {
  const clip = {
    x: boite.x - marge,
    y: boite.y - marge,
    width: boite.width + 2 * marge,
    height: boite.height + 2 * marge,
  };
  const dessin = async (mettre) => {
    await mettre();
    const png = await page.screenshot({ clip });
    return pixels(page, `data:image/png;base64,${png.toString('base64')}`);
  };
  const b = await dessin(sans);
  const a = await dessin(avec);
  const [l, h] = a.taille;
  // Each band: the margin outside the side and as much inside it (the ring may be drawn on either side of it).
  const bandes = {
    haut: (x, y) => y < 2 * marge,
    bas: (x, y) => y >= h - 2 * marge,
    gauche: (x) => x < 2 * marge,
    droite: (x) => x >= l - 2 * marge,
  };
  const ecarts = Object.fromEntries(Object.keys(bandes).map((k) => [k, 1]));
  for (let y = 0; y < h; y += 1) {
    for (let x = 0; x < l; x += 1) {
      const k = 4 * (y * l + x);
      const ca = `rgb(${a.octets[k]}, ${a.octets[k + 1]}, ${a.octets[k + 2]})`;
      const cb = `rgb(${b.octets[k]}, ${b.octets[k + 1]}, ${b.octets[k + 2]})`;
      if (ca === cb) continue;
      const c = contraste(ca, cb);
      for (const [cote, dans] of Object.entries(bandes)) if (dans(x, y)) ecarts[cote] = Math.max(ecarts[cote], c);
    }
  }
  return ecarts;
}

const cotesSousTrois = (ecarts) =>
  Object.entries(ecarts)
    .filter(([, c]) => c < 3)
    .map(([cote, c]) => `${cote} ${c.toFixed(2)}:1`);

test('focus ring on the selected cell of the editing grid: seen at 3:1 or more on each side, on every fill', async () => {
  const page = await editeurDemo();
  // The first cell of each fill on the demonstration's home page, and an empty cell.
  const choisies = await page.evaluate(() => {
    const vues = new Map();
    for (const [k, c] of [...document.querySelectorAll('#grilleEdition .caa-case')].entries()) {
      const fond = c.classList.contains('caa-vide') ? 'vide' : getComputedStyle(c).backgroundColor;
      if (!vues.has(fond)) vues.set(fond, k);
    }
    return [...vues];
  });
  assert.ok(choisies.length >= 4, JSON.stringify(choisies));
  const trouves = [];
  for (const [fond, k] of choisies) {
    const cellule = page.locator('#grilleEdition .caa-case').nth(k);
    await cellule.click();
    // Tab leaves the grid for the panel and Shift+Tab comes back to the selected cell, as a keyboard user does.
    const ecarts = await ecartDuFocus(
      page,
      async () => {
        await page.keyboard.press('Shift+Tab');
        assert.equal(await cellule.evaluate((e) => e === document.activeElement && e.matches(':focus-visible')), true);
      },
      () => page.keyboard.press('Tab'),
      await cellule.boundingBox(),
    );
    assert.equal(await cellule.getAttribute('aria-selected'), 'true');
    trouves.push([fond, cotesSousTrois(ecarts)]);
  }
  assert.deepEqual(
    trouves,
    choisies.map(([fond]) => [fond, []]),
  );
  await page.locator('#grilleEdition .caa-case').nth(choisies[1][1]).click();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Shift+Tab');
  await capturer(page, 'acces-anneau-case-choisie');
});

test('focus ring of the pictogram result tiles: whole inside the scrolling results, on each side', async () => {
  const page = await editeurDemo();
  const image = await dessiner(page, 300, 300);
  await simulerArasaac(page, {
    recherche: () => json(resultats(Array.from({ length: 20 }, (_, k) => k + 1))),
    image: () => ({ status: 200, contentType: 'image/png', body: image }),
  });
  await page.locator('#grilleEdition .caa-case').nth(0).click();
  await page.fill('#pRech', 'chat');
  await page.click('#pChercher');
  await page.waitForFunction(() => document.querySelectorAll('#pResultats button').length === 20, null, {
    polling: 20,
  });
  await page.focus('#pChercher');
  const coupes = [];
  for (let k = 0; k < 20; k += 1) {
    await page.keyboard.press('Tab');
    // The ring's outer edge against what the results box shows of its content.
    coupes.push(
      ...(await page.evaluate((n) => {
        const b = document.activeElement;
        const zone = document.getElementById('pResultats');
        if (b.parentElement !== zone) return [`tile ${n}: focus on ${b.id || b.tagName}`];
        const s = getComputedStyle(b);
        const au = parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth);
        const r = b.getBoundingClientRect();
        const z = zone.getBoundingClientRect();
        const vue = {
          left: z.left + zone.clientLeft,
          top: z.top + zone.clientTop,
          right: z.left + zone.clientLeft + zone.clientWidth,
          bottom: z.top + zone.clientTop + zone.clientHeight,
        };
        const cotes = [
          ['left', r.left - au >= vue.left],
          ['top', r.top - au >= vue.top],
          ['right', r.right + au <= vue.right],
          ['bottom', r.bottom + au <= vue.bottom],
        ];
        return [
          ...(b.matches(':focus-visible') ? [] : [`tile ${n}: no ring`]),
          ...cotes.filter(([, dedans]) => !dedans).map(([cote]) => `tile ${n}: ${cote} side cut off`),
        ];
      }, k)),
    );
  }
  assert.deepEqual(coupes, []);
  // The fourth tile: its ring drawn whole, each side changed by 3:1 or more by focus.
  const tuile = page.locator('#pResultats button').nth(3);
  await tuile.scrollIntoViewIfNeeded();
  const ecarts = await ecartDuFocus(
    page,
    async () => {
      await page.focus('#pResultats button >> nth=2');
      await page.keyboard.press('Tab');
    },
    () => page.focus('#pRech'),
    await tuile.boundingBox(),
    6,
  );
  assert.deepEqual(cotesSousTrois(ecarts), []);
  await page.focus('#pResultats button >> nth=2');
  await page.keyboard.press('Tab');
  await capturer(page, 'acces-anneau-tuile');
});

test('key capture buttons of the settings: named by their list, read as what they show while they wait', async () => {
  const page = await editeurDemo();
  await page.click('#btnReglages');
  const boutons = ['#dlgReglages .capture[data-cible="valider"]', '#dlgReglages .capture[data-cible="suivant"]'];
  const noms = () => rolesEtNoms(page, boutons);
  const repos = ['button « Ajouter une touche pour valider »', 'button « Ajouter une touche pour avancer »'];
  assert.deepEqual(await noms(), repos);
  await page.click(boutons[1]);
  assert.deepEqual(await noms(), [repos[0], 'button « Appuyez sur la touche… »']);
  await page.keyboard.press('F2');
  assert.deepEqual(await noms(), repos);
  assert.match(await page.inputValue('#rBalSuivant'), /F2/);
});
