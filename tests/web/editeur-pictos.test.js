'use strict';
// Cell panel, pictures: ARASAAC search and choice with the service's answers simulated at the page's network
// layer (the launcher's relay in launcher mode, the service's own origins otherwise), photos, and the image
// pipeline's sizes and formats.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tableauEssai, environnementEditeur, vue, cases, brouillonApres, attendreImages } = require('./aide/editeur');
const { nouvellePage, capturer } = require('./aide/navigateur');
const { RACINE } = require('./aide/serveur');
const { vuePanneau, json, simulerArasaac, resultats, dessiner, mesurer, attendreEtat } = require('./aide/panneau');
const { retenue } = require('./aide/doublures');

const env = environnementEditeur();
const essai = () => env.ouvrir({ brouillon: JSON.stringify(tableauEssai()) });
const AUCUN = '[Aucun pictogramme trouvé. Essayez un autre mot (au singulier, sans article).]';
const COUPE = '[⚠ Pas de connexion à ARASAAC. Vérifiez Internet, ou utilisez vos propres images.]';

async function chercher(page, mot) {
  await page.fill('#pRech', mot);
  await page.click('#pChercher');
  await page.waitForFunction(() => document.getElementById('pResultats').textContent !== 'Recherche…', null, {
    polling: 20,
  });
}

test('search: the word encoded in the address, 40 tiles of 45, keyword-less records, Enter, blank words', async () => {
  const page = await essai();
  const attente = retenue();
  const ids = Array.from({ length: 45 }, (_, k) => 100 + k);
  const demandes = await simulerArasaac(page, {
    recherche: async () => {
      await attente.promesse;
      return json(
        resultats(ids, { 101: [], 102: undefined, 103: [{ keyword: '<img src=x onerror="window.__pris=1">' }] }),
      );
    },
    image: () => ({ status: 404 }),
  });
  await cases(page).nth(0).click();
  await page.fill('#pRech', "  l'été (*)!~ ");
  await page.press('#pRech', 'Enter');
  assert.deepEqual((await vuePanneau(page)).resultats, ['[Recherche…]']);
  attente.donner();
  await page.waitForFunction(() => document.querySelectorAll('#pResultats button').length > 0, null, { polling: 20 });

  const mot = "l'été (*)!~";
  assert.equal(demandes[0], `${env.serveur.url}/arasaac-api/v1/pictograms/fr/search/l'%C3%A9t%C3%A9%20(*)!~`);
  const tuiles = await page.locator('#pResultats button').evaluateAll((l) =>
    l.map((b) => {
      const img = b.querySelector('img');
      return [b.title, img.getAttribute('src'), img.alt, img.loading];
    }),
  );
  assert.equal(tuiles.length, 40);
  assert.deepEqual(tuiles.slice(0, 5), [
    ['picto 100', '/arasaac-img/pictograms/100/100_300.png', 'picto 100', 'lazy'],
    [mot, '/arasaac-img/pictograms/101/101_300.png', mot, 'lazy'],
    [mot, '/arasaac-img/pictograms/102/102_300.png', mot, 'lazy'],
    [
      '<img src=x onerror="window.__pris=1">',
      '/arasaac-img/pictograms/103/103_300.png',
      '<img src=x onerror="window.__pris=1">',
      'lazy',
    ],
    ['picto 104', '/arasaac-img/pictograms/104/104_300.png', 'picto 104', 'lazy'],
  ]);
  assert.equal(tuiles[39][0], 'picto 139');
  assert.equal(await page.evaluate(() => window.__pris), undefined, 'keywords are shown as text');

  // A blank word sends nothing and leaves the results.
  await page.fill('#pRech', '   ');
  await page.click('#pChercher');
  assert.equal((await vuePanneau(page)).resultats.length, 40);
  assert.equal(demandes.filter((u) => u.includes('/search/')).length, 1);
  assert.deepEqual(page.erreurs, []);
});

