'use strict';
// Relay figures, inside the namespaces of tests/relais/espace.sh: time the relay adds over a
// direct request for a 15 KB picture (keep-alive on both sides, runs interleaved), and the
// launcher's resident memory while it relays a 50 MB body.
const http = require('node:http');
const https = require('node:https');

const amont = require('../tests/relais/amont.js');
const { demarrerLanceur, residentKo } = require('../tests/web/aide/lanceur');
const { mediane } = require('./mediane');

const TOURS = Number(process.argv[2] || 300);

function obtenir(module, options) {
  return new Promise((ok, ko) => {
    const debut = process.hrtime.bigint();
    module
      .get(options, (res) => {
        let octets = 0;
        res.on('data', (m) => {
          octets += m.length;
        });
        res.on('end', () => ok({ ms: Number(process.hrtime.bigint() - debut) / 1e6, octets }));
        res.on('error', ko);
      })
      .on('error', ko);
  });
}

(async () => {
  const origines = await amont.demarrer(process.env.RELAIS_CERTIFICATS);
  const lanceur = await demarrerLanceur();
  try {
    const image = '/pictograms/2349/2349_300.png';
    const direct = {
      host: 'static.arasaac.org',
      path: image,
      agent: new https.Agent({ keepAlive: true, maxSockets: 1, ca: origines.ca }),
    };
    const relaye = {
      host: '127.0.0.1',
      port: 47811,
      path: `/arasaac-img${image}`,
      agent: new http.Agent({ keepAlive: true, maxSockets: 1 }),
    };
    const temps = { direct: [], relaye: [] };
    for (let i = 0; i < 20; i++) {
      await obtenir(https, direct);
      await obtenir(http, relaye);
    } // connections warm
    for (let i = 0; i < TOURS; i++) {
      temps.direct.push((await obtenir(https, direct)).ms);
      temps.relaye.push((await obtenir(http, relaye)).ms);
    }
    const md = mediane(temps.direct);
    const mr = mediane(temps.relaye);
    const ecarts = temps.relaye.map((t, i) => t - temps.direct[i]);

    const auRepos = residentKo(lanceur.pid);
    let pic = auRepos;
    const releve = setInterval(() => {
      pic = Math.max(pic, residentKo(lanceur.pid));
    }, 5);
    const gros = await obtenir(http, { host: '127.0.0.1', port: 47811, path: '/arasaac-img/gros/50', agent: false });
    clearInterval(releve);
    pic = Math.max(pic, residentKo(lanceur.pid));

    console.log(
      `image de 15 Ko, ${TOURS} tours : directe ${md.toFixed(3)} ms, par le relais ${mr.toFixed(3)} ms (médianes)`,
    );
    console.log(
      `temps ajouté par le relais : ${mediane(ecarts).toFixed(3)} ms (médiane des écarts), rapport ${(mr / md).toFixed(2)}`,
    );
    console.log(
      `corps de 50 Mo relayé (${gros.octets} octets en ${gros.ms.toFixed(0)} ms) : mémoire résidente au repos ${auRepos} Ko, pic ${pic} Ko, écart ${pic - auRepos} Ko`,
    );
  } finally {
    await lanceur.fermer();
    await origines.arreter();
  }
})();
