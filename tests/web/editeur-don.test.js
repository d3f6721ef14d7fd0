'use strict';
// Editor: the donation dialog. The editor script is served with the donation link the case needs; the
// launcher's POST /ouvrir-don is played by the test at the page's network layer. The page is in launcher
// mode on 127.0.0.1 and outside it on editeur.localhost (same server, but not the launcher's host names).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { lancerNavigateur, fermerContextesDesTests, capturer } = require('./aide/navigateur');
const { demarrerServeur, RACINE } = require('./aide/serveur');
const { ouvrirEditeur } = require('./aide/editeur');

const SOURCE = fs.readFileSync(path.join(RACINE, 'editor', 'editor.js'), 'utf8');
const DECLARATION = "const LIEN_DON = 'https://A-METTRE-ICI';";
const LIEN = 'https://dons.example.org/zelvane';

let navigateur;
let serveur;
// The server looks its extra files up at each request: each case sets its own editor script.
const extra = {};
test.before(async () => {
  assert.ok(SOURCE.includes(DECLARATION), 'la déclaration du lien de don a changé de forme');
  navigateur = await lancerNavigateur();
  serveur = await demarrerServeur(extra);
});
test.after(async () => {
  await navigateur.close();
  await serveur.fermer();
});
fermerContextesDesTests(() => navigateur);

// Serves the editor script with `lien` as its donation link (undefined: the script as it stands).
function servirLien(lien) {
  const corps = lien === undefined ? SOURCE : SOURCE.replace(DECLARATION, `const LIEN_DON = '${lien}';`);
  extra['/editor/editor.js'] = { type: 'text/javascript; charset=utf-8', corps };
}

function espionnerOuvertures(page) {
  return page.evaluate(() => {
    const ouvrirVraiment = window.open.bind(window);
    window.__ouvertures = [];
    window.open = (...args) => {
      window.__ouvertures.push(args);
      return ouvrirVraiment(...args);
    };
  });
}

// `lanceur`: the answer of /ouvrir-don, { statut } or 'coupure' (connection refused). The page records
// every window.open call in __ouvertures; every request to /ouvrir-don is kept in page.requetesDon.
async function ouvrir({ lien, local = true, lanceur = { statut: 204 }, ...options } = {}) {
  servirLien(lien);
  const url = local ? serveur.url : serveur.url.replace('127.0.0.1', 'editeur.localhost');
  const page = await ouvrirEditeur(navigateur, `${url}/editor/`, options);
  page.requetesDon = [];
  await page.route('**/ouvrir-don', (route) => {
    page.requetesDon.push({ methode: route.request().method(), corps: route.request().postData() });
    if (lanceur === 'coupure') return route.abort('connectionrefused');
    return route.fulfill({
      status: lanceur.statut,
      contentType: 'text/plain; charset=utf-8',
      body: lanceur.statut === 204 ? '' : 'lien non configuré\n',
    });
  });
  // Donation pages never reach the network.
  await page
    .context()
    .route(/^https:/, (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: '<p>Merci</p>' }));
  await espionnerOuvertures(page);
  return page;
}

// Clicks "Faire un don" in the open dialog and waits for its message.
async function donner(page) {
  await page.click('#donOuvrir');
  await page.waitForFunction(() => document.getElementById('donMessage').textContent !== '', null, {
    polling: 20,
    timeout: 15000,
  });
  return {
    message: await page.textContent('#donMessage'),
    requetes: page.requetesDon,
    ouvertures: await page.evaluate(() => window.__ouvertures),
  };
}

const NON_CONFIGURE = "Le lien de don n'est pas encore configuré.";
const NOUVELLE_FENETRE = [[LIEN, '_blank', 'noopener']];
const POST = [{ methode: 'POST', corps: null }];

