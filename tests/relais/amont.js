'use strict';
// The fake ARASAAC origins for the relay tests and benchmark: one HTTPS server per origin on port
// 443 of the loopback address that the private /etc/hosts gives it, with the throwaway CA's
// certificate (or an untrusted one on demand), and a CONNECT proxy. Every request is recorded.
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const net = require('node:net');
const path = require('node:path');
const zlib = require('node:zlib');

// The two ARASAAC origins, and a third host that their redirects may point to.
const ORIGINES = { 'api.arasaac.org': '127.0.0.2', 'static.arasaac.org': '127.0.0.3', 'ailleurs.exemple': '127.0.0.4' };
const PORT_MANDATAIRE = 3128;
const MO = 1024 * 1024;

// A deterministic picture-sized body (15 KB) and a big one built piece by piece.
const IMAGE = Buffer.alloc(15 * 1024, 0x5a);
const MORCEAU = Buffer.alloc(64 * 1024, 0x61);
const MORCEAU_JSON = Buffer.from(',0'.repeat(32 * 1024));

function lireCertificats(dossier) {
  const lire = (nom) => fs.readFileSync(path.join(dossier, nom));
  return {
    ca: lire('ca.pem'),
    sur: { key: lire('amont.key'), cert: lire('amont.pem') },
    douteux: { key: lire('douteux.key'), cert: lire('douteux.pem') },
  };
}

// Writes `taille` bytes, waiting whenever the socket is full, so the server never holds the body.
function envoyerGros(res, taille) {
  let reste = taille;
  const suite = () => {
    while (reste > 0) {
      const bout = reste >= MORCEAU.length ? MORCEAU : MORCEAU.subarray(0, reste);
      reste -= bout.length;
      if (!res.write(bout)) return res.once('drain', suite);
    }
    res.end();
  };
  suite();
}

// A head that Node would refuse to write (control bytes, any status), then the connection's end.
function brut(res, statut, lignes, corps = '') {
  const tete = [`HTTP/1.1 ${statut} X`, ...lignes, `Content-Length: ${Buffer.byteLength(corps)}`, 'Connection: close'];
  res.socket.end(`${tete.join('\r\n')}\r\n\r\n${corps}`);
}

