'use strict';
// Editor: new and demonstration boards, open, save and the file name, keyboard shortcuts, test mode.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  tableauEssai,
  environnementEditeur,
  vue,
  cases,
  brouillonApres,
  telecharger,
  ouvrirFichier,
} = require('./aide/editeur');
const { grandTableau } = require('./aide/tableaux');

const env = environnementEditeur();
const essai = (t = tableauEssai()) => env.ouvrir({ brouillon: JSON.stringify(t) });

const enregistrer = (page) => telecharger(page, () => page.click('#btnEnregistrer'));

test('file name and size of a save', async (t) => {
  const page = await essai();
  const cas = [
    { trace: 'plain name', nom: 'Mon tableau', fichier: 'Mon tableau.caa' },
    { trace: 'empty name', nom: '', fichier: 'tableau.caa' },
    { trace: 'blanks only', nom: '   ', fichier: 'tableau.caa' },
    { trace: 'blanks around', nom: '  Léa  ', fichier: 'Léa.caa' },
    { trace: 'slash and colon together give one underscore', nom: 'a/:b', fichier: 'a_b.caa' },
    { trace: 'slash and colon apart give one each', nom: 'a/b:c', fichier: 'a_b_c.caa' },
    { trace: 'every forbidden character', nom: 'x\\/:*?"<>|y', fichier: 'x_y.caa' },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      await page.fill('#nomTableau', c.nom);
      const { nom, octets } = await enregistrer(page);
      assert.equal(nom, c.fichier);
      assert.equal(
        (await vue(page)).etat,
        `Enregistré : ${c.fichier} (${Math.round(octets.length / 1024)} Ko) – copiez-le sur la tablette`,
      );
    });
  }
  await t.test('size in Ko rounded half up', async () => {
    await page.fill('#nomTableau', '');
    const base = (await enregistrer(page)).octets.length;
    for (const [taille, ko] of [
      [1536, 2],
      [1535, 1],
      [2559, 2],
      [2560, 3],
    ]) {
      await page.fill('#nomTableau', 'x'.repeat(taille - base));
      const { octets } = await enregistrer(page);
      assert.equal(octets.length, taille);
      assert.match((await vue(page)).etat, new RegExp(` \\(${ko} Ko\\) – `), `${taille} bytes`);
    }
  });
});

