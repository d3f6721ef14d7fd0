'use strict';
// The board player in Chromium: display, cell actions, history, sentence, display settings,
// copy of the board received, text never read as HTML, look.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { capturer } = require('./aide/navigateur');
// prettier-ignore
const {
  PNG, GRILLE_MONTREE, cellule, tableau, balayage, environnementLecteur, creerLecteur, vue, paroles, cliquerCase,
  cliquerOutil,
} = require('./aide/hote-lecteur');

const PAS_UN_TABLEAU = "Ce fichier n'est pas un tableau Zelvane CAA.";

const env = environnementLecteur();

const etat = (page) =>
  page.evaluate(() => ({
    pageId: window.lecteur.pageId,
    historique: window.lecteur.historique.slice(),
    phrase: JSON.parse(JSON.stringify(window.lecteur.phrase)),
  }));

// Home with links to a page, to itself, to a missing page; "p3" goes back home by itself.
// prettier-ignore
const NAVIGATION = tableau({
  acc: {
    nom: 'Accueil', lignes: 2, colonnes: 3, cases: [
      cellule('vers p2', { action: 'lien', lien: 'p2' }), cellule('ici', { action: 'lien', lien: 'acc' }),
      cellule('maison', { action: 'accueil' }), cellule('cassé', { action: 'lien', lien: 'nulle' }),
      cellule('arrière', { action: 'retour' }), null,
    ],
  },
  p2: {
    nom: 'Page deux', lignes: 1, colonnes: 3, cases: [
      cellule('vers accueil', { action: 'lien', lien: 'acc' }), cellule('vers p3', { action: 'lien', lien: 'p3' }),
      cellule('vide de lien', { action: 'lien' }),
    ],
  },
  p3: { nom: 'Page trois', lignes: 1, colonnes: 2, retourAuto: true, cases: [cellule('chat', { texte: 'le chat' }), null] },
});

