'use strict';
// Editor: the tablet send dialog, with the launcher's answer to POST /envoyer-tablette played by the test
// at the page's network layer. The static test server is on 127.0.0.1, so the page is in launcher mode.
const test = require('node:test');
const assert = require('node:assert/strict');
const { capturer } = require('./aide/navigateur');
const { tableauEssai, environnementEditeur, ouvrirEditeur, telecharger } = require('./aide/editeur');
const { retenue } = require('./aide/doublures');
const { ATTENTE, AIDE_USB, appareil, ISSUES } = require('./aide/envoi');

const env = environnementEditeur();
const essai = (options = {}) => env.ouvrir({ brouillon: JSON.stringify(tableauEssai()), ...options });

// Answers to the sends in the order they are posted; each request is recorded as { methode, corps }.
// An answer is { json } (a 200 JSON body), { statut, texte } (any other body), 'coupure' (the connection
// is refused, as when the launcher has stopped) or a promise of one of these, for answers held back.
function simulerLanceur(page) {
  const lanceur = { reponses: [], requetes: [] };
  page.route('**/envoyer-tablette', async (route) => {
    const r = route.request();
    lanceur.requetes.push({ methode: r.method(), corps: r.postData() });
    const reponse = await lanceur.reponses.shift();
    if (reponse === 'coupure') return route.abort('connectionrefused');
    if (reponse.json !== undefined)
      return route.fulfill({ contentType: 'application/json; charset=utf-8', body: JSON.stringify(reponse.json) });
    return route.fulfill({ status: reponse.statut, contentType: 'text/plain; charset=utf-8', body: reponse.texte });
  });
  return lanceur;
}

// The dialog as the user sees it: one line per paragraph ("(classes) text"), list items numbered, bold
// parts between asterisks, the spinner as ◌; then whether it is open, the retry button and the status line.
const vueEnvoi = (page) =>
  page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const texte = (e) =>
      [...e.childNodes]
        .map((n) => {
          if (n.nodeType === Node.TEXT_NODE) return n.textContent;
          if (n.tagName === 'B') return `*${n.textContent}*`;
          if (n.classList.contains('attente-rond')) return '◌';
          return `<${n.tagName}>`;
        })
        .join('');
    const lignes = [];
    for (const e of $('envoiEtat').children) {
      if (e.tagName === 'OL') [...e.children].forEach((li, k) => lignes.push(`${k + 1}. ${texte(li)}`));
      else lignes.push((e.className ? `(${e.className}) ` : '') + texte(e));
    }
    return {
      ouvert: $('dlgTablette').open,
      lignes,
      reessayer: !$('envoiReessayer').disabled,
      etat: $('etat').textContent,
    };
  });

