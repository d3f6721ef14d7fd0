'use strict';
// The pictogram relay against fake ARASAAC origins reached with real TLS through the private
// namespaces of espace.sh: routing of the escaped path, what goes upstream and what comes back,
// what a hostile upstream may not bring onto the launcher's origin, redirects, certificates, time
// limit, streaming, browsers that leave, connection reuse, proxy.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const { after, before, describe, test } = require('node:test');

const amont = require('./amont.js');
const { demarrerLanceur, demander, attendre, residentKo, SOUS_WINE } = require('../web/aide/lanceur');

const { MO } = amont;
const API = '/arasaac-api';
const IMG = '/arasaac-img';

let origines;
before(async () => {
  origines = await amont.demarrer(process.env.RELAIS_CERTIFICATS);
});
after(async () => {
  await origines.arreter();
});

// The upstream requests made while `action` ran.
async function requetesPendant(action) {
  const avant = origines.requetes.length;
  const resultat = await action();
  return { resultat, requetes: origines.requetes.slice(avant) };
}

describe('pictogram relay', () => {
  let lanceur;
  before(async () => {
    lanceur = await demarrerLanceur();
  });
  after(async () => {
    await lanceur.fermer();
  });

  test('forwards the escaped path alone, as a GET carrying only the User-Agent', async () => {
    const cas = [
      {
        titre: 'query dropped',
        cible: `${API}/v1/pictograms/fr/search/chat?limite=3`,
        hote: 'api.arasaac.org',
        amont: '/v1/pictograms/fr/search/chat',
      },
      {
        titre: 'POST fetched as GET',
        cible: `${API}/v1/pictograms/fr/search/chat`,
        methode: 'POST',
        corps: '{"a":1}',
        hote: 'api.arasaac.org',
        amont: '/v1/pictograms/fr/search/chat',
      },
      {
        titre: 'accented word byte for byte',
        cible: `${API}/v1/pictograms/fr/search/caf%C3%A9%20cr%c3%a8me`,
        hote: 'api.arasaac.org',
        amont: '/v1/pictograms/fr/search/caf%C3%A9%20cr%c3%a8me',
      },
      { titre: 'bare route', cible: `${API}/`, hote: 'api.arasaac.org', amont: '/' },
      {
        titre: 'picture',
        cible: `${IMG}/pictograms/2349/2349_300.png`,
        hote: 'static.arasaac.org',
        amont: '/pictograms/2349/2349_300.png',
        type: 'image/png',
        taille: 15 * 1024,
      },
    ];
    for (const c of cas) {
      const { resultat: reponse, requetes } = await requetesPendant(() =>
        demander(c.cible, {
          methode: c.methode,
          corps: c.corps,
          entetes: {
            Cookie: 'session=1',
            Range: 'bytes=0-1',
            'Accept-Encoding': 'identity',
            Referer: 'http://127.0.0.1:47811/editor/',
            'X-Perso': 'a',
          },
        }),
      );
      assert.equal(requetes.length, 1, c.titre);
      const [requete] = requetes;
      assert.deepEqual([requete.hote, requete.methode, requete.url], [c.hote, 'GET', c.amont], c.titre);
      assert.equal(requete.entetes['user-agent'], 'Zelvane-CAA/1.0', c.titre);
      for (const nom of ['cookie', 'range', 'referer', 'x-perso', 'content-length', 'transfer-encoding'])
        assert.equal(requete.entetes[nom], undefined, `${c.titre}: ${nom}`);

      assert.equal(reponse.statut, 200, c.titre);
      assert.equal(reponse.entetes['content-type'], c.type || 'application/json', c.titre);
      assert.equal(reponse.entetes['cache-control'], 'max-age=86400', c.titre);
      for (const nom of ['etag', 'last-modified', 'set-cookie', 'content-encoding'])
        assert.equal(reponse.entetes[nom], undefined, `${c.titre}: ${nom}`);
      if (c.taille) assert.equal(reponse.corps.length, c.taille, c.titre);
      else assert.deepEqual(JSON.parse(reponse.corps), { url: c.amont, methode: 'GET' }, c.titre);
    }
  });

  test('refuses a path with ".." and leaves unclean paths to the router, without asking upstream', async () => {
    const cas = [
      { cible: `${API}/v1/pictograms/fr/search/a..b`, statut: 400, corps: 'chemin invalide\n' },
      { cible: `${IMG}/pictograms/..`, statut: 301, location: IMG },
      { cible: `${API}/v1/..%2F..%2Fetc`, statut: 301 },
      { cible: API, statut: 301, location: `${API}/` },
    ];
    for (const c of cas) {
      const { resultat: reponse, requetes } = await requetesPendant(() => demander(c.cible));
      assert.equal(reponse.statut, c.statut, c.cible);
      if (c.corps) assert.equal(reponse.corps.toString(), c.corps, c.cible);
      if (c.location) assert.equal(reponse.entetes.location, c.location, c.cible);
      assert.equal(requetes.length, 0, c.cible);
    }
  });

  test('passes error statuses, plain text and untyped answers through with a day of caching', async () => {
    const cas = [
      { cible: `${API}/statut/404`, statut: 404, type: 'application/json', corps: '[]' },
      { cible: `${API}/statut/500`, statut: 500, type: 'application/json', corps: '[]' },
      { cible: `${API}/sans-type`, statut: 200, type: undefined, corps: 'brut' },
      { cible: `${IMG}/sans-type`, statut: 200, type: undefined, corps: 'brut' },
      { cible: `${API}/texte/500`, statut: 500, type: 'text/plain; charset=utf-8', corps: 'panne' },
      { cible: `${IMG}/texte/404`, statut: 404, type: 'text/plain; charset=utf-8', corps: 'panne' },
      {
        cible: `${API}/v1/pictograms/fr/search/introuvable`,
        statut: 404,
        type: 'text/plain',
        corps: 'No pictograms found',
      },
      {
        cible: `${IMG}/vers/api.arasaac.org/texte/500`,
        statut: 500,
        type: 'text/plain; charset=utf-8',
        corps: 'panne',
      },
    ];
    for (const c of cas) {
      const reponse = await demander(c.cible);
      assert.equal(reponse.statut, c.statut, c.cible);
      assert.equal(reponse.entetes['content-type'], c.type, c.cible);
      assert.equal(reponse.entetes['cache-control'], 'max-age=86400', c.cible);
      assert.equal(reponse.entetes['x-content-type-options'], 'nosniff', c.cible);
      assert.equal(reponse.corps.toString(), c.corps, c.cible);
    }
  });

  test('follows redirects only within the two origins and refuses the types a browser would run or render', async () => {
    const refus = { statut: 502, corps: 'ARASAAC injoignable\n', type: 'text/plain; charset=utf-8' };
    const cas = [
      { cible: `${IMG}/vers/ailleurs.exemple/page`, ...refus },
      { cible: `${API}/vers/ailleurs.exemple/page`, ...refus },
      { cible: `${IMG}/vers/api.arasaac.org/redirection/1`, statut: 200, corps: 'arrivé', type: 'image/png' },
      { cible: `${API}/type/text/html`, ...refus },
      { cible: `${IMG}/type/text/html`, ...refus },
      { cible: `${IMG}/type/image/svg+xml`, ...refus },
      { cible: `${API}/type/application/xhtml+xml`, ...refus },
      { cible: `${API}/type/text/xml`, ...refus },
      { cible: `${IMG}/type/text/javascript`, ...refus },
      { cible: `${API}/type/multipart/x-mixed-replace`, ...refus },
      { cible: `${IMG}/vers/api.arasaac.org/type/text/html`, ...refus },
      { cible: `${API}/type/image/png`, statut: 200, type: 'image/png' },
      { cible: `${IMG}/type/image/png`, statut: 200, type: 'image/png' },
      { cible: `${API}/type/text/plain`, statut: 200, type: 'text/plain' },
    ];
    for (const c of cas) {
      const { resultat: reponse, requetes } = await requetesPendant(() => demander(c.cible));
      assert.equal(reponse.statut, c.statut, c.cible);
      assert.equal(reponse.entetes['content-type'], c.type, c.cible);
      if (c.corps) assert.equal(reponse.corps.toString(), c.corps, c.cible);
      assert.deepEqual(
        requetes.filter((r) => r.hote === 'ailleurs.exemple'),
        [],
        c.cible,
      );
    }
  });

  // Node joins the two policy fields (the relay's and the server's framing one) with ", ".
  test('sends relayed answers under a policy that lets no script run', async () => {
    const reponse = await demander(`${IMG}/pictograms/1/1_300.png`);
    assert.deepEqual(reponse.entetes['content-security-policy'].split(', ').sort(), [
      "frame-ancestors 'none'",
      "sandbox; default-src 'none'",
    ]);
  });

  test('copies no header value split by a control byte', async () => {
    const reponse = await demander(`${API}/type-scinde`);
    assert.deepEqual([reponse.statut, reponse.corps.toString()], [502, 'ARASAAC injoignable\n']);
    assert.equal(reponse.entetes['set-cookie'], undefined);
  });

  // Under Wine an oversized head was seen answered 200 with the upstream body: Wine's WinHTTP does not refuse it.
  test(
    'gives 502 to an oversized upstream head and keeps no descriptor or memory for it',
    { todo: SOUS_WINE && 'Wine: the oversized head is not refused' },
    async () => {
      const mesurer = !SOUS_WINE;
      const descripteurs = () => fs.readdirSync(`/proc/${lanceur.pid}/fd`).length;
      assert.equal((await demander(`${API}/type-long/1000`)).statut, 200);
      const envoyer = async (nombre) => {
        for (let i = 0; i < nombre; i += 10) {
          const lot = await Promise.all(Array.from({ length: 10 }, () => demander(`${API}/type-long/70000`)));
          for (const reponse of lot)
            assert.deepEqual([reponse.statut, reponse.corps.toString()], [502, 'ARASAAC injoignable\n']);
        }
      };
      await envoyer(20);
      const avant = mesurer && { fd: descripteurs(), ko: residentKo(lanceur.pid) };
      await envoyer(300);
      if (mesurer) {
        // The last connections may still be closing: a leak would hold hundreds.
        await attendre(async () => descripteurs() <= avant.fd + 4, 5000);
        const apres = { fd: descripteurs(), ko: residentKo(lanceur.pid) };
        assert.ok(apres.fd <= avant.fd + 4, `descripteurs : ${avant.fd} puis ${apres.fd}`);
        assert.ok(apres.ko - avant.ko < 16 * 1024, `mémoire : ${avant.ko} Ko puis ${apres.ko} Ko`);
      }
    },
  );

  test('relays bodiless statuses without a body and refuses statuses outside 200-599', async () => {
    const cas = [
      { statutAmont: 204, statut: 204 },
      { statutAmont: 304, statut: 304 },
      { statutAmont: 101, statut: 502 },
      { statutAmont: 199, statut: 502 },
      { statutAmont: 999, statut: 502 },
    ];
    for (const c of cas) {
      // The next request on the same connection must find it clean.
      const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
      const obtenir = (chemin) =>
        new Promise((ok, ko) => {
          http
            .get({ host: '127.0.0.1', port: 47811, path: chemin, agent }, (res) => {
              const morceaux = [];
              res.on('data', (m) => morceaux.push(m));
              res.on('end', () =>
                ok({
                  statut: res.statusCode,
                  entetes: res.headers,
                  corps: Buffer.concat(morceaux).toString(),
                  socket: res.socket,
                }),
              );
              res.on('error', ko);
            })
            .on('error', ko);
        });
      try {
        const reponse = await obtenir(`${API}/statut-brut/${c.statutAmont}`);
        assert.equal(reponse.statut, c.statut, String(c.statutAmont));
        if (c.statut === 502) assert.equal(reponse.corps, 'ARASAAC injoignable\n');
        else {
          assert.equal(reponse.entetes['transfer-encoding'], undefined, String(c.statutAmont));
          assert.equal(reponse.corps, '');
        }
        const suivante = await obtenir('/ping');
        assert.equal(suivante.statut, 204, String(c.statutAmont));
      } finally {
        agent.destroy();
      }
    }
  });

  test('delivers the body decoded', async () => {
    const { resultat: reponse, requetes } = await requetesPendant(() => demander(`${API}/gzip`));
    assert.equal(reponse.statut, 200);
    assert.equal(reponse.entetes['content-encoding'], undefined);
    assert.equal(reponse.corps.toString(), 'décodé '.repeat(1000));
    // libcurl asks for and decodes compressed bodies; Wine's WinHTTP cannot decode, so nothing is asked.
    const demande = requetes[0].entetes['accept-encoding'];
    if (SOUS_WINE) assert.equal(demande, undefined);
    else assert.match(demande, /gzip/);
  });

  test('follows up to 10 redirects and gives 502 past them', async () => {
    const suivie = await demander(`${IMG}/redirection/3`);
    assert.deepEqual([suivie.statut, suivie.corps.toString()], [200, 'arrivé']);
    const dix = await demander(`${IMG}/redirection/10`);
    assert.equal(dix.statut, 200);
    const { resultat: trop, requetes } = await requetesPendant(() => demander(`${IMG}/redirection/11`));
    assert.deepEqual([trop.statut, trop.corps.toString()], [502, 'ARASAAC injoignable\n']);
    assert.ok(requetes.length <= 11, `${requetes.length} requêtes`);
  });

  test('gives 502 for a certificate that no trusted authority signed', async () => {
    origines.douteux(true);
    try {
      const reponse = await demander(`${API}/v1/pictograms/fr/search/chat`);
      assert.deepEqual([reponse.statut, reponse.corps.toString()], [502, 'ARASAAC injoignable\n']);
    } finally {
      origines.douteux(false);
    }
    assert.equal((await demander(`${API}/v1/pictograms/fr/search/chat`)).statut, 200);
  });

  test('gives 502 when the upstream accepts but never answers, at the overall limit', async () => {
    const debut = Date.now();
    const reponse = await demander(`${API}/muet`);
    const duree = Date.now() - debut;
    assert.deepEqual([reponse.statut, reponse.corps.toString()], [502, 'ARASAAC injoignable\n']);
    assert.ok(duree >= 19000 && duree < 30000, `${duree} ms`);
  });

  test('ends the reply short when the upstream body breaks off', async () => {
    const reponse = await demander(`${API}/coupe`, {
      lecteur: (res) =>
        new Promise((ok) => {
          let corps = '';
          res.on('data', (m) => {
            corps += m;
          });
          res.on('error', () => {});
          res.on('close', () => ok({ statut: res.statusCode, corps, complet: res.complete }));
        }),
    });
    assert.deepEqual(reponse, { statut: 200, corps: 'début', complet: false });
  });

  test('streams 50 MB to a slow reader without holding the body', async () => {
    const surveiller = !SOUS_WINE;
    const auRepos = surveiller ? residentKo(lanceur.pid) : 0;
    let pic = auRepos;
    const releve = surveiller
      ? setInterval(() => {
          pic = Math.max(pic, residentKo(lanceur.pid));
        }, 20)
      : null;
    try {
      const recu = await demander(`${IMG}/gros/50`, {
        lecteur: (res) =>
          new Promise((ok, ko) => {
            let octets = 0;
            let palier = MO;
            res.on('data', (m) => {
              octets += m.length;
              if (octets >= palier) {
                // a pause after every megabyte
                palier += MO;
                res.pause();
                setTimeout(() => res.resume(), 15);
              }
            });
            res.on('end', () => ok({ statut: res.statusCode, octets, complet: res.complete }));
            res.on('error', ko);
          }),
      });
      assert.deepEqual(recu, { statut: 200, octets: 50 * MO, complet: true });
    } finally {
      clearInterval(releve);
    }
    if (surveiller) assert.ok(pic - auRepos < 8 * 1024, `au repos ${auRepos} Ko, pic ${pic} Ko`);
  });

  test('ends the upstream transfer at once when the browser goes away', async () => {
    // Larger than what the sockets' buffers between the upstream and the launcher hold.
    const { requetes } = await requetesPendant(() =>
      demander(`${IMG}/gros/50`, {
        lecteur: (res) =>
          new Promise((ok) => {
            res.once('data', () => {
              res.destroy();
              ok();
            });
          }),
      }),
    );
    const [requete] = requetes;
    assert.ok(await attendre(async () => requete.fin !== undefined, 5000));
    assert.equal(requete.fin, 'coupée');
  });

  // Under Wine the transfers waiting for a head are not ended yet when their browser leaves.
  test(
    'frees every slot when 128 browsers waiting on relays leave at once',
    { todo: SOUS_WINE && 'Wine: waiting transfers not ended on leave' },
    async () => {
      const avant = origines.requetes.length;
      const muettes = () => origines.requetes.slice(avant).filter((r) => r.url === '/muet');
      const demandes = Array.from({ length: 128 }, () =>
        http.request({ host: '127.0.0.1', port: 47811, path: `${API}/muet`, agent: false }),
      );
      let refusees = 0;
      const issues = demandes.map(
        (demande) =>
          new Promise((ok) => {
            demande.on('response', (res) => {
              refusees += 1;
              res.resume();
              res.on('end', ok);
            });
            demande.on('error', ok);
            demande.end();
          }),
      );
      // Every relay has reached the upstream or been turned away.
      await attendre(async () => muettes().length + refusees >= 128, 10000);
      for (const demande of demandes) demande.destroy();
      await Promise.all(issues);

      assert.equal((await demander('/ping')).statut, 204);
      const finis = await attendre(async () => muettes().every((r) => r.fin === 'coupée'), 3000);
      const ouverts = muettes().filter((r) => r.fin === undefined).length;
      // Transfers left open end at the overall limit: the next tests must find their relay slots free.
      if (!finis) await attendre(async () => muettes().every((r) => r.fin !== undefined), 25000);
      assert.ok(finis, `${ouverts} transferts encore ouverts`);
    },
  );

  // An upstream that drips JSON, and one that sends it as fast as it is read, never ending.
  for (const amontSansFin of ['/goutte', '/sans-fin']) {
    test(
      `ends at once the relays of 128 browsers that leave while ${amontSansFin} streams, and answers /ping throughout`,
      { skip: SOUS_WINE && "under Wine the launcher's threads are not those of the process started here" },
      async () => {
        const avant = origines.requetes.length;
        const amontes = () => origines.requetes.slice(avant).filter((r) => r.url === amontSansFin);
        const fils = () =>
          Number(fs.readFileSync(`/proc/${lanceur.pid}/status`, 'utf8').match(/^Threads:\s+(\d+)/m)[1]);
        const filsAuRepos = fils();
        let filsPic = filsAuRepos;
        let enVolPic = 0;
        const releve = setInterval(() => {
          filsPic = Math.max(filsPic, fils());
          enVolPic = Math.max(enVolPic, amontes().filter((r) => r.fin === undefined).length);
        }, 20);
        // Each browser leaves once its relay has begun to stream, or when it is turned away.
        const statuts = [];
        const issues = Array.from(
          { length: 128 },
          () =>
            new Promise((ok) => {
              const demande = http.request({
                host: '127.0.0.1',
                port: 47811,
                path: `${API}${amontSansFin}`,
                agent: false,
              });
              demande.on('response', (res) => {
                statuts.push(res.statusCode);
                res.once('data', () => {
                  demande.destroy();
                  ok();
                });
                res.on('end', ok);
                res.on('error', ok);
              });
              demande.on('error', ok);
              demande.end();
            }),
        );
        // The page's own requests while the relays run and end, from the first relayed answer on:
        // each answered within a second.
        await attendre(async () => statuts.includes(200), 20000);
        const battements = [];
        for (let i = 0; i < 10; i += 1) {
          battements.push(
            await new Promise((ok) => {
              const demande = http.get(
                { host: '127.0.0.1', port: 47811, path: '/ping', agent: false, timeout: 1000 },
                (res) => {
                  res.resume();
                  ok(res.statusCode);
                },
              );
              demande.on('timeout', () => {
                demande.destroy();
                ok('délai dépassé');
              });
              demande.on('error', (e) => ok(e.code));
            }),
          );
          await new Promise((ok) => setTimeout(ok, 100));
        }
        await Promise.all(issues);
        const finis = await attendre(async () => amontes().every((r) => r.fin !== undefined), 3000);
        const filsApres = fils();
        clearInterval(releve);
        const ouverts = amontes().filter((r) => r.fin === undefined).length;
        // Transfers left open would hold their relay slots for the next tests: they are let end.
        if (!finis) await attendre(async () => amontes().every((r) => r.fin !== undefined), 30000);

        assert.deepEqual(battements, Array(10).fill(204));
        // The bound of the relays in flight (32), beside the transfers that ended.
        assert.ok(enVolPic <= 32, `${enVolPic} relais à la fois`);
        assert.equal(statuts.filter((s) => s === 200).length, amontes().length);
        assert.ok(
          statuts.every((s) => s === 200 || s === 502),
          statuts.join(' '),
        );
        assert.ok(finis, `${ouverts} transferts encore ouverts`);
        assert.ok(filsApres <= filsAuRepos + 8, `fils : au repos ${filsAuRepos}, pic ${filsPic}, après ${filsApres}`);
      },
    );
  }

  test('reuses one upstream connection for successive requests', async () => {
    await demander(`${API}/v1/pictograms/fr/search/chaud`);
    const { requetes } = await requetesPendant(async () => {
      for (const mot of ['un', 'deux', 'trois', 'quatre', 'cinq'])
        await demander(`${API}/v1/pictograms/fr/search/${mot}`);
    });
    assert.equal(new Set(requetes.map((r) => r.connexion)).size, 1);
  });

  test('serves many relays at once, each with its own answer', async () => {
    const mots = Array.from({ length: 32 }, (_, i) => `mot${i}`);
    const reponses = await Promise.all(mots.map((mot) => demander(`${API}/v1/pictograms/fr/search/${mot}`)));
    reponses.forEach((reponse, i) => {
      assert.equal(reponse.statut, 200);
      assert.equal(JSON.parse(reponse.corps).url, `/v1/pictograms/fr/search/${mots[i]}`);
    });
  });

  test('writes no journal line', { skip: SOUS_WINE && 'the journal is inside the Wine prefix' }, () => {
    const lignes = fs.readFileSync(lanceur.journal, 'utf8').trim().split('\n');
    assert.deepEqual(
      lignes.map((l) => l.slice(20)),
      ['démarrage Zelvane CAA'],
    );
  });
});

