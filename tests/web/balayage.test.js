'use strict';
// Balayage par contacteur dans Chromium, mené par l'horloge de la page et par de vraies touches et de vrais appuis.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  PNG, cellule, tableau, balayage, ouvrirEnvironnement, ouvrirHote, creerLecteur, vue, surbrillance, paroles,
} = require('./hote-lecteur');

let env;
before(async () => { env = await ouvrirEnvironnement(); });
after(async () => { await env.fermer(); });

const BARRE = '[Lire la phrase,Parler,Effacer,Tout effacer]';
const RANGEE = '[un,deux,trois]';
const BARRE_EXTRAS = '[Lire la phrase,Parler,Effacer,Tout effacer,Quitter le test,Pas libre]';

// La barre de phrase et une rangée de trois cases ; « trois » ouvre la page « p2 ».
function barreEtRangee(reglages, autres = {}) {
  return tableau({
    acc: { nom: 'Accueil', lignes: 2, colonnes: 3, cases: [cellule('un'), cellule('deux'), cellule('trois', { action: 'lien', lien: 'p2' }), null, null, null] },
    p2: { nom: 'Deux', lignes: 1, colonnes: 2, cases: [cellule('a'), cellule('b')] },
  }, { ...balayage(reglages), ...autres });
}

// Joue une suite d'étapes et compare la surbrillance après chacune.
// Étapes : ['attendre', ms] | ['touche', valeur] | ['taper', sélecteur] | ['cliquer', sélecteur], puis la surbrillance attendue.
async function derouler(page, etapes) {
  for (const [n, [geste, arg, attendu]] of etapes.entries()) {
    if (geste === 'attendre') await page.clock.runFor(arg);
    if (geste === 'touche') await page.keyboard.press(arg);
    if (geste === 'taper') await page.locator(arg).tap();
    if (geste === 'cliquer') await page.locator(arg).click();
    assert.equal(await surbrillance(page), attendu, `étape ${n + 1} (${geste} ${arg})`);
  }
}