// Waits until the simulated launcher has received `n` sends.
async function requetesRecues(lanceur, n) {
  for (let k = 0; lanceur.requetes.length < n; k += 1) {
    if (k > 750) throw new Error(`${lanceur.requetes.length} envoi(s) reçu(s) sur ${n}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Waits until no send is left unanswered (the retry button is enabled again).
const attendreFin = (page) =>
  page.waitForFunction(() => !document.getElementById('envoiReessayer').disabled, null, {
    polling: 20,
    timeout: 15000,
  });

test('outcomes of a send, shown in the dialog after the waiting line, with its status line', async (t) => {
  const page = await essai();
  const lanceur = simulerLanceur(page);
  // The first send comes from the header button, held back to see the waiting state.
  const premiere = retenue();
  lanceur.reponses.push(premiere.promesse);
  await page.click('#btnTablette');
  await requetesRecues(lanceur, 1);
  assert.deepEqual(await vueEnvoi(page), {
    ouvert: true,
    lignes: ATTENTE,
    reessayer: false,
    etat: 'Brouillon restauré',
  });
  premiere.donner(ISSUES[0].reponse);
  await attendreFin(page);
  // Every later one from the retry button, the status line cleared between them.
  const jouees = ISSUES.filter((c) => c.page);
  for (const c of jouees) {
    await t.test(c.trace, async () => {
      await page.clock.runFor(3500);
      lanceur.reponses.push(c.reponse);
      await page.click('#envoiReessayer');
      await attendreFin(page);
      assert.deepEqual(await vueEnvoi(page), { ouvert: true, lignes: c.lignes, reessayer: true, etat: c.etat });
    });
  }
  assert.equal(lanceur.requetes.length, jouees.length + 1);
  assert.deepEqual(page.erreurs, []);
});

test('the board is posted as the very text a save writes', async () => {
  const page = await essai();
  const lanceur = simulerLanceur(page);
  await page.fill('#nomTableau', 'Envoi « test » & <b>');
  lanceur.reponses.push({ json: { appareils: [] } });
  await page.click('#btnTablette');
  await attendreFin(page);
  await page.click('#dlgTablette button[value="ok"]');
  const fichier = await telecharger(page, () => page.click('#btnEnregistrer'));
  assert.deepEqual(lanceur.requetes, [{ methode: 'POST', corps: fichier.octets.toString('utf8') }]);
  assert.equal(JSON.parse(lanceur.requetes[0].corps).nom, 'Envoi « test » & <b>');
});

test('overlapping sends: the retry button stays disabled until the last answer, which stays shown', async () => {
  const page = await essai();
  const lanceur = simulerLanceur(page);
  const premiere = retenue();
  const seconde = retenue();
  lanceur.reponses.push(premiere.promesse, seconde.promesse);
  await page.click('#btnTablette');
  // Closing the dialog does not cancel the send; opening it again starts another one at once.
  await page.click('#dlgTablette button[value="ok"]');
  assert.equal(await page.evaluate(() => document.getElementById('dlgTablette').returnValue), 'ok');
  await page.click('#btnTablette');
  await requetesRecues(lanceur, 2);
  assert.deepEqual((await vueEnvoi(page)).lignes, ATTENTE);
  // The second send answers first: its outcome shows, but the first is still out.
  seconde.donner({ json: { appareils: [] } });
  await page.waitForFunction(() => document.getElementById('envoiEtat').textContent.includes('Aucune'));
  assert.deepEqual(await vueEnvoi(page), {
    ouvert: true,
    lignes: ['(gros ko) 🔌 Aucune tablette trouvée', ...AIDE_USB],
    reessayer: false,
    etat: 'Brouillon restauré',
  });
  // The dialog closed meanwhile still gets the outcome of the send that answers last.
  await page.click('#dlgTablette button[value="ok"]');
  premiere.donner({ json: { appareils: [appareil('Tab')] } });
  await attendreFin(page);
  assert.deepEqual(await vueEnvoi(page), {
    ouvert: false,
    lignes: [
      '(gros ok) ✅ Tableau envoyé sur « Tab »',
      "Il s'affiche tout seul sur la tablette dans quelques secondes (appli ouverte), ou à la prochaine ouverture de l'appli.",
    ],
    reessayer: true,
    etat: 'Envoyé sur la tablette',
  });
  assert.deepEqual(page.erreurs, []);
});

test('device names and error texts holding markup are shown as text', async (t) => {
  const page = await essai();
  const lanceur = simulerLanceur(page);
  const PIEGE = '<img src=x onerror="window.__pirate=1"><b>Tab</b>';
  const cas = [
    {
      trace: 'names of direct tablets',
      reponse: { json: { appareils: [appareil(PIEGE, { autorisee: false })] } },
      ligne: `(gros ok) ✅ Fichier déposé sur « ${PIEGE} »`,
    },
    {
      trace: 'names of every device',
      reponse: { json: { appareils: [appareil(PIEGE, { stockage: false, envoye: '' })] } },
      ligne: `(gros ko) 🔒 Tablette détectée (« ${PIEGE} ») mais pas accessible`,
    },
    {
      trace: 'error text',
      reponse: { json: { erreur: `écriture impossible : ${PIEGE} & co` } },
      ligne: `(gros ko) ⚠ écriture impossible : ${PIEGE} & co`,
    },
  ];
  for (const c of cas) {
    await t.test(c.trace, async () => {
      lanceur.reponses.push(c.reponse);
      await page.click(lanceur.requetes.length > 0 ? '#envoiReessayer' : '#btnTablette');
      await attendreFin(page);
      assert.equal((await vueEnvoi(page)).lignes[0], c.ligne);
      assert.equal(await page.locator('#envoiEtat img').count(), 0);
      assert.equal(await page.evaluate(() => window.__pirate), undefined);
    });
  }
});

test('outside launcher mode the tablet button stays hidden and sends nothing', async () => {
  // Same server, but a host name that is not one of the launcher's.
  const url = `${env.serveur.url.replace('127.0.0.1', 'editeur.localhost')}/editor/`;
  const page = await ouvrirEditeur(env.navigateur, url, { brouillon: JSON.stringify(tableauEssai()) });
  const lanceur = simulerLanceur(page);
  assert.equal(await page.locator('#btnTablette').isVisible(), false);
  await page.evaluate(() => ['btnTablette', 'envoiReessayer'].forEach((id) => document.getElementById(id).click()));
  assert.deepEqual([(await vueEnvoi(page)).ouvert, (await vueEnvoi(page)).lignes, lanceur.requetes], [false, [], []]);
  assert.deepEqual(page.erreurs, []);
});

test('captures of the send dialog: waiting, case B and a failure at 1400 × 900', async () => {
  const page = await essai({ viewport: { width: 1400, height: 900 } });
  const lanceur = simulerLanceur(page);
  const attente = retenue();
  lanceur.reponses.push(attente.promesse, 'coupure', ISSUES.find((c) => c.trace.includes('PowerShell')).reponse);
  await page.click('#btnTablette');
  await requetesRecues(lanceur, 1);
  const spinner = await page.evaluate(() => {
    const s = getComputedStyle(document.querySelector('.attente-rond'));
    return [
      s.width,
      s.borderTopColor,
      s.borderLeftColor,
      s.animationName,
      s.animationDuration,
      s.animationIterationCount,
    ];
  });
  assert.deepEqual(spinner, ['18px', 'rgb(31, 111, 214)', 'rgb(201, 206, 214)', 'tourne', '0.8s', 'infinite']);
  await capturer(page, 'envoi-attente-1400x900');
  attente.donner(ISSUES.find((c) => c.trace.startsWith('B:')).reponse);
  await attendreFin(page);
  const cadre = await page.evaluate(() => document.getElementById('dlgTablette').getBoundingClientRect().width);
  assert.equal(cadre, 640);
  await capturer(page, 'envoi-B-1400x900');
  await page.click('#envoiReessayer');
  await attendreFin(page);
  await capturer(page, 'envoi-echec-1400x900');
  await page.click('#envoiReessayer');
  await attendreFin(page);
  await capturer(page, 'envoi-powershell-1400x900');
});
