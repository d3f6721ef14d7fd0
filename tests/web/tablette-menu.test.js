'use strict';
// Tablet player page: the menu behind a long press, the back button, and the page's look.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { texteTableau, environnementTablette, etat, appuyerMenu, ouvrirMenu } = require('./aide/tablette-outils');

const tablette = environnementTablette();

const ouvrirAvec = (texte) => tablette.ouvrir({ pont: { loadBoard: { retour: texte } } });

const anneau = (page) =>
  page.evaluate(() => {
    const b = document.getElementById('menuBtn');
    return { charge: b.classList.contains('charge'), p: b.style.getPropertyValue('--p') };
  });

test('long-press time taken from the board settings', async (t) => {
  const cas = [
    { nom: 'default setting', reglages: {}, duree: 2000 },
    { nom: '500 ms', reglages: { menuAppuiLong: 500 }, duree: 500 },
    { nom: '0 means 2000 ms', reglages: { menuAppuiLong: 0 }, duree: 2000 },
    { nom: '"3000" as text', reglages: { menuAppuiLong: '3000' }, duree: 3000 },
    // An unreadable or negative hold time would lock the menu away for good.
    { nom: 'unreadable means 2000 ms', reglages: { menuAppuiLong: 'long' }, duree: 2000 },
    { nom: 'negative means 2000 ms', reglages: { menuAppuiLong: -500 }, duree: 2000 },
  ];
  for (const c of cas) {
    await t.test(c.nom, async () => {
      const page = await ouvrirAvec(texteTableau('Tom', c.reglages));
      await appuyerMenu(page, c.duree - 40, { relacher: false });
      assert.equal((await etat(page)).menu, false);
      assert.equal((await anneau(page)).charge, true);
      await page.clock.runFor(60);
      assert.equal((await etat(page)).menu, true);
      // Once open, the ring is reset even though the finger is still down.
      assert.deepEqual(await anneau(page), { charge: false, p: '' });
      await page.mouse.up();
      assert.equal((await etat(page)).menu, true);
    });
  }
});

