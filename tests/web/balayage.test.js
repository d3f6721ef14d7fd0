'use strict';
// Switch scanning in Chromium, driven by the page clock and by real keys and real presses.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
// prettier-ignore
const {
  PNG, cellule, tableau, balayage, environnementLecteur, creerLecteur, vue, surbrillance, paroles,
} = require('./aide/hote-lecteur');

const env = environnementLecteur();

const BARRE = '[Lire la phrase,Parler,Effacer,Tout effacer]';
const RANGEE = '[un,deux,trois]';
const BARRE_EXTRAS = '[Lire la phrase,Parler,Effacer,Tout effacer,Quitter le test,Pas libre]';

// The sentence bar and a row of three cells; "trois" opens page "p2".
function barreEtRangee(reglages, autres = {}) {
  return tableau(
    {
      acc: {
        nom: 'Accueil',
        lignes: 2,
        colonnes: 3,
        cases: [cellule('un'), cellule('deux'), cellule('trois', { action: 'lien', lien: 'p2' }), null, null, null],
      },
      p2: { nom: 'Deux', lignes: 1, colonnes: 2, cases: [cellule('a'), cellule('b')] },
    },
    { ...balayage(reglages), ...autres },
  );
}

// Plays a sequence of steps and compares the highlight after each.
// Steps: ['attendre', ms] | ['touche', value] | ['taper', selector] | ['cliquer', selector], then the expected highlight.
async function derouler(page, etapes) {
  for (const [n, [geste, arg, attendu]] of etapes.entries()) {
    if (geste === 'attendre') await page.clock.runFor(arg);
    if (geste === 'touche') await page.keyboard.press(arg);
    if (geste === 'taper') await page.locator(arg).tap();
    if (geste === 'cliquer') await page.locator(arg).click();
    assert.equal(await surbrillance(page), attendu, `étape ${n + 1} (${geste} ${arg})`);
  }
}

