'use strict';
// Starts the launcher under test on 127.0.0.1:47811: the Linux build (ZELVANE_LANCEUR) or the
// Windows .exe under Wine (ZELVANE_EXE_WINDOWS), with extra environment variables.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const PORT = 47811;
const EXE_WINDOWS = process.env.ZELVANE_EXE_WINDOWS || '';
const SOUS_WINE = EXE_WINDOWS !== '';

function portOuvert() {
  return new Promise((ok) => {
    const socket = net.connect(PORT, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); ok(true); });
    socket.once('error', () => ok(false));
  });
}

async function attendre(condition, delaiMs, pasMs = 50) {
  const fin = Date.now() + delaiMs;
  while (Date.now() < fin) {
    if (await condition()) return true;
    await new Promise((ok) => setTimeout(ok, pasMs));
  }
  return false;
}

// One prefix for the whole run (or the one given): setting one up takes long.
const dossier = fs.mkdtempSync(path.join(os.tmpdir(), 'relais-'));
const environnementWine = {
  WINEPREFIX: process.env.WINEPREFIX || path.join(dossier, 'prefixe'),
  WINEDEBUG: '-all',
  WINEDLLOVERRIDES: 'mscoree,mshtml=',
  DISPLAY: '',
  WAYLAND_DISPLAY: '',
};

async function lancer(variables = {}) {
  const environnement = { ...process.env, LOCALAPPDATA: dossier, ...variables };
  for (const nom of ['https_proxy', 'HTTPS_PROXY', 'no_proxy', 'NO_PROXY', 'http_proxy', 'all_proxy'])
    if (!(nom in variables)) delete environnement[nom];
  const enfant = SOUS_WINE
    ? spawn('wine', [EXE_WINDOWS, '-sans-navigateur'], { env: { ...environnement, ...environnementWine }, stdio: 'ignore' })
    : spawn(process.env.ZELVANE_LANCEUR, ['-sans-navigateur'], { env: environnement, stdio: 'ignore' });
  if (!(await attendre(portOuvert, SOUS_WINE ? 240000 : 10000))) throw new Error('le lanceur n’écoute pas');
  return {
    pid: enfant.pid,
    journal: path.join(dossier, 'ZelvaneCAA', 'journal.txt'),
    async arreter() {
      if (SOUS_WINE) spawnSync('wineserver', ['-k'], { env: { ...process.env, ...environnementWine } });
      else enfant.kill();
      await attendre(async () => !(await portOuvert()), 30000);
    },
  };
}

// The resident memory of a process, in kB.
function residentKo(pid) {
  return Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1]);
}

// One request on a fresh connection. `lecteur(res)` may consume the body itself.
function demander(chemin, { methode = 'GET', entetes = {}, corps, lecteur } = {}) {
  return new Promise((ok, ko) => {
    const requete = http.request({ host: '127.0.0.1', port: PORT, path: chemin, method: methode, headers: entetes, agent: false },
      (res) => {
        if (lecteur) return lecteur(res).then(ok, ko);
        const morceaux = [];
        res.on('data', (m) => morceaux.push(m));
        res.on('end', () => ok({ statut: res.statusCode, entetes: res.headers, corps: Buffer.concat(morceaux), complet: res.complete }));
        res.on('error', ko);
      });
    requete.on('error', ko);
    requete.end(corps);
  });
}

module.exports = { lancer, demander, attendre, residentKo, SOUS_WINE };
