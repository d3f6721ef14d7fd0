'use strict';
// Static server over web/ on a free loopback port, for page tests where the launcher itself is not under test.
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const RACINE = path.resolve(__dirname, '../../../web');
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.json': 'application/json',
};

// `extra` maps URL paths to { type, corps } for test host pages that are not part of the site.
function demarrerServeur(extra = {}) {
  const serveur = http.createServer((req, res) => {
    const chemin = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (extra[chemin]) {
      res.writeHead(200, { 'Content-Type': extra[chemin].type || TYPES['.html'], 'Cache-Control': 'no-cache' });
      res.end(extra[chemin].corps);
      return;
    }
    let fichier = path.join(RACINE, chemin);
    if (!fichier.startsWith(RACINE)) {
      res.writeHead(400);
      res.end();
      return;
    }
    if (chemin.endsWith('/')) fichier = path.join(fichier, 'index.html');
    fs.readFile(fichier, (err, corps) => {
      if (err) {
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        res.end('404 page not found\n');
        return;
      }
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(fichier)] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
      });
      res.end(corps);
    });
  });
  return new Promise((resolve) => {
    serveur.listen(0, '127.0.0.1', () => {
      const { port } = serveur.address();
      resolve({ url: `http://127.0.0.1:${port}`, fermer: () => new Promise((r) => serveur.close(r)) });
    });
  });
}

module.exports = { demarrerServeur, RACINE };