describe('display and navigation', () => {
  it('shows the home page, the empty sentence and only the basic tools on loading', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, NAVIGATION, [
      { icone: '✖', titre: 'Quitter le test', libre: true },
      { icone: '⭐', titre: 'Autre' },
    ]);
    assert.deepEqual(await vue(page), {
      barre: true,
      titre: 'Accueil',
      outils: ['Parler', 'Effacer', 'Tout effacer', 'Quitter le test', 'Autre'],
      vide: ['Touchez les images pour faire une phrase'],
      mots: [],
      cases: ['vers p2', 'ici', 'maison', 'cassé', 'arrière', null],
    });
    const structure = await page.evaluate(() => {
      const r = document.getElementById('racine');
      const outils = [...r.querySelectorAll('.caa-outils > button.caa-outil')];
      return {
        racine: r.classList.contains('caa-lecteur'),
        barre: [...r.querySelector('.caa-barre').children].map((e) => `${e.tagName} ${e.className}`),
        phrase: r.querySelector('button.caa-phrase').getAttribute('aria-label'),
        outils: outils.map((b) => [
          b.getAttribute('aria-label'),
          [...b.children].map((s) => s.className),
          b.hasAttribute('data-caa-libre'),
        ]),
        vide: r.querySelector('.caa-grille > :last-child').outerHTML,
        dossiers: [...r.querySelectorAll('.caa-dossier')].map((b) => b.getAttribute('aria-label')),
        lignes: window.lecteur.lignes.map((l) => l.map((b) => b.getAttribute('aria-label'))),
        boutonsBarre: window.lecteur.boutonsBarre.map((b) => b.getAttribute('aria-label')),
      };
    });
    assert.deepEqual(structure, {
      racine: true,
      barre: ['BUTTON caa-phrase', 'DIV caa-outils'],
      phrase: 'Lire la phrase',
      outils: [
        ['Parler', ['caa-outil-ic', 'caa-outil-txt'], false],
        ['Effacer', ['caa-outil-ic', 'caa-outil-txt'], false],
        ['Tout effacer', ['caa-outil-ic', 'caa-outil-txt'], false],
        ['Quitter le test', ['caa-outil-ic', 'caa-outil-txt'], true],
        ['Autre', ['caa-outil-ic', 'caa-outil-txt'], false],
      ],
      vide: '<div class="caa-case caa-vide"></div>',
      dossiers: ['vers p2', 'ici', 'cassé'],
      lignes: [
        ['vers p2', 'ici', 'maison'],
        ['cassé', 'arrière'],
      ],
      boutonsBarre: ['Lire la phrase', 'Parler', 'Effacer', 'Tout effacer', 'Quitter le test', 'Autre'],
    });
    await cliquerOutil(page, 'Autre');
    assert.deepEqual(await page.evaluate(() => window.__extras), [['Autre', 'click']]);
    assert.deepEqual(page.erreurs, []);
  });

  it('keeps the history from page to page and shows Back and Home when they make sense', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, NAVIGATION);
    const outilsNav = async () => (await vue(page)).outils.filter((o) => o === 'Retour' || o === 'Accueil');
    const etapes = [
      // [gesture, page shown, history, navigation tools]
      [['case', 'vers p2'], 'p2', ['acc'], ['Retour', 'Accueil']],
      [['outil', 'Retour'], 'acc', [], []],
      [['case', 'vers p2'], 'p2', ['acc'], ['Retour', 'Accueil']],
      [['case', 'vers accueil'], 'acc', ['acc', 'p2'], ['Retour']],
      [['case', 'ici'], 'acc', ['acc', 'p2'], ['Retour']],
      [['case', 'cassé'], 'acc', ['acc', 'p2'], ['Retour']],
      [['outil', 'Retour'], 'p2', ['acc'], ['Retour', 'Accueil']],
      [['case', 'vide de lien'], 'p2', ['acc'], ['Retour', 'Accueil']],
      [['case', 'vers accueil'], 'acc', ['acc', 'p2'], ['Retour']],
      [['case', 'maison'], 'acc', [], []],
      [['case', 'arrière'], 'acc', [], []],
      [['case', 'vers p2'], 'p2', ['acc'], ['Retour', 'Accueil']],
      [['case', 'vers p3'], 'p3', ['acc', 'p2'], ['Retour', 'Accueil']],
      [['outil', 'Accueil'], 'acc', [], []],
    ];
    for (const [[genre, nom], pageId, historique, outils] of etapes) {
      if (genre === 'case') await cliquerCase(page, nom);
      else await cliquerOutil(page, nom);
      const e = await etat(page);
      assert.deepEqual([e.pageId, e.historique, await outilsNav()], [pageId, historique, outils], `après ${nom}`);
    }
  });

  // The player keeps the grids of the pages it has shown: a page shown again must not differ in anything.
  it('shows a page already seen exactly as the first time, after scanning chose one of its cells', async () => {
    const page = await env.ouvrir();
    await creerLecteur(
      page,
      tableau(
        {
          acc: {
            nom: 'Accueil',
            lignes: 1,
            colonnes: 3,
            cases: [cellule('vers p2', { action: 'lien', lien: 'p2' }), cellule('mot'), null],
          },
          p2: { nom: 'Page deux', lignes: 1, colonnes: 1, cases: [cellule('arrière', { action: 'retour' })] },
        },
        balayage({ mode: 'pas' }),
      ),
    );
    // What is shown: the grids made ready behind the page are left out.
    const instantane = () =>
      page.evaluate(() => ({
        html: (() => {
          const copie = document.getElementById('racine').cloneNode(true);
          for (const g of copie.querySelectorAll('.caa-prete')) g.remove();
          return copie.innerHTML;
        })(),
        lignes: window.lecteur.lignes.map((l) => l.map((b) => b.getAttribute('aria-label'))),
        barre: window.lecteur.boutonsBarre.map((b) => b.getAttribute('aria-label')),
      }));
    const premiere = await instantane();
    // The row chosen, then its first cell: the cells of the accueil are highlighted, then left.
    for (const touche of ['ArrowRight', 'Enter', 'Enter']) await page.keyboard.press(touche);
    assert.equal((await etat(page)).pageId, 'p2');
    await page.evaluate(() => window.lecteur.allerA('acc', true));
    assert.deepEqual(await instantane(), premiere);
    // Its cells still act once per touch.
    await cliquerCase(page, 'mot');
    assert.deepEqual(
      (await etat(page)).phrase.map((m) => m.label),
      ['mot'],
    );
    assert.deepEqual(page.erreurs, []);
  });

  it('takes nothing from the pages of a previous board, even under the same ids', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, NAVIGATION);
    await page.evaluate(
      (t) => window.lecteur.charger(t),
      tableau({
        acc: {
          nom: 'Autre accueil',
          lignes: 1,
          colonnes: 2,
          cases: [cellule('neuf'), cellule('vers p2', { action: 'lien', lien: 'p2' })],
        },
        p2: { nom: 'Autre deux', lignes: 1, colonnes: 1, cases: [cellule('seul')] },
      }),
    );
    const v = await vue(page);
    assert.deepEqual([v.titre, v.cases], ['Autre accueil', ['neuf', 'vers p2']]);
    await cliquerCase(page, 'vers p2');
    assert.deepEqual((await vue(page)).cases, ['seul']);
  });

  it('ignores allerA to a missing page without redisplay, and retour on an empty history redisplays', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, NAVIGATION);
    const reaffiche = (geste) =>
      page.evaluate((geste) => {
        const titre = document.querySelector('.caa-titre-page');
        if (geste === 'absente') window.lecteur.allerA('nulle');
        if (geste === 'prototype') window.lecteur.allerA('constructor');
        if (geste === 'retour') window.lecteur.retour();
        if (geste === 'ici') window.lecteur.allerA('acc');
        return document.querySelector('.caa-titre-page') !== titre;
      }, geste);
    assert.equal(await reaffiche('absente'), false);
    assert.equal(await reaffiche('prototype'), false);
    assert.equal(await reaffiche('retour'), true);
    assert.equal(await reaffiche('ici'), true);
    assert.deepEqual((await etat(page)).historique, []);
  });

  it('goes back home after a word of a "retourAuto" page, speech first; not on home itself', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, NAVIGATION);
    await cliquerCase(page, 'vers p2');
    await cliquerCase(page, 'vers p3');
    await cliquerCase(page, 'chat');
    assert.deepEqual(await etat(page), {
      pageId: 'acc',
      historique: [],
      phrase: [{ label: 'chat', texte: 'le chat', image: null, emoji: '' }],
    });
    assert.deepEqual(await page.evaluate(() => window.__momentsParole), [
      { texte: 'le chat', titre: 'Page trois', mots: 0 },
    ]);

    const t = tableau({ acc: { nom: 'Accueil', lignes: 1, colonnes: 1, retourAuto: true, cases: [cellule('mot')] } });
    await page.evaluate((t) => window.lecteur.charger(t), t);
    await cliquerCase(page, 'mot');
    assert.deepEqual((await vue(page)).mots, ['mot']);
  });
});