test('save and reopen: compact UTF-8 JSON, the same bytes again, the same file twice', async () => {
  const t = tableauEssai('Élève 🙂 « test »');
  t.pages.pA.cases[0].emoji = '🍎';
  t.pages.pA.cases[2].texte = 'je veux "ça"\n';
  const page = await essai(t);
  const premier = await enregistrer(page);
  const texte = premier.octets.toString('utf8');
  assert.doesNotMatch(texte, /\n {2}|": /, 'compact');
  assert.equal(texte, JSON.stringify(await brouillonApres(page)), 'the board as it is in memory');
  assert.deepEqual(JSON.parse(texte).pages.pA.cases[2].texte, 'je veux "ça"\n');

  await page.fill('#nomTableau', 'autre');
  await ouvrirFichier(page, premier.octets, premier.nom);
  assert.deepEqual([(await vue(page)).nom, (await vue(page)).etat], ['Élève 🙂 « test »', `« ${premier.nom} » ouvert`]);
  assert.ok(premier.octets.equals((await enregistrer(page)).octets), 'byte for byte');

  await page.fill('#nomTableau', 'encore autre');
  await ouvrirFichier(page, premier.octets, premier.nom);
  assert.equal((await vue(page)).nom, 'Élève 🙂 « test »', 'the same file opens a second time');
  assert.deepEqual(page.dialogues, []);
});

test('a photo board is saved with the bytes it had at the click, though the page goes on meanwhile', async () => {
  const page = await essai();
  // The save pauses when a slice of real time is spent: the clock runs.
  await page.clock.resume();
  // Twelve pages of photos (4.8 MB), the pages first and a member after them.
  const { pages, ...reste } = grandTableau({ pages: 12, images: 12 * 144, octets: 2800 });
  const texte = JSON.stringify({ pages, ...reste, membreInconnu: { x: 1 } });
  await ouvrirFichier(page, texte, 'grand.caa');
  const attendu = Buffer.from(await page.evaluate((s) => JSON.stringify(CAA.normaliser(JSON.parse(s))), texte));
  // An edit of the last page, made as the save starts.
  const premier = await telecharger(page, () =>
    page.evaluate(() => {
      document.getElementById('btnEnregistrer').click();
      document.querySelector('#listePages li:last-child').click();
      document.querySelector('#grilleEdition .caa-case').click();
      const champ = document.getElementById('pLabel');
      champ.value = 'pendant';
      champ.dispatchEvent(new Event('input', { bubbles: true }));
    }),
  );
  assert.ok(premier.octets.equals(attendu), 'the board at the click, byte for byte');
  const second = await enregistrer(page);
  assert.equal(JSON.parse(second.octets).pages.p11.cases[0].label, 'pendant');
  assert.equal(second.octets.length, attendu.length - 'mot 11.0'.length + 'pendant'.length);
});

const PAS_UN_TABLEAU =
  /^Impossible d'ouvrir ce fichier : Ce fichier n'est pas un tableau Zelvane CAA : c'est peut-être une image ou un document\.$/;

test('open: failures alert with a French reason and keep the board; the picker is reset every time', async (t) => {
  const cas = [
    {
      trace: 'bad JSON',
      contenu: '{"nom": ',
      message: /^Impossible d'ouvrir ce fichier : Le fichier est incomplet ou abîmé\.$/,
    },
    {
      trace: 'a board cut short',
      contenu: JSON.stringify(tableauEssai()).slice(0, -40),
      message: /^Impossible d'ouvrir ce fichier : Le fichier est incomplet ou abîmé\.$/,
    },
    {
      trace: 'a board damaged in the middle',
      contenu: JSON.stringify(tableauEssai()).replace('"Suite"', '"Su\u0000\u0000'),
      message: /^Impossible d'ouvrir ce fichier : Le fichier est incomplet ou abîmé\.$/,
    },
    {
      trace: 'blanks before a board cut short',
      contenu: '\n  {"format": "zelvane-caa", "pages": {',
      message: /^Impossible d'ouvrir ce fichier : Le fichier est incomplet ou abîmé\.$/,
    },
    {
      trace: 'a PNG picture',
      contenu: Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489', 'hex'),
      message: PAS_UN_TABLEAU,
    },
    { trace: 'a PDF document', contenu: '%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\n', message: PAS_UN_TABLEAU },
    {
      trace: 'a word processor document (zip)',
      contenu: Buffer.from('504b0304140006000800000021', 'hex'),
      message: PAS_UN_TABLEAU,
    },
    { trace: 'an empty file', contenu: '', message: /^Impossible d'ouvrir ce fichier : Le fichier est vide\.$/ },
    {
      trace: 'JSON that is not a board',
      contenu: '{"nom": "x"}',
      message: /^Impossible d'ouvrir ce fichier : Ce fichier n'est pas un tableau Zelvane CAA\.$/,
    },
    {
      trace: 'a list',
      contenu: '[1, 2]',
      message: /^Impossible d'ouvrir ce fichier : Ce fichier n'est pas un tableau Zelvane CAA\.$/,
    },
  ];
  const page = await essai();
  await cases(page).nth(2).click();
  const avant = await vue(page);
  for (const c of cas) {
    await t.test(c.trace, async () => {
      page.dialogues.length = 0;
      await ouvrirFichier(page, c.contenu, 'mauvais.caa');
      assert.equal(page.dialogues.length, 1);
      assert.equal(page.dialogues[0].type, 'alert');
      assert.match(page.dialogues[0].message, c.message);
      assert.deepEqual(await vue(page), avant);
    });
  }
});

const VERSION_RECENTE =
  "Ce tableau a été fait avec une version plus récente de Zelvane CAA : ce que cette version ne connaît pas sera perdu à l'enregistrement. L'ouvrir quand même ?";

test('a board of a newer version opens only once the user agreed; refused, the board stays as it was', async (t) => {
  const cas = [
    { trace: 'version 1: no question', version: 1, reponses: [], questions: [], ouvert: true },
    { trace: 'no version: no question', version: undefined, reponses: [], questions: [], ouvert: true },
    { trace: 'version 2 refused', version: 2, reponses: [false], questions: [VERSION_RECENTE], ouvert: false },
    { trace: 'version 2 accepted', version: 2, reponses: [true], questions: [VERSION_RECENTE], ouvert: true },
    {
      trace: 'version "3" as text, refused',
      version: '3',
      reponses: [false],
      questions: [VERSION_RECENTE],
      ouvert: false,
    },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await essai();
      await cases(page).nth(2).click();
      const avant = await vue(page);
      const brouillon = await brouillonApres(page);
      const fichier = { ...tableauEssai("Venu d'ailleurs"), version: c.version, membreInconnu: { x: 1 } };
      page.reponses.push(...c.reponses);
      await ouvrirFichier(page, JSON.stringify(fichier), 'nouveau.caa');
      assert.deepEqual(
        page.dialogues.map((d) => `${d.type} ${d.message}`),
        c.questions.map((q) => `confirm ${q}`),
      );
      if (c.ouvert) {
        const v = await vue(page);
        assert.deepEqual([v.nom, v.etat], ["Venu d'ailleurs", '« nouveau.caa » ouvert']);
      } else {
        assert.deepEqual(await vue(page), avant);
        assert.deepEqual(await brouillonApres(page), brouillon);
        assert.equal(await page.isDisabled('#btnAnnuler'), true, 'no history step');
      }
      assert.equal(await page.inputValue('#fichierOuvrir'), '', 'the picker is reset');
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test('new and demonstration boards: refused, accepted; the clipboard survives', async () => {
  const page = await essai();
  await cases(page).nth(0).click();
  await page.keyboard.press('Control+c');
  assert.equal((await vue(page)).etat, 'Case copiée');

  page.reponses.push(false, false, true);
  await page.click('#btnNouveau');
  await page.click('#btnDemo');
  assert.equal((await vue(page)).nom, 'Essai');
  await page.click('#btnNouveau');
  assert.deepEqual(
    page.dialogues.map((d) => d.message),
    [
      "Créer un nouveau tableau vide ? (pensez à enregistrer l'actuel)",
      'Remplacer le tableau actuel par la démo ?',
      "Créer un nouveau tableau vide ? (pensez à enregistrer l'actuel)",
    ],
  );
  let v = await vue(page);
  assert.deepEqual(
    [v.nom, v.pages, v.etat, v.grille.length],
    ['Mon tableau', ['⭐ Accueil 0/20 ◀'], 'Nouveau tableau', 20],
  );
  await cases(page).nth(7).click();
  await page.keyboard.press('Control+v');
  assert.equal((await vue(page)).grille[7], '*un');

  page.reponses.push(true);
  await page.click('#btnDemo');
  v = await vue(page);
  assert.deepEqual([v.nom, v.pages[0], v.etat], ['Démo Zelvane', '⭐ Accueil 20/20 ◀', 'Démo chargée']);
  assert.equal((await brouillonApres(page)).nom, 'Démo Zelvane');
});

// Records, after the editor's handler, whether each key press had its default prevented.
const suivreDefauts = (page) =>
  page.evaluate(() => {
    window.__defauts = [];
    window.addEventListener('keydown', (e) => window.__defauts.push(`${e.key}:${e.defaultPrevented}`));
  });

test('shortcuts: Ctrl+S everywhere but the settings dialog; copy, paste and Delete outside fields only', async (t) => {
  const page = await essai();
  await suivreDefauts(page);
  await cases(page).nth(0).click();
  const sauve = async () => {
    const e = (await vue(page)).etat;
    await page.evaluate(() => {
      document.getElementById('etat').textContent = '';
    });
    return e.startsWith('Enregistré : ');
  };
  const cas = [
    { trace: 'Ctrl+S on the page', avant: () => {}, touche: 'Control+s', sauve: true, empeche: true },
    { trace: 'Ctrl+Shift+S', avant: () => {}, touche: 'Control+Shift+S', sauve: true, empeche: true },
    { trace: 'Meta+S is not the shortcut', avant: () => {}, touche: 'Meta+s', sauve: false, empeche: false },
    {
      trace: 'Ctrl+S in the board name field',
      avant: () => page.focus('#nomTableau'),
      touche: 'Control+s',
      sauve: true,
      empeche: true,
    },
    {
      trace: 'Ctrl+S with the tablet dialog open',
      avant: () => page.evaluate(() => document.getElementById('dlgTablette').showModal()),
      touche: 'Control+s',
      sauve: true,
      empeche: true,
    },
    {
      trace: 'Ctrl+S with the donation dialog open',
      avant: () => page.evaluate(() => document.getElementById('dlgDon').showModal()),
      touche: 'Control+s',
      sauve: true,
      empeche: true,
    },
    {
      trace: 'Ctrl+S with the settings dialog open',
      avant: () => page.evaluate(() => document.getElementById('dlgReglages').showModal()),
      touche: 'Control+s',
      sauve: false,
      empeche: false,
    },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      await c.avant();
      await page.evaluate(() => {
        window.__defauts = [];
      });
      await page.keyboard.press(c.touche);
      assert.equal(await sauve(), c.sauve);
      assert.deepEqual(await page.evaluate(() => window.__defauts.filter((d) => /^[sS]:/.test(d))), [
        `${c.touche.slice(-1)}:${c.empeche}`,
      ]);
      await page.evaluate(() => {
        for (const d of document.querySelectorAll('dialog[open]')) d.close();
        document.activeElement.blur();
      });
    });
  }

  await t.test('copy, paste and Delete act on the field inside a field, on cells outside', async () => {
    await cases(page).nth(2).click();
    await page.focus('#nomPage');
    await page.keyboard.press('Control+c');
    await page.keyboard.press('Delete');
    assert.notEqual((await vue(page)).etat, 'Case copiée');
    assert.equal((await vue(page)).grille[2], '*trois');

    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Control+C');
    await cases(page).nth(4).click();
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Control+v');
    await page.keyboard.press('Control+v');
    assert.deepEqual((await vue(page)).grille, ['un', '+', 'trois', 'aller [➜ Suite]', '*trois', 'six']);
    await page.keyboard.press('Delete');
    assert.deepEqual((await vue(page)).grille, ['un', '+', 'trois', 'aller [➜ Suite]', '*+', 'six']);
    const d = await brouillonApres(page);
    assert.equal(d.pages.pA.cases[4], null);
    assert.equal(d.pages.pA.cases[2].label, 'trois');
  });

  await t.test('Escape outside a test does nothing', async () => {
    const avant = await vue(page);
    await page.keyboard.press('Escape');
    assert.deepEqual(await vue(page), avant);
  });
});

// What the test layer shows: visible or not, the player's page title and sentence.
const zone = (page) =>
  page.evaluate(() => {
    const z = document.getElementById('zoneTest');
    const titre = z.querySelector('.caa-titre-page');
    return {
      visible: z.checkVisibility(),
      titre: titre ? titre.textContent : null,
      mots: [...z.querySelectorAll('.caa-mot-txt')].map((m) => m.textContent),
      enfants: z.children.length,
    };
  });

test('test mode: unsaved edits shown, editor shortcuts off, Escape or the quit button end it, the board never changes', async () => {
  const page = await essai();
  await cases(page).nth(0).click();
  await page.fill('#nomPage', 'Maison');
  const brouillon = await brouillonApres(page);
  await page.clock.runFor(3500);

  await page.click('#btnTester');
  assert.deepEqual(await zone(page), { visible: true, titre: 'Maison', mots: [], enfants: 3 });
  await page.locator('#zoneTest .caa-case', { hasText: 'trois' }).click();
  await page.locator('#zoneTest .caa-case', { hasText: 'un' }).click();
  assert.deepEqual((await zone(page)).mots, ['trois', 'un']);
  assert.deepEqual(
    (await page.evaluate(() => window.__parole)).map((p) => p.texte),
    ['trois', 'un'],
  );
  await page.keyboard.press('Delete');
  await page.keyboard.press('Control+s');
  await page.keyboard.press('Control+v');
  assert.equal((await vue(page)).etat, '', 'no editor shortcut ran');

  await page.keyboard.press('Escape');
  assert.deepEqual(await zone(page), { visible: false, titre: null, mots: [], enfants: 0 });
  assert.deepEqual(await brouillonApres(page), brouillon, 'nothing done in the test reached the board');
  assert.equal((await vue(page)).grille[0], '*un');

  await page.click('#btnTester');
  assert.deepEqual((await zone(page)).mots, [], 'a new test starts with an empty sentence');
  await page.locator('#zoneTest button', { hasText: 'Quitter le test' }).click();
  assert.equal((await zone(page)).visible, false);
  await page.keyboard.press('Escape');
  assert.deepEqual(page.erreurs, []);
});

test('test mode with switch scanning: keys move and choose; Escape ends it and frees the keys', async () => {
  const t = tableauEssai();
  t.reglages = {
    balayage: { actif: true, mode: 'pas', type: 'case', antiRebond: 0, valider: ['Enter'], suivant: ['ArrowRight'] },
  };
  const page = await essai(t);
  await page.click('#btnTester');
  const surligne = () =>
    page.evaluate(() => {
      const e = document.querySelector('#zoneTest .caa-scan');
      return e ? e.textContent : null;
    });
  // Scanning by cell: the sentence bar's buttons come first, then the cells in order.
  const barre = await page.locator('#zoneTest .caa-barre button').count();
  for (let k = 0; k < barre + 1; k += 1) await page.keyboard.press('ArrowRight');
  assert.equal(await surligne(), 'trois');
  await page.keyboard.press('Enter');
  assert.deepEqual((await zone(page)).mots, ['trois']);
  await page.keyboard.press('Escape');
  assert.equal((await zone(page)).visible, false);

  await suivreDefauts(page);
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(
    await page.evaluate(() => window.__defauts),
    ['ArrowRight:false'],
    'the player no longer takes the keys',
  );
  assert.deepEqual(page.erreurs, []);
});