describe('scanning sequence', () => {
  it('auto mode: bar, row, then each cell twice and back to the bar', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, barreEtRangee({}));
    assert.equal(await surbrillance(page), BARRE);
    await derouler(page, [
      ['attendre', 999, BARRE],
      ['attendre', 1, RANGEE],
      ['attendre', 1000, BARRE],
      ['attendre', 1000, RANGEE],
      ['attendre', 600, RANGEE],
      // The first element of the chosen group gets a whole period.
      ['touche', 'Enter', 'un'],
      ['attendre', 999, 'un'],
      ['attendre', 1, 'deux'],
      ['attendre', 1000, 'trois'],
      ['attendre', 1000, 'un'],
      ['attendre', 1000, 'deux'],
      ['attendre', 1000, 'trois'],
      ['attendre', 1000, BARRE],
      ['attendre', 1000, RANGEE],
    ]);
    assert.deepEqual(await paroles(page), []);
  });

  // [intervalle, expected period in ms]
  const PERIODES = [
    [100, 400],
    [1234.9, 1234],
    ['2000', 2000],
    [1e12, 2147483647],
  ];
  for (const [intervalle, periode] of PERIODES) {
    it(`intervalle ${intervalle}: one step every ${periode} ms`, async () => {
      const page = await env.ouvrir();
      await creerLecteur(page, barreEtRangee({ intervalle }));
      const avant = Math.min(periode - 1, 100000);
      await derouler(page, [['attendre', avant, BARRE]]);
      if (periode <= 100000)
        await derouler(page, [
          ['attendre', 1, RANGEE],
          ['attendre', periode, BARRE],
        ]);
    });
  }

  it('type "case": sentence, tools then cells row by row, endlessly and without groups', async () => {
    const page = await env.ouvrir();
    await creerLecteur(
      page,
      tableau(
        {
          acc: { nom: 'A', lignes: 2, colonnes: 2, cases: [cellule('un'), null, cellule('deux'), cellule('trois')] },
        },
        balayage({ type: 'case' }),
      ),
    );
    const vus = [await surbrillance(page)];
    for (let k = 0; k < 20; k += 1) {
      await page.clock.runFor(1000);
      vus.push(await surbrillance(page));
    }
    const cycle = ['Lire la phrase', 'Parler', 'Effacer', 'Tout effacer', 'un', 'deux', 'trois'];
    assert.deepEqual(vus, [...cycle, ...cycle, ...cycle]);
  });

  it('a single row without bar: starts on the first cell and cycles endlessly', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, barreEtRangee({}, { barreMessage: false }));
    const vus = [await surbrillance(page)];
    for (let k = 0; k < 9; k += 1) {
      await page.clock.runFor(1000);
      vus.push(await surbrillance(page));
    }
    assert.deepEqual(vus, ['un', 'deux', 'trois', 'un', 'deux', 'trois', 'un', 'deux', 'trois', 'un']);
  });

  it('mode "pas": nothing moves without a "suivant" key, and each key moves one step', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, barreEtRangee({ mode: 'pas' }));
    await derouler(page, [
      ['attendre', 20000, BARRE],
      ['touche', 'ArrowRight', RANGEE],
      ['touche', 'Tab', BARRE],
      ['touche', 'Tab', RANGEE],
      ['touche', ' ', 'un'],
      ['attendre', 20000, 'un'],
      ['touche', 'ArrowRight', 'deux'],
    ]);
    assert.deepEqual(await page.evaluate(() => window.__touchesPage), []);
  });

  it('nothing to scan: scanning stays off and keys go through', async () => {
    const page = await env.ouvrir();
    await creerLecteur(
      page,
      tableau(
        { acc: { nom: 'A', lignes: 1, colonnes: 2, cases: [null, null] } },
        { ...balayage(), barreMessage: false },
      ),
    );
    await page.clock.runFor(5000);
    for (const t of ['Enter', 'Tab', 'ArrowRight']) await page.keyboard.press(t);
    assert.deepEqual(
      [
        await surbrillance(page),
        await page.evaluate(() => window.__touchesPage),
        await page.evaluate(() => window.lecteur.bal),
      ],
      ['', ['Enter', 'Tab', 'ArrowRight'], null],
    );
  });
});