test('donating: the launcher first in launcher mode, a new window without opener otherwise or when it fails', async (t) => {
  const cas = [
    {
      trace: 'launcher mode, unconfigured link: nothing is asked of anyone',
      message: NON_CONFIGURE,
      requetes: [],
      ouvertures: [],
    },
    {
      trace: 'launcher mode, the launcher opens the page (204)',
      lien: LIEN,
      message: "La page de don s'ouvre dans votre navigateur… Merci ! 💛",
      requetes: POST,
      ouvertures: [],
    },
    {
      trace: 'launcher mode, the launcher has no link (404)',
      lien: LIEN,
      lanceur: { statut: 404 },
      message: 'Merci ! 💛',
      requetes: POST,
      ouvertures: NOUVELLE_FENETRE,
    },
    {
      trace: 'launcher mode, the launcher refuses the method (405)',
      lien: LIEN,
      lanceur: { statut: 405 },
      message: 'Merci ! 💛',
      requetes: POST,
      ouvertures: NOUVELLE_FENETRE,
    },
    {
      trace: 'launcher mode, the launcher has stopped',
      lien: LIEN,
      lanceur: 'coupure',
      message: 'Merci ! 💛',
      requetes: POST,
      ouvertures: NOUVELLE_FENETRE,
    },
    {
      trace: 'outside launcher mode: the new window directly',
      lien: LIEN,
      local: false,
      message: 'Merci ! 💛',
      requetes: [],
      ouvertures: NOUVELLE_FENETRE,
    },
    {
      trace: 'outside launcher mode, unconfigured link',
      local: false,
      message: NON_CONFIGURE,
      requetes: [],
      ouvertures: [],
    },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      const page = await ouvrir(c);
      const fenetres = [];
      page.context().on('page', (p) => fenetres.push(p));
      await page.click('#btnDon');
      assert.equal(await page.evaluate(() => document.getElementById('dlgDon').open), true);
      assert.deepEqual(await donner(page), { message: c.message, requetes: c.requetes, ouvertures: c.ouvertures });
      if (c.ouvertures.length) {
        // The donation page gets no way back to the editor.
        const fenetre = fenetres[0] || (await page.context().waitForEvent('page'));
        await fenetre.waitForLoadState();
        assert.deepEqual([fenetre.url(), await fenetre.evaluate(() => window.opener)], [LIEN, null]);
      }
      assert.deepEqual(page.erreurs, []);
    });
  }
});

test('the link check: https, a name with a dot and two letters, no blank, not the marker', async (t) => {
  const cas = [
    { lien: 'https://dons.example.org/zelvane', utilisable: true },
    { lien: 'HTTPS://Dons.Example.ORG', utilisable: true },
    { lien: 'https://a.fr', utilisable: true },
    { lien: 'http://dons.example.org', utilisable: false },
    { lien: 'https://localhost/don', utilisable: false },
    { lien: 'https://dons.o/page', utilisable: false },
    { lien: 'https:// dons.example.org', utilisable: false },
    { lien: 'https://dons.example.org/A-METTRE-ICI', utilisable: false },
  ];
  // One page, reloaded with each link.
  const page = await ouvrir({ local: false });
  for (const c of cas) {
    await t.test(c.lien, async () => {
      servirLien(c.lien);
      await page.reload();
      await espionnerOuvertures(page);
      await page.click('#btnDon');
      const r = await donner(page);
      assert.deepEqual([r.message, r.ouvertures.length], c.utilisable ? ['Merci ! 💛', 1] : [NON_CONFIGURE, 0]);
    });
  }
});