describe('parcours du balayage', () => {
  it('mode auto : barre, rangée, puis chaque case deux fois et retour à la barre', async () => {
    const page = await ouvrirHote(env);
    await creerLecteur(page, barreEtRangee({}));
    assert.equal(await surbrillance(page), BARRE);
    await derouler(page, [
      ['attendre', 999, BARRE],
      ['attendre', 1, RANGEE],
      ['attendre', 1000, BARRE],
      ['attendre', 1000, RANGEE],
      ['attendre', 600, RANGEE],
      // Le premier élément du groupe choisi a droit à une période entière.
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

  // [intervalle, période attendue en ms]
  const PERIODES = [[100, 400], [1234.9, 1234], ['2000', 2000], [1e12, 2147483647]];
  for (const [intervalle, periode] of PERIODES) {
    it(`intervalle ${intervalle} : un pas toutes les ${periode} ms`, async () => {
      const page = await ouvrirHote(env);
      await creerLecteur(page, barreEtRangee({ intervalle }));
      const avant = Math.min(periode - 1, 100000);
      await derouler(page, [['attendre', avant, BARRE]]);
      if (periode <= 100000) await derouler(page, [['attendre', 1, RANGEE], ['attendre', periode, BARRE]]);
    });
  }

  it('type « case » : phrase, outils puis cases rangée par rangée, sans fin et sans groupe', async () => {
    const page = await ouvrirHote(env);
    await creerLecteur(page, tableau({
      acc: { nom: 'A', lignes: 2, colonnes: 2, cases: [cellule('un'), null, cellule('deux'), cellule('trois')] },
    }, balayage({ type: 'case' })));
    const vus = [await surbrillance(page)];
    for (let k = 0; k < 20; k += 1) {
      await page.clock.runFor(1000);
      vus.push(await surbrillance(page));
    }
    const cycle = ['Lire la phrase', 'Parler', 'Effacer', 'Tout effacer', 'un', 'deux', 'trois'];
    assert.deepEqual(vus, [...cycle, ...cycle, ...cycle]);
  });

  it('une seule rangée sans barre : commence sur la première case et tourne sans fin', async () => {
    const page = await ouvrirHote(env);
    await creerLecteur(page, barreEtRangee({}, { barreMessage: false }));
    const vus = [await surbrillance(page)];
    for (let k = 0; k < 9; k += 1) {
      await page.clock.runFor(1000);
      vus.push(await surbrillance(page));
    }
    assert.deepEqual(vus, ['un', 'deux', 'trois', 'un', 'deux', 'trois', 'un', 'deux', 'trois', 'un']);
  });

  it('mode « pas » : rien ne bouge sans touche « suivant », et chaque touche avance d’un pas', async () => {
    const page = await ouvrirHote(env);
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

  it('rien à balayer : le balayage reste éteint et les touches passent', async () => {
    const page = await ouvrirHote(env);
    await creerLecteur(page, tableau({ acc: { nom: 'A', lignes: 1, colonnes: 2, cases: [null, null] } }, { ...balayage(), barreMessage: false }));
    await page.clock.runFor(5000);
    for (const t of ['Enter', 'Tab', 'ArrowRight']) await page.keyboard.press(t);
    assert.deepEqual([await surbrillance(page), await page.evaluate(() => window.__touchesPage), await page.evaluate(() => window.lecteur.bal)],
      ['', ['Enter', 'Tab', 'ArrowRight'], null]);
  });
});

describe('validation', () => {
  it('choisir une case joue son action, puis le balayage reprend au début du nouvel affichage', async () => {
    const page = await ouvrirHote(env);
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
    // Choisir « Retour » dans la barre ramène à l'accueil, balayage repris depuis la barre.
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

  it('choisir la phrase ou « Parler » la dit sans déplacer la surbrillance ni relancer la période', async () => {
    const page = await ouvrirHote(env);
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

  it('annonce l’élément en surbrillance par son nom accessible ou son texte, jamais les groupes', async () => {
    const page = await ouvrirHote(env);
    const t = tableau({ acc: { nom: 'A', lignes: 1, colonnes: 2, cases: [cellule('', { image: PNG }), cellule('mot')] } },
      balayage({ annoncer: true }));
    await creerLecteur(page, t, [{ icone: '✖', titre: 'Quitter le test', libre: true }]);
    await page.clock.runFor(1000);
    await page.keyboard.press('Enter');
    for (let k = 0; k < 4; k += 1) await page.clock.runFor(1000);
    await page.keyboard.press('Enter');
    for (let k = 0; k < 4; k += 1) await page.clock.runFor(1000);
    assert.deepEqual(await paroles(page), ['case', 'mot', 'case', 'mot', 'Lire la phrase', 'Parler', 'Effacer', 'Tout effacer', 'Quitter le test']);

    await page.evaluate((t) => { t.reglages.barreMessage = false; window.lecteur.charger(t); }, t);
    await page.keyboard.press('Enter');
    assert.equal((await paroles(page)).at(-1), '✖ Quitter le test');
  });

  it('ne balaie pas les cases vides et s’arrête quand la racine quitte le document', async () => {
    const page = await ouvrirHote(env);
    await creerLecteur(page, barreEtRangee({}));
    await page.evaluate(() => document.getElementById('racine').remove());
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    assert.deepEqual(await page.evaluate(() => window.__touchesPage), ['Enter', 'Tab']);
    assert.deepEqual(await page.evaluate(() => window.lecteur.bal.groupes.map((g) => g.length)), [4, 3]);
  });
});

describe('touches', () => {
  it('les touches du balayage n’atteignent jamais la page : ni Tab, ni Entrée, ni Espace sur le bouton qui a le focus', async () => {
    const page = await ouvrirHote(env);
    await creerLecteur(page, barreEtRangee({ mode: 'pas' }));
    // « trois » a le focus : s'il recevait Entrée ou Espace, il ouvrirait la page « Deux ».
    await page.locator('[aria-label="trois"]').focus();
    const constat = () => page.evaluate(() => ({
      focus: document.activeElement.getAttribute('aria-label'),
      titre: document.querySelector('.caa-titre-page').textContent,
      phrase: window.lecteur.phrase.map((m) => m.label),
      touches: window.__touchesPage,
    }));
    await derouler(page, [['touche', 'Tab', RANGEE], ['touche', ' ', 'un']]);
    assert.deepEqual(await constat(), { focus: 'trois', titre: 'Accueil', phrase: [], touches: [] });
    await derouler(page, [['touche', 'Enter', BARRE]]);
    assert.deepEqual(await constat(), { focus: null, titre: 'Accueil', phrase: ['un'], touches: [] });
    await page.keyboard.press('a');
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => window.__touchesPage), ['a', 'Escape']);
  });

  it('une touche tenue n’agit qu’une fois ; ses répétitions sont absorbées', async () => {
    const page = await ouvrirHote(env);
    await creerLecteur(page, barreEtRangee({ mode: 'pas' }));
    for (const touche of ['ArrowRight', 'Enter']) {
      await page.keyboard.down(touche);
      for (let k = 0; k < 4; k += 1) await page.keyboard.down(touche);
      await page.keyboard.up(touche);
    }
    assert.equal(await surbrillance(page), 'un');
    assert.deepEqual(await page.evaluate(() => window.__touchesPage), []);
  });

  it('une touche présente dans les deux listes valide', async () => {
    const page = await ouvrirHote(env);
    await creerLecteur(page, barreEtRangee({ mode: 'pas', valider: ['x'], suivant: ['x', 'ArrowRight'] }));
    await derouler(page, [['touche', 'ArrowRight', RANGEE], ['touche', 'x', 'un']]);
  });

  it('listes de touches vides : aucune touche n’est prise, le toucher valide encore', async () => {
    const page = await ouvrirHote(env, { hasTouch: true });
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

describe('anti-rebond', () => {
  it('refuse un appui 100 ms après le dernier accepté, accepte à 300 ms, touches et toucher confondus, d’un tableau à l’autre', async () => {
    const page = await ouvrirHote(env, { hasTouch: true });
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

  it('une horloge remise en arrière ne rend pas le contacteur muet', async () => {
    const page = await ouvrirHote(env);
    await creerLecteur(page, barreEtRangee({ mode: 'pas', antiRebond: 250 }));
    await page.evaluate(() => { window.lecteur.dernierAppui = Date.now() + 3600000; });
    await derouler(page, [['touche', 'ArrowRight', RANGEE]]);
  });
});

describe('toucher pour valider', () => {
  const avecQuitter = [{ icone: '✖', titre: 'Quitter le test', libre: true }, { icone: '⭐', titre: 'Pas libre' }];

  it('un appui n’importe où valide la surbrillance au lieu d’activer ce qu’il touche', async () => {
    const page = await ouvrirHote(env, { hasTouch: true });
    await creerLecteur(page, barreEtRangee({ mode: 'pas', toucherPourValider: true }), avecQuitter);
    await derouler(page, [
      ['touche', 'ArrowRight', RANGEE],
      ['taper', '[aria-label="trois"]', 'un'],
      ['taper', '.caa-titre-page', BARRE_EXTRAS],
    ]);
    assert.deepEqual([(await vue(page)).titre, (await vue(page)).mots, await paroles(page)], ['Accueil', ['un'], ['un']]);
    await derouler(page, [['taper', '[aria-label="Pas libre"]', 'Lire la phrase']]);
    assert.deepEqual(await page.evaluate(() => window.__extras), []);
    // La souris aussi est un toucher de l'utilisateur.
    await derouler(page, [['cliquer', '[aria-label="deux"]', 'Lire la phrase']]);
    assert.deepEqual(await paroles(page), ['un', 'un']);
  });

  it('un élément marqué data-caa-libre fonctionne normalement et ne valide rien', async () => {
    const page = await ouvrirHote(env, { hasTouch: true });
    const t = barreEtRangee({ mode: 'pas', toucherPourValider: true });
    await creerLecteur(page, t, avecQuitter);
    await derouler(page, [['taper', '[aria-label="Quitter le test"]', BARRE_EXTRAS]]);
    assert.deepEqual(await page.evaluate(() => window.__extras), [['Quitter le test', 'click']]);
    await page.evaluate((t) => { t.reglages.barreMessage = false; window.lecteur.charger(t); }, t);
    await derouler(page, [['taper', 'text=✖ Quitter le test', '[✖ Quitter le test,⭐ Pas libre]']]);
    assert.deepEqual(await page.evaluate(() => window.__extras), [['Quitter le test', 'click'], ['Quitter le test', 'click']]);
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

  it('ignore les événements fabriqués par script, qui atteignent leur élément', async () => {
    const page = await ouvrirHote(env);
    await creerLecteur(page, barreEtRangee({ mode: 'pas', toucherPourValider: true }));
    await page.evaluate(() => {
      const un = document.querySelector('[aria-label="un"]');
      un.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true }));
      un.click();
    });
    assert.deepEqual([await surbrillance(page), (await vue(page)).mots], [BARRE, ['un']]);
  });

  it('sans toucherPourValider, toucher une case l’active comme d’habitude', async () => {
    const page = await ouvrirHote(env, { hasTouch: true });
    await creerLecteur(page, barreEtRangee({ mode: 'pas' }));
    await page.locator('[aria-label="deux"]').tap();
    assert.deepEqual([(await vue(page)).mots, await surbrillance(page)], [['deux'], BARRE]);
  });
});

describe('apparence de la surbrillance', () => {
  it('groupe en orange, élément en magenta agrandi et au-dessus, même sur un bouton qui a le focus', async () => {
    const page = await ouvrirHote(env);
    await page.addStyleTag({ content: '#racine button:focus { outline: 3px solid blue; }' });
    await creerLecteur(page, barreEtRangee({ mode: 'pas' }));
    // La case s'agrandit par une courte transition : on la mène à son terme avant de lire le style.
    const style = (sel) => page.evaluate((sel) => {
      const e = document.querySelector(sel);
      for (const a of e.getAnimations()) a.finish();
      const s = getComputedStyle(e);
      return [s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset, s.transform, s.zIndex, s.boxShadow];
    }, sel);
    // Both highlights carry a dark inner ring, so that they show on orange cells too (visibilite.test.js).
    assert.deepEqual(await style('[aria-label="Parler"]'), [
      'solid', '5px', 'rgb(255, 159, 28)', '-2px', 'none', 'auto', 'rgb(29, 31, 35) 0px 0px 0px 4px inset',
    ]);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    await page.locator('[aria-label="un"]').focus();
    assert.deepEqual(await style('[aria-label="un"]'), [
      'solid', '8px', 'rgb(230, 0, 126)', '-4px', 'matrix(1.04, 0, 0, 1.04, 0, 0)', '2',
      'rgb(255, 255, 255) 0px 0px 0px 4px, rgba(0, 0, 0, 0.35) 0px 6px 20px 0px, rgb(29, 31, 35) 0px 0px 0px 4px inset',
    ]);
  });
});
