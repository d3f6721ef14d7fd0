'use strict';
// The send dialog against the real launcher: a fake powershell.exe first on PATH prints the report the
// test chose and keeps a copy of the board file it was given; the launcher stopped ends in the failure line.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { lancerNavigateur } = require('./aide/navigateur');
const { demarrerLanceur } = require('./aide/lanceur');
const { ouvrirEditeur, tableauEssai } = require('./aide/editeur');

const FAUX = `#!/bin/sh
# Arguments 7 and 9: the script and the board file.
cp "$9" "$(dirname "$0")/recu.caa"
cat "$(dirname "$0")/rapport"
exit "$(cat "$(dirname "$0")/code")"
`;

test('a send through the real launcher: report shown, board file as posted, script failure, launcher stopped', async (t) => {
  const dossier = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-faux-ps-'));
  t.after(() => fs.rmSync(dossier, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dossier, 'powershell.exe'), FAUX, { mode: 0o755 });
  process.env.PATH = `${dossier}${path.delimiter}${process.env.PATH}`;
  const navigateur = await lancerNavigateur();
  t.after(() => navigateur.close());
  const lanceur = await demarrerLanceur();
  let arrete = false;
  t.after(() => (arrete ? null : lanceur.fermer()));
  const page = await ouvrirEditeur(navigateur, `${lanceur.url}/editor/`, {
    brouillon: JSON.stringify(tableauEssai('Envoi réel')),
  });
  const reponse = (rapport, code = 0) => {
    fs.writeFileSync(path.join(dossier, 'rapport'), rapport);
    fs.writeFileSync(path.join(dossier, 'code'), String(code));
  };
  const fin = () =>
    page.waitForFunction(() => !document.getElementById('envoiReessayer').disabled, null, {
      polling: 50,
      timeout: 30000,
    });
  const premiere = async () => await page.locator('#envoiEtat > p').first().textContent();

  reponse(
    'recherche…\n{"appareils":[{"nom":"Tab <b>","stockage":true,"appli":true,"envoye":"direct","autorisee":true}]}\n',
  );
  await page.click('#btnTablette');
  await fin();
  assert.deepEqual(
    [await premiere(), await page.textContent('#etat')],
    ['✅ Tableau envoyé sur « Tab <b> »', 'Envoyé sur la tablette'],
  );
  assert.equal(JSON.parse(fs.readFileSync(path.join(dossier, 'recu.caa'), 'utf8')).nom, 'Envoi réel');

  reponse('', 3);
  await page.click('#envoiReessayer');
  await fin();
  assert.equal(await premiere(), '⚠ la recherche de tablette a échoué (exit status 3)');

  await lanceur.fermer();
  arrete = true;
  await page.click('#envoiReessayer');
  await fin();
  assert.equal(await premiere(), '⚠ Le programme Zelvane CAA ne répond pas (a-t-il été fermé ?)');
  assert.deepEqual(page.erreurs, []);
});