test('the dialog: its texts in order, the message emptied at each opening, closing with "ok"', async () => {
  const page = await ouvrir({ lien: LIEN });
  await page.click('#btnDon');
  // Paragraphs, headings and buttons in order, each after its block's classes; bold parts between asterisks.
  const lignes = await page.evaluate(() => {
    const texte = (e) =>
      [...e.childNodes].map((n) => (n.nodeType === Node.TEXT_NODE ? n.textContent : `*${n.textContent}*`)).join('');
    return [...document.querySelectorAll('#dlgDon form > h2, #dlgDon form p, #dlgDon form button')].map((e) => {
      const bloc = e.closest('.don-bloc');
      return `${bloc ? `[${bloc.className}] ` : ''}${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ''}${e.className ? `.${e.className.replace(/ /g, '.')}` : ''} ${texte(e)}`;
    });
  });
  assert.deepEqual(lignes, [
    'h2#titreDon 💛 Soutenir Zelvane',
    "p.don-intro *Zelvane CAA est gratuit.* Il a été conçu par des bénévoles de l'association Zelvane, à la demande d'un ergothérapeute. Vos dons permettent à l'association de continuer à l'améliorer et de poursuivre ses autres actions au service des personnes en situation de handicap.",
    "[don-bloc don-ig] p.don-titre 🏛 Association reconnue d'intérêt général",
    "[don-bloc don-ig] p Votre don ouvre droit à une *réduction d'impôt*.",
    '[don-bloc] p.don-titre 👤 Particuliers',
    '[don-bloc] p.don-chiffre 66 %',
    "[don-bloc] p de votre don est déduit de votre impôt sur le revenu, dans la limite de 20\u00a0% du revenu imposable ; l'excédent est reporté sur les 5\u00a0années suivantes.",
    '[don-bloc] p.don-exemple Exemple : un don de *50\u00a0€* ne vous coûte réellement que *17\u00a0€*.',
    '[don-bloc] p.don-titre 🏢 Entreprises',
    '[don-bloc] p.don-chiffre 60 %',
    "[don-bloc] p du don est déduit de l'impôt de l'entreprise (impôt sur les sociétés ou sur le revenu), dans la limite de 20\u00a0000\u00a0€ ou de 0,5\u00a0% du chiffre d'affaires hors taxes lorsque ce montant est plus élevé ; l'excédent est reporté sur les 5\u00a0années suivantes.",
    '[don-bloc] p.don-exemple Exemple : un don de *500\u00a0€* ne coûte réellement que *200\u00a0€*.',
    '[don-bloc don-recu] p.don-titre 📄 Reçu fiscal envoyé automatiquement',
    "[don-bloc don-recu] p Dès que votre don est validé, votre *reçu fiscal* vous est envoyé automatiquement par e-mail. Conservez-le : il justifie votre réduction d'impôt.",
    'p.aide Taux et plafonds en vigueur en 2026 (articles 200 et 238 bis du Code général des impôts).',
    'button#donOuvrir.don.grand 💛 Faire un don',
    'button Fermer',
    'p#donMessage.aide ',
  ]);
  assert.equal(await page.getAttribute('#donOuvrir', 'type'), 'button');
  assert.deepEqual((await donner(page)).message, "La page de don s'ouvre dans votre navigateur… Merci ! 💛");
  await page.click('#dlgDon button[value="ok"]');
  assert.deepEqual(
    await page.evaluate(() => [document.getElementById('dlgDon').open, document.getElementById('dlgDon').returnValue]),
    [false, 'ok'],
  );
  await page.click('#btnDon');
  assert.equal(await page.textContent('#donMessage'), '');
  assert.deepEqual(page.erreurs, []);
});

test("the dialog's look: two columns of blocks down to one at 700 px wide, the message in view (captures)", async (t) => {
  for (const [largeur, hauteur, colonnes] of [
    [1400, 900, 2],
    [700, 900, 1],
  ]) {
    await t.test(`${largeur} × ${hauteur}`, async () => {
      const page = await ouvrir({ lien: LIEN, viewport: { width: largeur, height: hauteur } });
      await page.click('#btnDon');
      const vu = await page.evaluate(() => {
        const s = (sel) => getComputedStyle(document.querySelector(sel));
        const d = document.getElementById('dlgDon').getBoundingClientRect();
        return {
          cadre: [d.width, d.height <= innerHeight * 0.9 + 0.5],
          colonnes: s('.don-grille').gridTemplateColumns.split(' ').length,
          chiffre: [
            s('.don-chiffre').fontSize,
            s('.don-chiffre').fontWeight,
            s('.don-chiffre').color,
            s('.don-chiffre').marginTop,
          ],
          bouton: [s('#donOuvrir').backgroundColor, s('#donOuvrir').fontSize, s('#donOuvrir').padding],
          blocs: [s('.don-ig').backgroundColor, s('.don-recu').backgroundColor, s('.don-grille .don-bloc').marginTop],
        };
      });
      assert.deepEqual(vu, {
        cadre: [Math.min(640, largeur * 0.94), true],
        colonnes,
        chiffre: ['34px', '800', 'rgb(230, 0, 126)', '2px'],
        bouton: ['rgb(255, 212, 59)', '17px', '11px 22px'],
        blocs: ['rgb(255, 248, 219)', 'rgb(234, 247, 231)', '0px'],
      });
      // The dialog scrolls: the message, last in it, is brought into view when it is written.
      await donner(page);
      const vue = await page.evaluate(() => {
        const d = document.getElementById('dlgDon').getBoundingClientRect();
        const m = document.getElementById('donMessage').getBoundingClientRect();
        return m.top >= d.top && m.bottom <= d.bottom + 1;
      });
      assert.equal(vue, true);
      await capturer(page, `don-${largeur}x${hauteur}`);
    });
  }
});