describe('validation', () => {
  it('choosing a cell plays its action, then scanning restarts at the beginning of the new display', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, barreEtRangee({ mode: 'pas' }));
    await derouler(page, [
      ['touche', 'ArrowRight', RANGEE],
      ['touche', 'Enter', 'un'],
      ['touche', 'ArrowRight', 'deux'],
      ['touche', 'Enter', BARRE],
    ]);
    assert.deepEqual([(await vue(page)).mots, await paroles(page)], [['deux'], ['deux']]);
    await derouler(page, [
      ['touche', 'ArrowRight', RANGEE],
      ['touche', 'Enter', 'un'],
      ['touche', 'ArrowRight', 'deux'],
      ['touche', 'ArrowRight', 'trois'],
      ['touche', 'Enter', '[Lire la phrase,Parler,Effacer,Tout effacer,Retour,Accueil]'],
    ]);
    assert.equal((await vue(page)).titre, 'Deux');
    // Choosing "Retour" in the bar goes back home, scanning restarted from the bar.
    await derouler(page, [
      ['touche', 'Enter', 'Lire la phrase'],
      ['touche', 'ArrowRight', 'Parler'],
      ['touche', 'ArrowRight', 'Effacer'],
      ['touche', 'ArrowRight', 'Tout effacer'],
      ['touche', 'ArrowRight', 'Retour'],
      ['touche', 'Enter', BARRE],
    ]);
    assert.equal((await vue(page)).titre, 'Accueil');
  });

  it('choosing the sentence or "Parler" speaks it without moving the highlight or restarting the period', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, barreEtRangee({}));
    await page.evaluate(() => window.lecteur.phrase.push({ label: 'moi', texte: 'moi aussi', image: null, emoji: '' }));
    await derouler(page, [
      ['touche', 'Enter', 'Lire la phrase'],
      ['attendre', 600, 'Lire la phrase'],
      ['touche', 'Enter', 'Lire la phrase'],
      ['attendre', 400, 'Parler'],
      ['attendre', 300, 'Parler'],
      ['touche', 'Enter', 'Parler'],
      ['attendre', 700, 'Effacer'],
    ]);
    assert.deepEqual(await paroles(page), ['moi aussi', 'moi aussi']);
  });

  it('announces the highlighted element by its accessible name or its text, never the groups', async () => {
    const page = await env.ouvrir();
    const t = tableau(
      { acc: { nom: 'A', lignes: 1, colonnes: 2, cases: [cellule('', { image: PNG }), cellule('mot')] } },
      balayage({ annoncer: true }),
    );
    await creerLecteur(page, t, [{ icone: '✖', titre: 'Quitter le test', libre: true }]);
    await page.clock.runFor(1000);
    await page.keyboard.press('Enter');
    for (let k = 0; k < 4; k += 1) await page.clock.runFor(1000);
    await page.keyboard.press('Enter');
    for (let k = 0; k < 4; k += 1) await page.clock.runFor(1000);
    assert.deepEqual(await paroles(page), [
      'case',
      'mot',
      'case',
      'mot',
      'Lire la phrase',
      'Parler',
      'Effacer',
      'Tout effacer',
      'Quitter le test',
    ]);

    await page.evaluate((t) => {
      t.reglages.barreMessage = false;
      window.lecteur.charger(t);
    }, t);
    await page.keyboard.press('Enter');
    assert.equal((await paroles(page)).at(-1), '✖ Quitter le test');
  });

  it('skips empty cells and stops when the root leaves the document', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, barreEtRangee({}));
    await page.evaluate(() => document.getElementById('racine').remove());
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    assert.deepEqual(await page.evaluate(() => window.__touchesPage), ['Enter', 'Tab']);
    assert.deepEqual(await page.evaluate(() => window.lecteur.bal.groupes.map((g) => g.length)), [4, 3]);
  });
});

describe('keys', () => {
  it('scanning keys never reach the page: neither Tab, nor Enter, nor Space on the focused button', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, barreEtRangee({ mode: 'pas' }));
    // "trois" has the focus: if it received Enter or Space, it would open page "Deux".
    await page.locator('[aria-label="trois"]').focus();
    const constat = () =>
      page.evaluate(() => ({
        focus: document.activeElement.getAttribute('aria-label'),
        titre: document.querySelector('.caa-titre-page').textContent,
        phrase: window.lecteur.phrase.map((m) => m.label),
        touches: window.__touchesPage,
      }));
    await derouler(page, [
      ['touche', 'Tab', RANGEE],
      ['touche', ' ', 'un'],
    ]);
    assert.deepEqual(await constat(), { focus: 'trois', titre: 'Accueil', phrase: [], touches: [] });
    // The word chosen redraws the sentence; the grid shown stays in place, and so does the focus.
    await derouler(page, [['touche', 'Enter', BARRE]]);
    assert.deepEqual(await constat(), { focus: 'trois', titre: 'Accueil', phrase: ['un'], touches: [] });
    await page.keyboard.press('a');
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => window.__touchesPage), ['a', 'Escape']);
  });

  it('a held key acts once; its repeats are consumed', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, barreEtRangee({ mode: 'pas' }));
    for (const touche of ['ArrowRight', 'Enter']) {
      await page.keyboard.down(touche);
      for (let k = 0; k < 4; k += 1) await page.keyboard.down(touche);
      await page.keyboard.up(touche);
    }
    assert.equal(await surbrillance(page), 'un');
    assert.deepEqual(await page.evaluate(() => window.__touchesPage), []);
  });

  it('a key in both lists validates', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, barreEtRangee({ mode: 'pas', valider: ['x'], suivant: ['x', 'ArrowRight'] }));
    await derouler(page, [
      ['touche', 'ArrowRight', RANGEE],
      ['touche', 'x', 'un'],
    ]);
  });

  it('empty key lists: no key is taken, touch still validates', async () => {
    const page = await env.ouvrir({ hasTouch: true });
    await creerLecteur(page, barreEtRangee({ mode: 'pas', valider: [], suivant: [], toucherPourValider: true }));
    await derouler(page, [
      ['touche', 'Enter', BARRE],
      ['touche', 'ArrowRight', BARRE],
      ['taper', '[aria-label="deux"]', 'Lire la phrase'],
      ['taper', '[aria-label="deux"]', 'Lire la phrase'],
    ]);
    assert.deepEqual(await page.evaluate(() => window.__touchesPage), ['Enter', 'ArrowRight']);
    assert.deepEqual(await paroles(page), []);
  });
});

