'use strict';
// The tablet send's unit (web/editor/envoi.js) in Node: the launcher's answer read, and every outcome put in the
// words the dialog shows, with the status line it leaves. The launcher is played by the test's fetch.
const test = require('node:test');
const assert = require('node:assert/strict');
const { chargerScripts, API_WEB, json } = require('./aide/module');
const { ATTENTE, ISSUES } = require('./aide/envoi');

const { Envoi } = chargerScripts(['editor/envoi.js'], API_WEB);

// The dialog's blocks as its lines (see tests/web/aide/envoi.js).
function lignes(blocs) {
  const texte = (morceaux) => morceaux.map((m) => (typeof m === 'string' ? m : m.rond ? '◌' : `*${m.gras}*`)).join('');
  return json(blocs).flatMap((b) =>
    b.liste
      ? b.liste.map((item, k) => `${k + 1}. ${texte(item)}`)
      : [(b.classe ? `(${b.classe}) ` : '') + texte(b.texte)],
  );
}

// The launcher's answer through fetch: a Response as the page would get it, or the network failure of a refused
// connection. Every call is recorded as [address, init].
function lanceur(reponse) {
  const appels = [];
  const appeler = async (adresse, init) => {
    appels.push([adresse, init]);
    if (reponse === 'coupure') throw new TypeError('Failed to fetch');
    if (reponse.json !== undefined)
      return new Response(JSON.stringify(reponse.json), { headers: { 'content-type': 'application/json' } });
    return new Response(reponse.texte, { status: reponse.statut, headers: { 'content-type': 'text/plain' } });
  };
  return { appels, appeler };
}

test('the waiting content', () => {
  assert.deepEqual(lignes(Envoi.ATTENTE), ATTENTE);
});

test('every outcome of a send: the answer read, the dialog content and the status line', async (t) => {
  const corps = JSON.stringify({ nom: 'Essai « test » & <b>' });
  for (const c of ISSUES) {
    await t.test(c.trace, async () => {
      const { appels, appeler } = lanceur(c.reponse);
      // As the editor does: a rejected send is a failure, in the words of its error.
      const issue = await Envoi.demander(corps, appeler).then(Envoi.issue, (e) => Envoi.echec(e.message, e.cause));
      assert.deepEqual({ lignes: lignes(issue.blocs), etat: issue.etat || '' }, { lignes: c.lignes, etat: c.etat });
      assert.deepEqual(json(appels), [['/envoyer-tablette', { method: 'POST', body: corps, cache: 'no-store' }]]);
    });
  }
});