describe('sentence and speech', () => {
  const PHRASE = tableau({
    acc: {
      nom: 'Accueil',
      lignes: 2,
      colonnes: 3,
      cases: [
        cellule('je', { emoji: '🙋' }),
        cellule('aide', { texte: "J'ai besoin d'aide" }),
        cellule('chut', { ajouterMessage: false }),
        cellule('lire', { action: 'lire-phrase', ajouterMessage: false }),
        cellule('efface', { action: 'effacer' }),
        cellule('tout', { action: 'tout-effacer' }),
      ],
    },
  });

  it('builds the sentence, reads it with the texts and clears it through cells and tools', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, PHRASE);
    const etapes = [
      // [gesture, utterances of this gesture, words of the sentence]
      [['case', 'je'], ['je'], ['je']],
      [['case', 'aide'], ["J'ai besoin d'aide"], ['je', 'aide']],
      [['case', 'chut'], ['chut'], ['je', 'aide']],
      [['case', 'lire'], ["je J'ai besoin d'aide"], ['je', 'aide']],
      [['outil', 'Parler'], ["je J'ai besoin d'aide"], ['je', 'aide']],
      [['outil', 'Lire la phrase'], ["je J'ai besoin d'aide"], ['je', 'aide']],
      [['case', 'efface'], [], ['je']],
      [['outil', 'Effacer'], [], []],
      [['outil', 'Effacer'], [], []],
      [['case', 'efface'], [], []],
      [['case', 'je'], ['je'], ['je']],
      [['case', 'je'], ['je'], ['je', 'je']],
      [['outil', 'Tout effacer'], [], []],
      [['case', 'aide'], ["J'ai besoin d'aide"], ['aide']],
      [['case', 'tout'], [], []],
      [['outil', 'Parler'], [], []],
    ];
    for (const [[genre, nom], dites, mots] of etapes) {
      const avant = (await paroles(page)).length;
      if (genre === 'case') await cliquerCase(page, nom);
      else await page.getByRole('button', { name: nom, exact: true }).click();
      assert.deepEqual([(await paroles(page)).slice(avant), (await vue(page)).mots], [dites, mots], `après ${nom}`);
    }
  });

  it('keeps the label, spoken text, image and emoji of each word, and speaks before redisplaying', async () => {
    const page = await env.ouvrir();
    const t = tableau({
      acc: {
        nom: 'Accueil',
        lignes: 1,
        colonnes: 2,
        cases: [cellule('je', { emoji: '🙋' }), cellule('', { image: PNG })],
      },
    });
    await creerLecteur(page, t);
    await cliquerCase(page, 'je');
    await cliquerCase(page, 'case');
    assert.deepEqual((await etat(page)).phrase, [
      { label: 'je', texte: 'je', image: null, emoji: '🙋' },
      { label: '', texte: '', image: PNG, emoji: '' },
    ]);
    assert.deepEqual(await page.evaluate(() => window.__momentsParole), [{ texte: 'je', titre: 'Accueil', mots: 0 }]);
    const puces = await page.evaluate(() =>
      [...document.querySelectorAll('.caa-mot')].map((m) =>
        [...m.children].map((e) => `${e.tagName} ${e.className} ${e.textContent}`),
      ),
    );
    assert.deepEqual(puces, [
      ['SPAN caa-mot-img caa-emoji 🙋', 'SPAN caa-mot-txt je'],
      ['IMG caa-mot-img ', 'SPAN caa-mot-txt '],
    ]);
  });

  // A "parler" cell and a "lien" cell carrying a text, under every combination of settings.
  const COMBINAISONS = [
    // [barreMessage, parlerAuToucher, utterances (word then link), words, bar]
    [true, true, ['mot', 'on y va'], ['mot'], true],
    [true, false, [], ['mot'], true],
    [false, true, ['mot', 'on y va'], [], false],
    [false, false, ['mot'], [], false],
  ];
  for (const [barreMessage, parlerAuToucher, dites, mots, barre] of COMBINAISONS) {
    it(`barreMessage ${barreMessage}, parlerAuToucher ${parlerAuToucher}: utterances ${JSON.stringify(dites)}`, async () => {
      const page = await env.ouvrir();
      const t = tableau(
        {
          acc: {
            nom: 'Accueil',
            lignes: 1,
            colonnes: 3,
            cases: [
              cellule('mot'),
              cellule('dossier', { action: 'lien', lien: 'p2', texte: 'on y va' }),
              cellule('sans texte', { action: 'lien', lien: 'acc' }),
            ],
          },
          p2: { nom: 'Deux', lignes: 1, colonnes: 1, cases: [cellule('x')] },
        },
        { barreMessage, parlerAuToucher },
      );
      await creerLecteur(page, t);
      await cliquerCase(page, 'mot');
      const v = await vue(page);
      await cliquerCase(page, 'sans texte');
      await cliquerCase(page, 'dossier');
      assert.deepEqual(
        [await paroles(page), v.mots, v.barre, (await etat(page)).phrase.length],
        [dites, mots, barre, mots.length],
      );
      assert.equal((await vue(page)).titre, 'Deux');
    });
  }
});