describe('debounce', () => {
  it('refuses a press 100 ms after the last accepted one, accepts at 300 ms, keys and touch alike, across boards', async () => {
    const page = await env.ouvrir({ hasTouch: true });
    const t = barreEtRangee({ mode: 'pas', antiRebond: 250, toucherPourValider: true });
    await creerLecteur(page, t);
    await derouler(page, [
      ['touche', 'ArrowRight', RANGEE],
      ['attendre', 100, RANGEE],
      ['touche', 'ArrowRight', RANGEE],
      ['attendre', 200, RANGEE],
      ['touche', 'ArrowRight', BARRE],
      ['attendre', 100, BARRE],
      ['taper', '[aria-label="un"]', BARRE],
      ['attendre', 200, BARRE],
      ['taper', '[aria-label="un"]', 'Lire la phrase'],
      ['attendre', 100, 'Lire la phrase'],
      ['touche', 'Enter', 'Lire la phrase'],
    ]);
    assert.deepEqual(await paroles(page), []);
    await page.clock.runFor(200);
    await page.evaluate((t) => window.lecteur.charger(t), t);
    await derouler(page, [
      ['touche', 'ArrowRight', RANGEE],
      ['attendre', 100, RANGEE],
      ['touche', 'ArrowRight', RANGEE],
    ]);
    await page.evaluate((t) => window.lecteur.charger(t), t);
    await derouler(page, [
      ['touche', 'ArrowRight', BARRE],
      ['attendre', 150, BARRE],
      ['touche', 'ArrowRight', RANGEE],
    ]);
    assert.deepEqual(await page.evaluate(() => window.__touchesPage), []);
  });

  it('a clock set back does not leave the switch dead', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, barreEtRangee({ mode: 'pas', antiRebond: 250 }));
    await page.evaluate(() => {
      window.lecteur.dernierAppui = Date.now() + 3600000;
    });
    await derouler(page, [['touche', 'ArrowRight', RANGEE]]);
  });
});