test('search answers: nothing found (404 with [] or an empty list) and failures', async () => {
  const page = await essai();
  // The relay itself refuses a path holding ".." with 400 "chemin invalide".
  const reponses = {
    rien404: { status: 404, contentType: 'application/json', body: '[]' },
    rien200: json([]),
    panne: { status: 500, contentType: 'text/plain', body: 'erreur' },
    'a..b': { status: 400, contentType: 'text/plain; charset=utf-8', body: 'chemin invalide\n' },
    html: { status: 200, contentType: 'text/html', body: '<html>maintenance</html>' },
    objet: json({ erreur: 'non' }),
    coupure: 'coupure',
  };
  await simulerArasaac(page, { recherche: (mot) => reponses[mot], image: () => ({ status: 404 }) });
  await cases(page).nth(0).click();
  const vu = {};
  for (const mot of Object.keys(reponses)) {
    await chercher(page, mot);
    vu[mot] = (await vuePanneau(page)).resultats;
  }
  assert.deepEqual(vu, {
    rien404: [AUCUN],
    rien200: [AUCUN],
    panne: [COUPE],
    'a..b': [COUPE],
    html: [COUPE],
    objet: [COUPE],
    coupure: [COUPE],
  });
});

// Search results for every test below: id 1 "chat" (a 600 × 400 picture), id 2 without keywords (100 × 50).
// `avant`, when given, is awaited before each search answer.
async function pictos(page, { image, avant } = {}) {
  const images = { 1: await dessiner(page, 600, 400), 2: await dessiner(page, 100, 50) };
  return simulerArasaac(page, {
    recherche: async () => {
      if (avant) await avant();
      return json(resultats([1, 2], { 1: [{ keyword: 'chat' }], 2: [] }));
    },
    image: image || ((id) => ({ status: 200, contentType: 'image/png', body: images[id] })),
  });
}

const tuile = (page, k) => page.locator('#pResultats button').nth(k);

test('choosing pictograms: PNG of at most 300 px, label given or kept, results stay for another choice', async () => {
  const page = await essai();
  await pictos(page);
  await cases(page).nth(1).click();
  await chercher(page, 'chat');
  await tuile(page, 0).click();
  await attendreEtat(page, 'Pictogramme ajouté');
  let v = await vue(page);
  assert.deepEqual([v.grille[1], v.pages[0]], ['*🖼chat', '⭐ Accueil 5/6 ◀']);
  assert.deepEqual(await vuePanneau(page), {
    titre: 'Case 2',
    apercu: '🖼chat',
    label: 'chat',
    texte: '',
    couleur: 'Aucune (blanc)',
    action: 'parler',
    lien: null,
    ajouter: true,
    rech: 'chat',
    resultats: ['chat', 'chat'],
    emoji: '',
    coller: false,
  });
  let d = await brouillonApres(page);
  assert.deepEqual(await mesurer(page, d.pages.pA.cases[1].image), {
    format: 'data:image/png',
    taille: [300, 200],
    coin: [0, 0, 255, 255],
  });

  // The keyword-less tile: its title is the searched word; the label already given stays.
  await page.evaluate(() => document.getElementById('etat').replaceChildren());
  await tuile(page, 1).click();
  await attendreEtat(page, 'Pictogramme ajouté');
  d = await brouillonApres(page);
  assert.equal(d.pages.pA.cases[1].label, 'chat');
  assert.deepEqual((await mesurer(page, d.pages.pA.cases[1].image)).taille, [100, 50], 'never enlarged');

  // An unlabelled cell takes the searched word from a keyword-less tile.
  await cases(page).nth(4).click();
  await chercher(page, 'matou');
  await page.evaluate(() => document.getElementById('etat').replaceChildren());
  await tuile(page, 1).click();
  await attendreEtat(page, 'Pictogramme ajouté');
  v = await vue(page);
  assert.deepEqual([v.grille[4], (await vuePanneau(page)).label], ['*🖼matou', 'matou']);
  assert.deepEqual(page.erreurs, []);
});

test('a rebuild clears the results and resets the search field; a committed label fills it while there are none', async () => {
  const page = await essai();
  await pictos(page);
  await cases(page).nth(0).click();
  await chercher(page, 'chat');
  await page.fill('#pLabel', 'uno');
  await page.locator('#pLabel').dispatchEvent('change');
  assert.deepEqual([(await vuePanneau(page)).rech, (await vuePanneau(page)).resultats.length], ['chat', 2]);
  await page.locator('#pCouleurs button', { hasText: 'Verbes' }).click();
  assert.deepEqual([(await vuePanneau(page)).rech, (await vuePanneau(page)).resultats], ['uno', []]);
  await page.fill('#pLabel', 'unos');
  await page.locator('#pLabel').dispatchEvent('change');
  assert.equal((await vuePanneau(page)).rech, 'unos');
});