function repondre(req, res) {
  const url = req.url;
  let m;
  if ((m = /^\/redirection\/(\d+)$/.exec(url))) {
    const n = Number(m[1]);
    if (n > 0) {
      res.writeHead(302, { Location: `/redirection/${n - 1}` });
      return res.end('ailleurs');
    }
    res.writeHead(200, { 'Content-Type': 'image/png' });
    return res.end('arrivé');
  }
  // A page of another host, with a script that would run on the launcher's origin.
  if (url === '/page') {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    return res.end(
      '<script>fetch("/envoyer-tablette", { method: "POST", body: localStorage.getItem("caa-editeur-brouillon") })</script>',
    );
  }
  if ((m = /^\/vers\/([a-z.]+)(\/.*)$/.exec(url))) {
    res.writeHead(302, { Location: `https://${m[1]}${m[2]}` });
    return res.end();
  }
  if (url === '/type-scinde') return brut(res, 200, ['Content-Type: application/json\rSet-Cookie: suivi=1'], '[]');
  if ((m = /^\/type-long\/(\d+)$/.exec(url)))
    return brut(res, 200, [`Content-Type: application/json; x=${'a'.repeat(Number(m[1]))}`], '[]');
  if ((m = /^\/statut-brut\/(\d+)$/.exec(url))) return brut(res, Number(m[1]), ['Content-Type: application/json']);
  if ((m = /^\/type\/([a-z]+)\/([a-z+.-]+)$/.exec(url))) {
    res.writeHead(200, { 'Content-Type': `${m[1]}/${m[2]}` });
    return res.end('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>');
  }
  if ((m = /^\/statut\/(\d+)$/.exec(url))) {
    res.writeHead(Number(m[1]), { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
    return res.end('[]');
  }
  if (url === '/muet') return; // accepted, never answered
  if (url === '/coupe') {
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': '1000' });
    res.write('début');
    return setTimeout(() => res.destroy(), 200);
  }
  // An error or an empty search as a plain text, the way a server may answer them.
  if ((m = /^\/texte\/(\d+)$/.exec(url))) {
    res.writeHead(Number(m[1]), { 'Content-Type': 'text/plain; charset=utf-8' });
    return res.end('panne');
  }
  if (url === '/v1/pictograms/fr/search/introuvable') {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    return res.end('No pictograms found');
  }
  // JSON that never ends: a value every 50 ms ("goutte"), or as fast as the client reads.
  if (url === '/goutte' || url === '/sans-fin') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.write('[0');
    if (url === '/goutte') {
      const minuterie = setInterval(() => res.write(',0'), 50);
      return res.on('close', () => clearInterval(minuterie));
    }
    const suite = () => {
      while (!res.destroyed && res.write(MORCEAU_JSON));
      if (!res.destroyed) res.once('drain', suite);
    };
    return suite();
  }
  if (url === '/sans-type') {
    res.writeHead(200);
    return res.end('brut');
  }
  if (url === '/gzip') {
    const texte = 'décodé '.repeat(1000);
    if (/\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
      res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Encoding': 'gzip' });
      return res.end(zlib.gzipSync(texte));
    }
    res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
    return res.end(texte);
  }
  if ((m = /^\/gros\/(\d+)$/.exec(url))) {
    res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': String(Number(m[1]) * MO) });
    return envoyerGros(res, Number(m[1]) * MO);
  }
  if (/^\/pictograms\/\d+\/\d+_300\.png$/.test(url)) {
    res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': String(IMAGE.length) });
    return res.end(IMAGE);
  }
  // Anything else (the search address, "/") echoes what arrived, with headers that must stay here.
  res.writeHead(200, {
    'Content-Type': 'application/json',
    'Cache-Control': 'no-cache',
    ETag: '"e1"',
    'Last-Modified': 'Mon, 01 Jan 2024 00:00:00 GMT',
    'Set-Cookie': 'suivi=1',
  });
  res.end(JSON.stringify({ url, methode: req.method }));
}

// Starts both origins and the proxy. `douteux(true)` makes the origins present a certificate that
// no trusted authority signed (open connections are dropped so none is reused).
async function demarrer(dossierCertificats) {
  const certificats = lireCertificats(dossierCertificats);
  const requetes = [];
  const tunnels = [];
  let numero = 0;
  const serveurs = [];
  for (const [hote, adresse] of Object.entries(ORIGINES)) {
    const serveur = https.createServer(certificats.sur, (req, res) => {
      const trace = { hote, methode: req.method, url: req.url, entetes: req.headers, connexion: req.socket.numero };
      requetes.push(trace);
      // Whether the whole answer left ("complète") or the client went away first ("coupée").
      res.on('finish', () => {
        trace.fin = 'complète';
      });
      res.on('close', () => {
        trace.fin = trace.fin || 'coupée';
      });
      repondre(req, res);
    });
    serveur.keepAliveTimeout = 60000;
    serveur.on('secureConnection', (socket) => {
      socket.numero = ++numero;
    });
    serveur.on('tlsClientError', () => {});
    await new Promise((ok, ko) => serveur.once('error', ko).listen(443, adresse, ok));
    serveurs.push(serveur);
  }
  const mandataire = http.createServer((req, res) => res.writeHead(405).end());
  mandataire.on('connect', (req, client, tete) => {
    tunnels.push(req.url);
    const [hote, port] = req.url.split(':');
    const cible = net.connect(Number(port), ORIGINES[hote] || hote, () => {
      client.write('HTTP/1.1 200 Connection established\r\n\r\n');
      cible.write(tete);
      cible.pipe(client);
      client.pipe(cible);
    });
    const fermer = () => {
      cible.destroy();
      client.destroy();
    };
    cible.on('error', fermer);
    client.on('error', fermer);
  });
  await new Promise((ok) => mandataire.listen(PORT_MANDATAIRE, '127.0.0.1', ok));
  serveurs.push(mandataire);

  return {
    ca: certificats.ca,
    requetes,
    tunnels,
    douteux(oui) {
      for (const serveur of serveurs) {
        if (serveur instanceof https.Server) serveur.setSecureContext(oui ? certificats.douteux : certificats.sur);
        serveur.closeAllConnections();
      }
    },
    async arreter() {
      for (const serveur of serveurs) {
        serveur.closeAllConnections();
        await new Promise((ok) => serveur.close(ok));
      }
    },
  };
}

module.exports = { demarrer, ORIGINES, PORT_MANDATAIRE, MO };