describe('touch to validate', () => {
  const avecQuitter = [
    { icone: '✖', titre: 'Quitter le test', libre: true },
    { icone: '⭐', titre: 'Pas libre' },
  ];

  it('a press anywhere validates the highlight instead of activating what it touches', async () => {
    const page = await env.ouvrir({ hasTouch: true });
    await creerLecteur(page, barreEtRangee({ mode: 'pas', toucherPourValider: true }), avecQuitter);
    await derouler(page, [
      ['touche', 'ArrowRight', RANGEE],
      ['taper', '[aria-label="trois"]', 'un'],
      ['taper', '.caa-titre-page', BARRE_EXTRAS],
    ]);
    assert.deepEqual(
      [(await vue(page)).titre, (await vue(page)).mots, await paroles(page)],
      ['Accueil', ['un'], ['un']],
    );
    await derouler(page, [['taper', '[aria-label="Pas libre"]', 'Lire la phrase']]);
    assert.deepEqual(await page.evaluate(() => window.__extras), []);
    // The mouse is a user's touch too.
    await derouler(page, [['cliquer', '[aria-label="deux"]', 'Lire la phrase']]);
    assert.deepEqual(await paroles(page), ['un', 'un']);
  });

  it('an element marked data-caa-libre works normally and validates nothing', async () => {
    const page = await env.ouvrir({ hasTouch: true });
    const t = barreEtRangee({ mode: 'pas', toucherPourValider: true });
    await creerLecteur(page, t, avecQuitter);
    await derouler(page, [['taper', '[aria-label="Quitter le test"]', BARRE_EXTRAS]]);
    assert.deepEqual(await page.evaluate(() => window.__extras), [['Quitter le test', 'click']]);
    await page.evaluate((t) => {
      t.reglages.barreMessage = false;
      window.lecteur.charger(t);
    }, t);
    await derouler(page, [['taper', 'text=✖ Quitter le test', '[✖ Quitter le test,⭐ Pas libre]']]);
    assert.deepEqual(await page.evaluate(() => window.__extras), [
      ['Quitter le test', 'click'],
      ['Quitter le test', 'click'],
    ]);
    await page.evaluate(() => {
      const span = document.createElement('span');
      span.textContent = 'libre dans le lecteur';
      const hote = document.createElement('div');
      hote.setAttribute('data-caa-libre', '');
      hote.style.cssText = 'position:fixed;top:0;left:0;z-index:9';
      hote.append(span);
      document.getElementById('racine').append(hote);
    });
    await derouler(page, [['taper', 'text=libre dans le lecteur', '[✖ Quitter le test,⭐ Pas libre]']]);
  });

  it('ignores events made by script, which reach their element', async () => {
    const page = await env.ouvrir();
    await creerLecteur(page, barreEtRangee({ mode: 'pas', toucherPourValider: true }));
    await page.evaluate(() => {
      const un = document.querySelector('[aria-label="un"]');
      un.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true }));
      un.click();
    });
    assert.deepEqual([await surbrillance(page), (await vue(page)).mots], [BARRE, ['un']]);
  });

  it('without toucherPourValider, touching a cell activates it as usual', async () => {
    const page = await env.ouvrir({ hasTouch: true });
    await creerLecteur(page, barreEtRangee({ mode: 'pas' }));
    await page.locator('[aria-label="deux"]').tap();
    assert.deepEqual([(await vue(page)).mots, await surbrillance(page)], [['deux'], BARRE]);
  });
});

describe('look of the highlight', () => {
  it('group in orange, element in magenta enlarged and on top, even on a focused button', async () => {
    const page = await env.ouvrir();
    await page.addStyleTag({ content: '#racine button:focus { outline: 3px solid blue; }' });
    await creerLecteur(page, barreEtRangee({ mode: 'pas' }));
    // The cell grows through a short transition: it is run to its end before the style is read.
    const style = (sel) =>
      page.evaluate((sel) => {
        const e = document.querySelector(sel);
        for (const a of e.getAnimations()) a.finish();
        const s = getComputedStyle(e);
        return [s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset, s.transform, s.zIndex, s.boxShadow];
      }, sel);
    // Both highlights carry a dark inner ring, so that they show on orange cells too (visibilite.test.js).
    assert.deepEqual(await style('[aria-label="Parler"]'), [
      'solid',
      '5px',
      'rgb(255, 159, 28)',
      '-2px',
      'none',
      'auto',
      'rgb(29, 31, 35) 0px 0px 0px 4px inset',
    ]);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    await page.locator('[aria-label="un"]').focus();
    assert.deepEqual(await style('[aria-label="un"]'), [
      'solid',
      '8px',
      'rgb(230, 0, 126)',
      '-4px',
      'matrix(1.04, 0, 0, 1.04, 0, 0)',
      '2',
      'rgb(255, 255, 255) 0px 0px 0px 4px, rgba(0, 0, 0, 0.35) 0px 6px 20px 0px, rgb(29, 31, 35) 0px 0px 0px 4px inset',
    ]);
  });
});