describe('cell images and texts', () => {
  const IMAGES = (reglages) =>
    tableau(
      {
        acc: {
          nom: 'Accueil',
          lignes: 2,
          colonnes: 2,
          cases: [
            cellule('les deux', { image: PNG, emoji: '🍎' }),
            cellule('emoji', { emoji: '🍎' }),
            cellule('rien'),
            cellule('', { image: PNG }),
          ],
        },
      },
      reglages,
    );
  const contenu = (page) =>
    page.evaluate(() =>
      [...document.querySelectorAll('.caa-grille > button')].map((b) => [
        b.getAttribute('aria-label'),
        [...b.children].map((e) =>
          e.tagName === 'IMG'
            ? `IMG ${e.className} alt="${e.alt}" draggable=${e.draggable}`
            : `${e.tagName} ${e.className} ${e.textContent}`,
        ),
      ]),
    );

  const CAS = [
    [
      true,
      [
        ['les deux', ['IMG caa-case-img alt="" draggable=false', 'SPAN caa-case-txt les deux']],
        ['emoji', ['SPAN caa-case-img caa-emoji 🍎', 'SPAN caa-case-txt emoji']],
        ['rien', ['SPAN caa-case-txt rien']],
        ['case', ['IMG caa-case-img alt="" draggable=false', 'SPAN caa-case-txt ']],
      ],
    ],
    [
      false,
      [
        ['les deux', ['IMG caa-case-img alt="" draggable=false']],
        ['emoji', ['SPAN caa-case-img caa-emoji 🍎']],
        ['rien', ['SPAN caa-case-txt rien']],
        ['case', ['IMG caa-case-img alt="" draggable=false']],
      ],
    ],
  ];
  for (const [afficherTexte, attendu] of CAS) {
    it(`afficherTexte ${afficherTexte}: the image wins over the emoji, a cell without image keeps its text`, async () => {
      const page = await env.ouvrir();
      await creerLecteur(page, IMAGES({ afficherTexte }));
      assert.deepEqual(await contenu(page), attendu);
      await cliquerCase(page, 'les deux');
      await cliquerCase(page, 'case');
      assert.deepEqual((await vue(page)).mots, ['les deux', '']);
      assert.deepEqual(await paroles(page), ['les deux']);
    });
  }

  it('shows text that looks like HTML literally', async () => {
    const page = await env.ouvrir();
    const piege = '<img src=x onerror="window.__pirate=1"><b>gras</b>';
    const t = tableau({
      acc: {
        nom: '<i>titre</i>',
        lignes: 1,
        colonnes: 2,
        cases: [cellule(piege, { emoji: '<u>e</u>' }), cellule('<script>window.__pirate=2</script>')],
      },
    });
    t.nom = '<i>nom</i>';
    await creerLecteur(page, t, [{ icone: '<em>i</em>', titre: '<em>t</em>' }]);
    await page.locator('#racine .caa-grille > button').first().click();
    const r = await page.evaluate(() => {
      const r = document.getElementById('racine');
      return {
        balises: [...r.querySelectorAll('b, i, u, em, script, img')].length,
        titre: r.querySelector('.caa-titre-page').textContent,
        cases: [...r.querySelectorAll('.caa-grille > button')].map((b) => [
          b.getAttribute('aria-label'),
          b.textContent,
        ]),
        mot: r.querySelector('.caa-mot').textContent,
        outil: r.querySelector('.caa-outil:last-child').textContent,
        pirate: window.__pirate,
      };
    });
    assert.deepEqual(r, {
      balises: 0,
      titre: '<i>titre</i>',
      cases: [
        [piege, `<u>e</u>${piege}`],
        ['<script>window.__pirate=2</script>', '<script>window.__pirate=2</script>'],
      ],
      mot: `<u>e</u>${piege}`,
      outil: '<em>i</em><em>t</em>',
      pirate: undefined,
    });
    assert.deepEqual(await paroles(page), [piege]);
  });
});