test('the search field: filled from the label only when empty or still holding the label, typing replaces it', async (t) => {
  // `avant` leaves the panel on a cell; then a click in the search field and a word typed, as a user does.
  const cas = [
    {
      trace: 'a label typed in an empty cell, then the word typed in the search field',
      avant: async (page) => {
        await cases(page).nth(1).click();
        await page.locator('#pLabel').pressSequentially('yaourt');
      },
      mot: 'yaourt',
      rech: 'yaourt',
    },
    {
      trace: 'a cell with a label: another word typed replaces it',
      avant: (page) => cases(page).nth(0).click(),
      mot: 'pomme',
      rech: 'pomme',
    },
    {
      trace: 'a label changed after a rebuild: the field follows it, and typing replaces it',
      avant: async (page) => {
        await cases(page).nth(0).click();
        await page.fill('#pLabel', 'uno');
        await page.locator('#pLabel').press('Tab');
      },
      lu: 'uno',
      mot: 'dos',
      rech: 'dos',
    },
    {
      trace: "a word of the user's own is kept when the label changes, and typing adds to it",
      avant: async (page) => {
        await cases(page).nth(0).click();
        await page.fill('#pRech', 'chat');
        await page.click('#pLabel');
        await page.locator('#pLabel').pressSequentially('s');
      },
      lu: 'chat',
      mot: 's',
      rech: 'chats',
    },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await essai();
      await c.avant(page);
      await page.click('#pRech');
      if (c.lu) assert.equal(await page.inputValue('#pRech'), c.lu);
      await page.keyboard.type(c.mot);
      assert.equal(await page.inputValue('#pRech'), c.rech);
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test('a search answered after the panel was rebuilt is not seen', async () => {
  const page = await essai();
  const attente = retenue();
  const demandes = await pictos(page, { avant: () => attente.promesse });
  await cases(page).nth(0).click();
  await page.fill('#pRech', 'chat');
  await page.click('#pChercher');
  await page.evaluate(() => {
    window.__ancienne = document.getElementById('pResultats');
  });
  await cases(page).nth(2).click();
  attente.donner();
  // The answer goes to the discarded panel's area.
  await page.waitForFunction(() => window.__ancienne.querySelectorAll('button').length === 2, null, { polling: 20 });
  assert.equal(demandes.filter((u) => u.includes('/search/')).length, 1);
  const v = await vuePanneau(page);
  assert.deepEqual([v.titre, v.rech, v.resultats], ['Case 3', 'trois', []]);
});

test('pictogram download failures keep the cell as it was and leave an empty slot empty', async (t) => {
  const cas = [
    {
      trace: 'status 404',
      reponse: { status: 404, contentType: 'text/plain', body: 'absent' },
      etat: '⚠ Téléchargement impossible : HTTP 404',
    },
    {
      trace: 'HTML page with 200',
      reponse: { status: 200, contentType: 'text/html', body: '<!doctype html><p>introuvable</p>' },
      etat: '⚠ Téléchargement impossible : image illisible',
    },
    { trace: 'network failure', reponse: 'coupure', etat: /^⚠ Téléchargement impossible : \S/ },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await essai();
      await pictos(page, { image: () => c.reponse });
      const avant = await brouillonApres(page);
      for (const i of [1, 2]) {
        await cases(page).nth(i).click();
        await chercher(page, 'chat');
        await page.evaluate(() => document.getElementById('etat').replaceChildren());
        await tuile(page, 0).click();
        await page.waitForFunction(() => document.getElementById('etat').textContent !== '', null, { polling: 20 });
        assert.match((await vue(page)).etat, c.etat instanceof RegExp ? c.etat : new RegExp(`^${c.etat}$`));
        assert.equal(await tuile(page, 0).isEnabled(), true);
      }
      const d = await brouillonApres(page);
      assert.deepEqual(d.pages.pA.cases, avant.pages.pA.cases);
      assert.deepEqual((await vue(page)).grille, ['un', '+', '*trois', 'aller [➜ Suite]', '+', 'six']);
    });
  }
});

test('the picture lands in the cell selected when the user acted, whatever is selected when it arrives', async () => {
  const page = await essai();
  const attente = retenue();
  const image = await dessiner(page, 40, 40);
  await pictos(page, {
    image: async () => {
      await attente.promesse;
      return { status: 200, contentType: 'image/png', body: image };
    },
  });
  await cases(page).nth(1).click();
  await chercher(page, 'chat');
  await tuile(page, 0).click();
  assert.equal(await tuile(page, 0).isEnabled(), false, 'the tile waits for its download');
  await cases(page).nth(2).click();
  await page.fill('#pTexte', 'je dis trois');
  attente.donner();
  await attendreEtat(page, 'Pictogramme ajouté');
  assert.deepEqual((await vue(page)).grille, ['un', '🖼chat', '*trois', 'aller [➜ Suite]', '+', 'six']);
  const v = await vuePanneau(page);
  assert.deepEqual([v.titre, v.label, v.texte, v.apercu], ['Case 3', 'trois', 'je dis trois', 'trois']);
  const d = await brouillonApres(page);
  assert.deepEqual([d.pages.pA.cases[1].label, d.pages.pA.cases[2].image], ['chat', null]);
});

// Chooses a photo file in the panel and waits until the page has taken it (it then clears the input).
async function choisirPhoto(page, nom, buffer, mimeType = 'image/png') {
  await page.locator('#pPhoto').setInputFiles({ name: nom, mimeType, buffer });
  await page.waitForFunction(() => document.getElementById('pPhoto').value === '', null, { polling: 20 });
}

test('photos: JPEG of at most 400 px, never enlarged, transparency on white, label from the file name, unreadable files', async () => {
  const page = await essai();
  const illisible = async (i) => {
    await cases(page).nth(i).click();
    await page.evaluate(() => document.getElementById('etat').replaceChildren());
    await choisirPhoto(page, 'faux.png', Buffer.from('pas une image'));
    await attendreEtat(page, '⚠ Image illisible');
  };
  await illisible(4);
  await cases(page).nth(1).click();
  await choisirPhoto(page, 'vacances.plage.png', await dessiner(page, 1200, 800));
  await attendreImages(page, 1);
  assert.equal((await vuePanneau(page)).label, 'vacances.plage');
  assert.deepEqual(
    (await brouillonApres(page)).pages.pA.cases[4],
    null,
    'an unreadable file leaves an empty slot empty',
  );
  await cases(page).nth(0).click();
  await choisirPhoto(page, 'petit.jpg', await dessiner(page, 200, 100, { type: 'image/jpeg' }), 'image/jpeg');
  await attendreImages(page, 2);
  await cases(page).nth(4).click();
  await choisirPhoto(page, 'verre', await dessiner(page, 60, 30, { transparent: true }));
  await attendreImages(page, 3);
  assert.deepEqual((await vue(page)).grille, ['🖼un', '🖼vacances.plage', 'trois', 'aller [➜ Suite]', '*🖼verre', 'six']);
  const d = await brouillonApres(page);
  const c = d.pages.pA.cases;
  const mesures = [await mesurer(page, c[1].image), await mesurer(page, c[0].image), await mesurer(page, c[4].image)];
  assert.deepEqual(
    mesures.map((m) => [m.format, ...m.taille]),
    [
      ['data:image/jpeg', 400, 267],
      ['data:image/jpeg', 200, 100],
      ['data:image/jpeg', 60, 30],
    ],
  );
  assert.ok(
    mesures[2].coin.slice(0, 3).every((x) => x > 245),
    `transparent corner on white: ${mesures[2].coin}`,
  );

  await illisible(1);
  await cases(page).nth(2).click();
  await page.click('#pRetirer');
  await cases(page).nth(1).click();
  await page.click('#pRetirer');
  const apres = await brouillonApres(page);
  assert.deepEqual(apres.pages.pA.cases[1], { ...c[1], image: null }, 'the removed picture only');
  assert.deepEqual(
    apres.pages.pA.cases.map((x) => x && x.label),
    ['un', 'vacances.plage', 'trois', 'aller', 'verre', 'six'],
  );
  assert.deepEqual(page.erreurs, []);
});

test('outside launcher mode the page asks the ARASAAC origins directly, which allow cross-origin reads', async () => {
  // The site served from another origin over HTTPS, as any web server would serve it.
  const page = await nouvellePage(env.navigateur, { viewport: { width: 1400, height: 900 } });
  await page.route('https://zelvane.test/**', (route) => {
    const chemin = new URL(route.request().url()).pathname;
    const fichier = path.join(RACINE, chemin.endsWith('/') ? `${chemin}index.html` : chemin);
    if (!fs.existsSync(fichier)) return route.fulfill({ status: 404 });
    return route.fulfill({ path: fichier });
  });
  await page.goto('https://zelvane.test/editor/');
  const image = await dessiner(page, 500, 500);
  const demandes = await simulerArasaac(page, {
    api: 'https://api.arasaac.org/**',
    img: 'https://static.arasaac.org/**',
    entetes: { 'Access-Control-Allow-Origin': '*' },
    recherche: () => json(resultats([7], { 7: [{ keyword: 'soleil' }] })),
    image: () => ({ status: 200, contentType: 'image/png', body: image }),
  });
  // Cell 2 of the demonstration board is "tu", with its label.
  await cases(page).nth(1).click();
  await chercher(page, 'soleil');
  await tuile(page, 0).click();
  await attendreEtat(page, 'Pictogramme ajouté');
  assert.equal(demandes[0], 'https://api.arasaac.org/v1/pictograms/fr/search/soleil');
  assert.deepEqual([...new Set(demandes.slice(1))], ['https://static.arasaac.org/pictograms/7/7_300.png']);
  assert.equal((await vuePanneau(page)).label, 'tu');
  assert.equal(await page.evaluate(() => document.getElementById('btnTablette').hidden), true);
  const src = await page.locator('#pApercu img').getAttribute('src');
  assert.deepEqual((await mesurer(page, src)).taille, [300, 300]);
});

test('panel look at 1400 × 900 and 900 × 1000: nothing wider than the panel, 3 colour columns, 4 square tiles (screenshots)', async (t) => {
  for (const [largeur, hauteur] of [
    [1400, 900],
    [900, 1000],
  ]) {
    await t.test(`${largeur} × ${hauteur}`, async () => {
      const page = await env.ouvrir({ viewport: { width: largeur, height: hauteur } });
      const image = await dessiner(page, 300, 300);
      await simulerArasaac(page, {
        recherche: () => json(resultats(Array.from({ length: 12 }, (_, k) => k + 1))),
        image: () => ({ status: 200, contentType: 'image/png', body: image }),
      });
      await cases(page).nth(1).click();
      await chercher(page, 'tu');
      await page.waitForFunction(
        () => [...document.querySelectorAll('#pResultats img')].every((i) => i.complete),
        null,
        { polling: 20 },
      );
      await page.locator('#pResultats').scrollIntoViewIfNeeded();
      await capturer(page, `panneau-${largeur}x${hauteur}`);
      const mesures = await page.evaluate(() => {
        const panneau = document.getElementById('proprietes');
        const bord = panneau.getBoundingClientRect().right - parseFloat(getComputedStyle(panneau).paddingRight);
        const colonnes = (id) => getComputedStyle(document.getElementById(id)).gridTemplateColumns.split(' ').length;
        const tuile = document.querySelector('#pResultats button').getBoundingClientRect();
        return {
          debordent: [...panneau.querySelectorAll('*')]
            .filter((e) => e.getBoundingClientRect().right > bord + 0.5 && !e.closest('[hidden]'))
            .map((e) => e.id || e.textContent),
          couleurs: colonnes('pCouleurs'),
          resultats: colonnes('pResultats'),
          carree: Math.abs(tuile.width - tuile.height) < 1,
          apercu: document.getElementById('pApercu').getBoundingClientRect().height,
        };
      });
      assert.deepEqual(mesures, { debordent: [], couleurs: 3, resultats: 4, carree: true, apercu: 130 });
    });
  }
});