describe('pictogram relay through a proxy', () => {
  const cas = [
    {
      titre: 'https_proxy for both origins',
      variables: { https_proxy: `http://127.0.0.1:${amont.PORT_MANDATAIRE}` },
      tunnels: ['api.arasaac.org:443', 'static.arasaac.org:443'],
    },
    {
      titre: 'no_proxy exempts an origin',
      variables: {
        HTTPS_PROXY: `http://127.0.0.1:${amont.PORT_MANDATAIRE}/`,
        no_proxy: 'localhost,static.arasaac.org',
      },
      tunnels: ['api.arasaac.org:443'],
    },
  ];
  for (const c of cas) {
    // Under Wine the second origin opens no tunnel of its own through the proxy: its pool seems
    // to know a proxied connection by the proxy's address alone.
    const todo = SOUS_WINE && c.tunnels.length > 1 && 'Wine opens one tunnel for both origins';
    test(c.titre, { todo }, async () => {
      const lanceur = await demarrerLanceur({ variables: c.variables });
      try {
        const avant = origines.tunnels.length;
        const { requetes } = await requetesPendant(async () => {
          assert.equal((await demander(`${API}/v1/pictograms/fr/search/chat`)).statut, 200);
          assert.equal((await demander(`${IMG}/pictograms/1/1_300.png`)).statut, 200);
        });
        assert.deepEqual(origines.tunnels.slice(avant), c.tunnels);
        assert.deepEqual(
          requetes.map((r) => r.hote),
          ['api.arasaac.org', 'static.arasaac.org'],
        );
      } finally {
        await lanceur.fermer();
      }
    });
  }
});