describe('pages made ready', () => {
  // Home opens six folder pages and links to itself; "seule" is opened by no folder of home.
  const pageSimple = (nom) => ({ nom, lignes: 1, colonnes: 1, cases: [cellule(nom, { image: PNG })] });
  const DOSSIERS = tableau({
    acc: {
      nom: 'Accueil',
      lignes: 2,
      colonnes: 4,
      cases: [
        ...['f1', 'f2', 'f3', 'f4', 'f5', 'f6'].map((id) => cellule(`vers ${id}`, { action: 'lien', lien: id })),
        cellule('ici', { action: 'lien', lien: 'acc' }),
        cellule('mot'),
      ],
    },
    ...Object.fromEntries(['f1', 'f2', 'f3', 'f4', 'f5', 'f6', 'seule'].map((id) => [id, pageSimple(id)])),
  });

  // Lets the page be idle long enough (its clock moved on) for every page to be made ready, then shows `id` and
  // counts the elements copied from the player's models (cells, pictures) while it does.
  async function montrerApresRepos(page, id) {
    await page.clock.runFor(5000);
    return page.evaluate((cible) => {
      let copies = 0;
      const copier = Node.prototype.cloneNode;
      Node.prototype.cloneNode = function cloneNode(...a) {
        copies += 1;
        return copier.apply(this, a);
      };
      window.lecteur.allerA(cible);
      Node.prototype.cloneNode = copier;
      return { copies, titre: document.querySelector('.caa-titre-page').textContent };
    }, id);
  }

  const PRETES = [
    { trace: 'the first folder', id: 'f1', prete: true },
    { trace: 'the fourth folder', id: 'f4', prete: true },
    { trace: 'the fifth folder: four pages at most are made ready', id: 'f5', prete: false },
    { trace: 'a page that no folder of home opens', id: 'seule', prete: false },
  ];
  for (const c of PRETES) {
    it(`${c.trace}: ${c.prete ? 'shown without building anything' : 'built when shown'}`, async () => {
      const page = await env.ouvrir();
      await creerLecteur(page, DOSSIERS);
      const r = await montrerApresRepos(page, c.id);
      assert.deepEqual([r.titre, r.copies > 0], [c.id, !c.prete]);
      assert.deepEqual((await vue(page)).cases, [c.id]);
    });
  }

  it('waits hidden behind the page shown: neither painted, touched, focused nor read; fits a screen turned since', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, DOSSIERS);
    await page.clock.runFor(5000);
    const scene = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.caa-scene > *')].map((g) => [
          g.firstElementChild.getAttribute('aria-label'),
          getComputedStyle(g).contentVisibility,
        ]),
      );
    assert.deepEqual(await scene(), [
      ['vers f1', 'visible'],
      ['f1', 'hidden'],
      ['f2', 'hidden'],
      ['f3', 'hidden'],
      ['f4', 'hidden'],
    ]);
    // A touch on each cell of home reaches that cell, not a grid behind it.
    const touchees = await page.evaluate(() =>
      [...document.querySelectorAll('.caa-scene > :first-child > button')].map((b) => {
        const r = b.getBoundingClientRect();
        return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2).closest('button') === b;
      }),
    );
    assert.deepEqual(touchees, Array(8).fill(true));
    const focalises = [];
    for (let k = 0; k < 14; k += 1) {
      await page.keyboard.press('Tab');
      focalises.push(await page.evaluate(() => document.activeElement.getAttribute('aria-label')));
    }
    assert.deepEqual(
      focalises.filter((n) => /^f\d$/.test(n)),
      [],
    );
    assert.doesNotMatch(await page.locator('#racine').ariaSnapshot(), /"f\d"/);
    // The screen turns while f1 waits: shown, it takes the new size of the grid's area.
    await page.setViewportSize({ width: 800, height: 1280 });
    await page.evaluate(() => window.lecteur.allerA('f1'));
    const boites = await page.evaluate(() =>
      ['.caa-scene', '.caa-scene > :not(.caa-prete)', '.caa-scene > :not(.caa-prete) > button'].map((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return [r.width, r.height].map(Math.round);
      }),
    );
    assert.deepEqual(boites, Array(3).fill(boites[0]));
    assert.equal(boites[0][0], 800 - 16);
    // Home, which f1 does not open, leaves the scene once the player is idle.
    await page.clock.runFor(5000);
    assert.deepEqual(await scene(), [['f1', 'visible']]);
  });

  it('a page made ready without labels is built again once labels are shown', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, { ...DOSSIERS, reglages: { afficherTexte: false } });
    await page.clock.runFor(5000);
    await page.evaluate(() => {
      window.lecteur.tableau.reglages.afficherTexte = true;
    });
    const r = await montrerApresRepos(page, 'f1');
    assert.deepEqual([r.titre, r.copies > 0], ['f1', true]);
    assert.equal(await page.locator(`#racine ${GRILLE_MONTREE} .caa-case-txt`).count(), 1);
  });
});