test('the ring fills during the press; a short press or a finger slid off the button opens nothing', async (t) => {
  const page = await ouvrirAvec(texteTableau('Tom'));
  const boite = await page.locator('#menuBtn').boundingBox();

  await t.test('halfway', async () => {
    await appuyerMenu(page, 1000, { relacher: false });
    const a = await anneau(page);
    assert.equal(a.charge, true);
    assert.ok(parseFloat(a.p) >= 45 && parseFloat(a.p) <= 50 && a.p.endsWith('%'), a.p);
    const fond = await page.evaluate(() => getComputedStyle(document.getElementById('menuBtn')).backgroundImage);
    assert.match(fond, /conic-gradient\(rgb\(230, 0, 126\)/);
    await page.mouse.up();
    assert.deepEqual(await anneau(page), { charge: false, p: '' });
  });

  await t.test('short press', async () => {
    await appuyerMenu(page, 300);
    await page.clock.runFor(3000);
    assert.equal((await etat(page)).menu, false);
    assert.deepEqual(await anneau(page), { charge: false, p: '' });
  });

  await t.test('finger slid off the button', async () => {
    await appuyerMenu(page, 1500, { relacher: false });
    await page.mouse.move(boite.x - 200, boite.y - 200);
    await page.clock.runFor(3000);
    assert.equal((await etat(page)).menu, false);
    assert.deepEqual(await anneau(page), { charge: false, p: '' });
    await page.mouse.up();
  });

  assert.deepEqual(page.erreurs, []);
});

test('the menu shows the current board as text and closes', async () => {
  const nom = '<i>Léa</i> & Tom';
  const page = await ouvrirAvec(texteTableau(nom));
  await ouvrirMenu(page);
  const info = await page.evaluate(() => {
    const p = document.getElementById('infoTableau');
    return { texte: p.textContent, elements: p.children.length };
  });
  assert.deepEqual(info, { texte: `Tableau actuel : « ${nom} » (2 pages)`, elements: 0 });
  await page.click('#btnFermer');
  assert.equal((await etat(page)).menu, false);
});

test('loading the demonstration board from the menu closes the menu', async () => {
  const page = await ouvrirAvec(texteTableau('Tom'));
  await ouvrirMenu(page);
  await page.click('#btnDemo2');
  const e = await etat(page);
  assert.equal(e.menu, false);
  assert.equal(e.titre, 'Accueil');
});

test('the welcome screen covers the menu button: a long press opens nothing', async () => {
  const page = await ouvrirAvec('');
  assert.equal((await etat(page)).accueil, true);
  await appuyerMenu(page, 3000);
  const e = await etat(page);
  assert.equal(e.menu, false);
  assert.equal(e.accueil, true);
});

test('Android back button', async (t) => {
  const page = await ouvrirAvec(texteTableau('Tom'));
  const retour = () => page.evaluate(() => window.caaRetour());

  await t.test('on a page without history, the page stays', async () => {
    await retour();
    assert.equal((await etat(page)).titre, 'Accueil Tom');
  });

  await t.test('menu open: closes the menu without changing page', async () => {
    await page.click('#app [aria-label="Aller"]');
    assert.equal((await etat(page)).titre, 'Suite');
    await ouvrirMenu(page);
    await retour();
    const e = await etat(page);
    assert.equal(e.menu, false);
    assert.equal(e.titre, 'Suite');
  });

  await t.test('menu closed: goes back one page', async () => {
    await retour();
    assert.equal((await etat(page)).titre, 'Accueil Tom');
  });

  assert.deepEqual(page.erreurs, []);
});

test('back button without a board: nothing breaks', async () => {
  const page = await ouvrirAvec('');
  await page.evaluate(() => window.caaRetour());
  const e = await etat(page);
  assert.equal(e.accueil, true);
  assert.equal(e.menu, false);
  assert.deepEqual(page.erreurs, []);
});

test('look of the page', async (t) => {
  const page = await ouvrirAvec(texteTableau('Tom'));
  await page.evaluate(() => {
    document.getElementById('recu').hidden = false;
    document.getElementById('alerteVoix').hidden = false;
  });
  await ouvrirMenu(page);
  const styles = await page.evaluate(() => {
    const s = (sel) => getComputedStyle(document.querySelector(sel));
    const garder = (sel, props) => Object.fromEntries(props.map((p) => [p, s(sel)[p]]));
    return {
      '#menuBtn': garder('#menuBtn', [
        'position',
        'right',
        'bottom',
        'zIndex',
        'width',
        'height',
        'borderRadius',
        'opacity',
        'backgroundColor',
        'fontSize',
      ]),
      '#menu': garder('#menu', ['position', 'zIndex', 'backgroundColor', 'display', 'alignItems', 'justifyContent']),
      '#menu .carte': garder('#menu .carte', ['backgroundColor', 'borderRadius', 'maxWidth']),
      '#menu .principal': garder('#menu .principal', ['backgroundColor', 'color', 'display']),
      '#btnFermer': garder('#btnFermer', ['backgroundColor', 'color', 'borderRadius']),
      '#recu': garder('#recu', ['position', 'top', 'zIndex', 'backgroundColor', 'color']),
      '#alerteVoix': garder('#alerteVoix', ['position', 'bottom', 'zIndex', 'backgroundColor', 'color']),
      '#menu .credit': garder('#menu .credit', ['color']),
      body: garder('body', ['marginTop', 'backgroundColor']),
    };
  });
  const attendu = {
    '#menuBtn': {
      position: 'fixed',
      right: '6px',
      bottom: '6px',
      zIndex: '10',
      width: '40px',
      height: '40px',
      borderRadius: '50%',
      opacity: '0.55',
      backgroundColor: 'rgba(0, 0, 0, 0.08)',
      fontSize: '20px',
    },
    '#menu': {
      position: 'fixed',
      zIndex: '20',
      backgroundColor: 'rgba(20, 24, 31, 0.6)',
      display: 'flex',
      alignItems: 'center',
      justifyContent: 'center',
    },
    '#menu .carte': { backgroundColor: 'rgb(255, 255, 255)', borderRadius: '18px', maxWidth: '520px' },
    '#menu .principal': { backgroundColor: 'rgb(230, 0, 126)', color: 'rgb(255, 255, 255)', display: 'block' },
    '#btnFermer': { backgroundColor: 'rgb(233, 236, 239)', color: 'rgb(29, 31, 35)', borderRadius: '12px' },
    '#recu': {
      position: 'fixed',
      top: '18px',
      zIndex: '30',
      backgroundColor: 'rgb(47, 154, 39)',
      color: 'rgb(255, 255, 255)',
    },
    '#alerteVoix': {
      position: 'fixed',
      bottom: '14px',
      zIndex: '30',
      backgroundColor: 'rgb(224, 123, 0)',
      color: 'rgb(255, 255, 255)',
    },
    '#menu .credit': { color: 'rgb(138, 145, 156)' },
    body: { marginTop: '0px', backgroundColor: 'rgb(244, 245, 247)' },
  };
  for (const [sel, props] of Object.entries(attendu)) {
    await t.test(sel, () => assert.deepEqual(styles[sel], props));
  }

  await t.test('pictogram credit line', async () => {
    const credits = await page.locator('.credit').allTextContents();
    assert.equal(credits.length, 2);
    for (const c of credits) {
      for (const mot of ['ARASAAC', 'Sergio Palao', "Gouvernement d'Aragon", 'CC BY-NC-SA'])
        assert.ok(c.includes(mot), c);
    }
  });

  await t.test('a hidden element is never displayed', async () => {
    const affiches = await page.evaluate(() => {
      for (const id of ['app', 'menu', 'recu', 'alerteVoix', 'diagVoix']) document.getElementById(id).hidden = true;
      return ['app', 'menu', 'recu', 'alerteVoix', 'diagVoix'].filter(
        (id) => getComputedStyle(document.getElementById(id)).display !== 'none',
      );
    });
    assert.deepEqual(affiches, []);
  });
});

test('by touch: a held finger opens the menu, a finger sliding off the button cancels', async (t) => {
  const cas = [
    { nom: 'finger held', glisse: false, menu: true },
    { nom: 'finger slid off the button', glisse: true, menu: false },
  ];
  for (const c of cas) {
    await t.test(c.nom, async () => {
      const page = await tablette.ouvrir({ pont: { loadBoard: { retour: texteTableau('Tom') } }, hasTouch: true });
      const cdp = await page.context().newCDPSession(page);
      const boite = await page.locator('#menuBtn').boundingBox();
      const toucher = (type, x, y) =>
        cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
      await toucher('touchStart', boite.x + boite.width / 2, boite.y + boite.height / 2);
      await page.clock.runFor(1000);
      if (c.glisse) await toucher('touchMove', boite.x - 300, boite.y - 300);
      await page.clock.runFor(1500);
      assert.equal((await etat(page)).menu, c.menu);
      await toucher('touchEnd');
      assert.deepEqual(await anneau(page), { charge: false, p: '' });
    });
  }
});

// Tab and Shift+Tab, each pressed past both ends of the open screen: every control they reach, and any element
// outside the screen they reached (the body, where focus leaves the page, is neither).
async function tabulerDans(page, ecran) {
  const atteints = new Set();
  const dehors = new Set();
  const n = await page.evaluate(
    (id) => document.getElementById(id).querySelectorAll('button, [tabindex="0"]').length,
    ecran,
  );
  for (const touche of [...Array(n + 2).fill('Tab'), ...Array(n + 2).fill('Shift+Tab')]) {
    await page.keyboard.press(touche);
    const [dedans, nom] = await page.evaluate((id) => {
      const e = document.activeElement;
      if (e === document.body) return [true, ''];
      return [document.getElementById(id).contains(e), e.id || e.textContent.trim()];
    }, ecran);
    (dedans ? atteints : dehors).add(nom);
  }
  atteints.delete('');
  return { atteints: [...atteints].sort(), dehors: [...dehors] };
}

test('keyboard: Tab stays in the screen on top, and its import button opens the file picker', async (t) => {
  const IMPORTER = '📂 Importer un autre tableau';
  const cas = [
    {
      trace: 'menu over a board',
      ouvrir: async () => {
        const page = await ouvrirAvec(texteTableau('Tom'));
        await ouvrirMenu(page);
        return page;
      },
      ecran: 'menu',
      atteints: ['btnDemo2', 'btnFermer', 'btnUsb', 'btnVoix', IMPORTER],
      importer: IMPORTER,
    },
    {
      trace: 'welcome screen',
      ouvrir: () => ouvrirAvec(''),
      ecran: 'accueil',
      atteints: ['btnDemo', '📂 Importer un tableau (.caa)'],
      importer: '📂 Importer un tableau (.caa)',
    },
    {
      trace: 'access request over the welcome screen',
      ouvrir: async () => {
        const page = await tablette.ouvrir({ pont: { loadBoard: { retour: '' }, hasFileAccess: { retour: false } } });
        await page.clock.runFor(800);
        return page;
      },
      ecran: 'autorisation',
      atteints: ['btnAutoriser', 'btnPlusTard'],
    },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await c.ouvrir();
      assert.equal((await etat(page))[c.ecran], true);
      assert.deepEqual(await tabulerDans(page, c.ecran), { atteints: c.atteints, dehors: [] });
      if (c.importer) {
        await page.focus(`#${c.ecran} .bouton`);
        assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), c.importer);
        for (const touche of ['Enter', 'Space']) {
          const attente = page.waitForEvent('filechooser');
          await page.evaluate(() => 0);
          await page.keyboard.press(touche);
          const choix = await attente;
          assert.equal(await choix.element().evaluate((e) => e.matches('input.importer')), true, touche);
        }
      }
      assert.deepEqual(page.erreurs, []);
    });
  }
  await t.test('menu closed: the board and the menu button are reached again', async () => {
    const page = await ouvrirAvec(texteTableau('Tom'));
    await ouvrirMenu(page);
    await page.click('#btnFermer');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.getElementById('app').contains(document.activeElement)), true);
  });
});