describe('loading', () => {
  it('never changes the board it is given, even when playing and reloading', async () => {
    const page = await env.ouvrir();
    const resultat = await page.evaluate(() => {
      // A board that normalisation must complete: sizes as text, short cells, missing members, a page under a name
      // every object inherits (renamed, and the link to it), keys given as a text.
      const t = {
        nom: 'Brut',
        pages: {
          a: {
            nom: 'A',
            lignes: '1',
            colonnes: 3,
            cases: [
              { label: 'x', extra: 1 },
              { label: 'vers b', action: 'lien', lien: 'b' },
              { label: 'piège', action: 'lien', lien: 'constructor' },
            ],
          },
          b: { lignes: 1, colonnes: 1, cases: [{ label: 'y' }] },
          constructor: { nom: 'C', retourAuto: 'oui', cases: null },
        },
        reglages: { balayage: { actif: true, antiRebond: 0, valider: 'Enter', suivant: ['Tab', 3] }, voix: 'x' },
      };
      const avant = JSON.stringify(t);
      const l = new CAA.Lecteur(document.getElementById('racine'), t);
      document.querySelector('[aria-label="x"]').click();
      document.querySelector('[aria-label="vers b"]').click();
      l.charger(t);
      document.querySelector('[aria-label="x"]').click();
      return { avant, apres: JSON.stringify(t), copie: l.tableau !== t, lignes: l.tableau.pages.a.lignes };
    });
    assert.equal(resultat.apres, resultat.avant);
    assert.equal(resultat.copie, true);
    assert.equal(resultat.lignes, 1);
  });

  const NON_TABLEAUX = [
    ['null', null],
    ['texte', 'texte'],
    ['nombre', 42],
    ['liste', []],
    ['objet sans pages', {}],
    ['pages null', { pages: null }],
    ['rien', undefined],
  ];

  it('refuses what is not a board and keeps the board, page, history and sentence shown', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, NAVIGATION);
    await cliquerCase(page, 'vers p2');
    await cliquerCase(page, 'vers p3');
    await page.evaluate(() => window.lecteur.phrase.push({ label: 'gardé', texte: 'gardé', image: null, emoji: '' }));
    const avant = await etat(page);
    for (const [nom, valeur] of NON_TABLEAUX) {
      const r = await page.evaluate(
        ([valeur, estRien]) => {
          const titre = document.querySelector('.caa-titre-page');
          try {
            window.lecteur.charger(estRien ? undefined : valeur);
            return 'accepté';
          } catch (e) {
            return { message: e.message, memeAffichage: document.querySelector('.caa-titre-page') === titre };
          }
        },
        [valeur, valeur === undefined],
      );
      assert.deepEqual(r, { message: PAS_UN_TABLEAU, memeAffichage: true }, nom);
      assert.deepEqual(await etat(page), avant, nom);
    }
    assert.equal((await vue(page)).titre, 'Page trois');
  });

  it('refuses a non-board at construction, leaving no listener behind', async () => {
    const page = await env.ouvrir();
    const r = await page.evaluate(() => {
      let ecouteurs = 0;
      const ajouter = document.addEventListener;
      const retirer = document.removeEventListener;
      document.addEventListener = function (type, ...reste) {
        if (type === 'keydown') ecouteurs += 1;
        return ajouter.call(this, type, ...reste);
      };
      document.removeEventListener = function (type, ...reste) {
        if (type === 'keydown') ecouteurs -= 1;
        return retirer.call(this, type, ...reste);
      };
      try {
        new CAA.Lecteur(document.getElementById('racine'), { pages: 0 });
        return 'accepté';
      } catch (e) {
        return { message: e.message, ecouteurs };
      }
    });
    assert.deepEqual(r, { message: PAS_UN_TABLEAU, ecouteurs: 0 });
  });
});

describe('end of the player', () => {
  it('detruire stops scanning, removes the listeners, empties the root and stops speech', async () => {
    const page = await env.ouvrir();
    const t = tableau(
      { acc: { nom: 'A', lignes: 1, colonnes: 2, cases: [cellule('a'), cellule('b')] } },
      { tailleTexte: 1.3, balayage: { actif: true, intervalle: 500, antiRebond: 0, toucherPourValider: true } },
    );
    await creerLecteur(page, t);
    const annulations = await page.evaluate(() => window.__annulations);
    await page.evaluate(() => window.lecteur.detruire());
    await page.clock.runFor(3000);
    await page.keyboard.press('Enter');
    const r = await page.evaluate(() => {
      const racine = document.getElementById('racine');
      return {
        enfants: racine.childElementCount,
        classe: racine.className,
        taille: racine.style.getPropertyValue('--caa-texte'),
        touches: window.__touchesPage,
        annulations: window.__annulations,
        minuteur: window.lecteur._minuteur,
        bal: window.lecteur.bal,
      };
    });
    assert.deepEqual(r, {
      enfants: 0,
      classe: 'caa-lecteur',
      taille: '1.3',
      touches: ['Enter'],
      annulations: annulations + 1,
      minuteur: null,
      bal: null,
    });
    await page.evaluate(() => {
      document.getElementById('racine').hidden = true;
    });
    assert.equal(await page.locator('#racine').isVisible(), false);
    assert.deepEqual(page.erreurs, []);
  });
});

describe('look', () => {
  // Sizes measured in a window 800 px high: 2.2vh = 17.6 px, 3.4vh = 27.2 px.
  const mesurer = (page) =>
    page.evaluate(() => {
      const taille = (sel) => parseFloat(getComputedStyle(document.querySelector(sel)).fontSize);
      return {
        titre: taille('.caa-titre-page'),
        vide: taille('.caa-phrase-vide'),
        caseAvecImage: taille('[aria-label="emoji"] .caa-case-txt'),
        caseSeule: taille('[aria-label="texte seul"] .caa-case-txt'),
        outilTitre: taille('.caa-outil-txt'),
        outilIcone: taille('.caa-outil-ic'),
      };
    });
  const TAILLES = tableau({
    acc: { nom: 'A', lignes: 1, colonnes: 2, cases: [cellule('emoji', { emoji: '🍎' }), cellule('texte seul')] },
  });

  it('enlarges the board texts by tailleTexte, not the tools; enlarges text alone', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, TAILLES);
    const normal = await mesurer(page);
    assert.deepEqual(normal, {
      titre: 16,
      vide: 17.6,
      caseAvecImage: 17.6,
      caseSeule: 27.2,
      outilTitre: 13.6,
      outilIcone: 32,
    });
    await cliquerCase(page, 'emoji');
    const mot = await page.evaluate(() =>
      parseFloat(getComputedStyle(document.querySelector('.caa-mot-txt')).fontSize),
    );
    assert.equal(mot, 16);

    await page.evaluate((t) => {
      t.reglages = { tailleTexte: 1.5 };
      window.lecteur.charger(t);
    }, TAILLES);
    const grand = await mesurer(page);
    for (const k of ['titre', 'vide', 'caseAvecImage', 'caseSeule'])
      assert.ok(Math.abs(grand[k] - normal[k] * 1.5) < 0.05, `${k}: ${grand[k]}`);
    assert.deepEqual([grand.outilTitre, grand.outilIcone], [13.6, 32]);
    await cliquerCase(page, 'emoji');
    const motGrand = await page.evaluate(() =>
      parseFloat(getComputedStyle(document.querySelector('.caa-mot-txt')).fontSize),
    );
    assert.equal(motGrand, 24);
  });

  it('enlarges the text of the single cell of a 1 × 1 page even with an image', async () => {
    const page = await env.ouvrir();
    await creerLecteur(
      page,
      tableau({ acc: { nom: 'A', lignes: 1, colonnes: 1, cases: [cellule('seule', { emoji: '🍎' })] } }),
    );
    assert.equal(
      await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector('.caa-case-txt')).fontSize)),
      27.2,
    );
  });

  it('paints cells in their category colours, with the folded corner of folders', async () => {
    const page = await env.ouvrir();
    await creerLecteur(
      page,
      tableau({
        acc: {
          nom: 'A',
          lignes: 1,
          colonnes: 3,
          cases: [
            cellule('verbe', { categorie: 'verbe' }),
            cellule('dossier', { categorie: 'dossier', action: 'lien', lien: 'acc' }),
            null,
          ],
        },
      }),
    );
    const r = await page.evaluate(() => {
      const style = (sel, pseudo) => getComputedStyle(document.querySelector(sel), pseudo);
      const coin = style('[aria-label="dossier"]', '::after');
      const vide = style('.caa-vide');
      return {
        verbe: [style('[aria-label="verbe"]').backgroundColor, style('[aria-label="verbe"]').borderTopColor],
        dossier: [style('[aria-label="dossier"]').backgroundColor, style('[aria-label="dossier"]').borderTopColor],
        coin: [
          coin.position,
          coin.top,
          coin.right,
          coin.width,
          coin.height,
          coin.backgroundImage,
          coin.borderBottomLeftRadius,
        ],
        sansCoin: style('[aria-label="verbe"]', '::after').content,
        vide: [vide.borderTopStyle, vide.borderTopWidth, vide.borderTopColor, vide.backgroundColor],
      };
    });
    assert.deepEqual(r, {
      verbe: ['rgb(200, 240, 192)', 'rgb(47, 154, 39)'],
      dossier: ['rgb(233, 236, 239)', 'rgb(52, 58, 64)'],
      coin: [
        'absolute',
        '0px',
        '0px',
        '22px',
        '22px',
        'linear-gradient(225deg, rgb(52, 58, 64) 50%, rgba(0, 0, 0, 0) 50%)',
        '6px',
      ],
      sansCoin: 'none',
      vide: ['dashed', '2px', 'rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)'],
    });
  });

  // Screenshots to look at (build/ is not tracked); the test checks that the whole board fits the screen.
  for (const [largeur, hauteur] of [
    [1280, 800],
    [800, 1280],
  ]) {
    it(`shows the whole demonstration board at ${largeur} × ${hauteur}`, async () => {
      const page = await env.ouvrir({ viewport: { width: largeur, height: hauteur } });
      await page.evaluate(() => {
        window.lecteur = new CAA.Lecteur(document.getElementById('racine'), CAA.demo(), {
          boutonsSupplementaires: [{ icone: '✖', titre: 'Quitter le test', libre: true, action() {} }],
        });
      });
      await cliquerCase(page, 'je');
      await cliquerCase(page, 'veux');
      const dehors = await page.evaluate(
        ([l, h]) =>
          [...document.querySelectorAll('#racine button')]
            .filter((b) => {
              const r = b.getBoundingClientRect();
              return r.left < 0 || r.top < 0 || r.right > l || r.bottom > h || r.width < 40 || r.height < 40;
            })
            .map((b) => b.getAttribute('aria-label') || b.textContent),
        [largeur, hauteur],
      );
      assert.deepEqual(dehors, []);
      await capturer(page, `demo-${largeur}x${hauteur}`);
      assert.deepEqual(page.erreurs, []);
    });
  }
});
