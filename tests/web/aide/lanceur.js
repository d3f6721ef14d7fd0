'use strict';
// Starts the real launcher with -sans-navigateur on 127.0.0.1:47811, its journal in a temporary
// LOCALAPPDATA removed when it stops: the Linux build (build/zelvane-caa, or the one named by
// ZELVANE_LANCEUR) or, when ZELVANE_EXE_WINDOWS names it, the Windows .exe under Wine. The port is
// fixed: when something already holds it the start fails with a clear message instead of handing
// over to that program. Also requests to it on fresh connections and its resident memory.
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { setTimeout: pause } = require('node:timers/promises');

const PORT = 47811;
const EXECUTABLE = process.env.ZELVANE_LANCEUR || path.resolve(__dirname, '../../../build/zelvane-caa');
const EXE_WINDOWS = process.env.ZELVANE_EXE_WINDOWS || '';
const SOUS_WINE = EXE_WINDOWS !== '';
// The relay would go through the machine's proxy: only a test that sets one gives it to the launcher.
const MANDATAIRES = ['https_proxy', 'HTTPS_PROXY', 'no_proxy', 'NO_PROXY', 'http_proxy', 'all_proxy'];

// One Wine prefix for the whole run (or the one given), made at the first start under Wine: setting
// one up takes long. A prefix made here is removed when the run ends.
let environnementWine;
function wine() {
  if (!environnementWine) {
    let prefixe = process.env.WINEPREFIX;
    if (!prefixe) {
      const dossier = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-wine-'));
      process.once('exit', () => fs.rmSync(dossier, { recursive: true, force: true }));
      prefixe = path.join(dossier, 'prefixe');
    }
    environnementWine = {
      WINEPREFIX: prefixe,
      WINEDEBUG: '-all',
      WINEDLLOVERRIDES: 'mscoree,mshtml=',
      DISPLAY: '',
      WAYLAND_DISPLAY: '',
    };
  }
  return environnementWine;
}

function portLibre() {
  return new Promise((resolve, reject) => {
    const essai = net.createServer();
    essai.once('error', (e) =>
      reject(new Error(`le port ${PORT} est déjà pris (${e.code}) : arrêter ce qui l'occupe avant ce test`)),
    );
    essai.listen(PORT, '127.0.0.1', () => essai.close(resolve));
  });
}

function portOuvert() {
  return new Promise((ok) => {
    const socket = net.connect(PORT, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      ok(true);
    });
    socket.once('error', () => ok(false));
  });
}

// Polls `condition` until it holds (true) or `delaiMs` has passed (false).
async function attendre(condition, delaiMs, pasMs = 50) {
  const fin = Date.now() + delaiMs;
  while (Date.now() < fin) {
    if (await condition()) return true;
    await pause(pasMs);
  }
  return false;
}

// One request on a fresh connection. `lecteur(res)` may consume the body itself.
function demander(chemin, { methode = 'GET', entetes = {}, corps, lecteur } = {}) {
  return new Promise((ok, ko) => {
    const requete = http.request(
      { host: '127.0.0.1', port: PORT, path: chemin, method: methode, headers: entetes, agent: false },
      (res) => {
        if (lecteur) return lecteur(res).then(ok, ko);
        const morceaux = [];
        res.on('data', (m) => morceaux.push(m));
        res.on('end', () =>
          ok({ statut: res.statusCode, entetes: res.headers, corps: Buffer.concat(morceaux), complet: res.complete }),
        );
        res.on('error', ko);
      },
    );
    requete.on('error', ko);
    requete.end(corps);
  });
}

const repond = () =>
  demander('/ping').then(
    (r) => r.statut === 204,
    () => false,
  );

// `variables`: environment variables added for this launcher (a proxy, for instance).
async function demarrerLanceur({ variables = {} } = {}) {
  const programme = SOUS_WINE ? EXE_WINDOWS : EXECUTABLE;
  if (!fs.existsSync(programme)) throw new Error(`${programme} manquant : construire d'abord le lanceur (voir README)`);
  await portLibre();
  const dossier = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-lanceur-'));
  const environnement = { ...process.env, LOCALAPPDATA: dossier, ...variables };
  for (const nom of MANDATAIRES) if (!(nom in variables)) delete environnement[nom];
  const processus = SOUS_WINE
    ? spawn('wine', [EXE_WINDOWS, '-sans-navigateur'], { env: { ...environnement, ...wine() }, stdio: 'ignore' })
    : spawn(EXECUTABLE, ['-sans-navigateur'], { env: environnement, stdio: 'ignore' });
  const fini = new Promise((resolve) => processus.once('exit', resolve));
  async function arreter(signal) {
    // Under Wine the program may outlive the process started here: the closed port tells it is gone.
    if (SOUS_WINE) spawnSync('wineserver', ['-k'], { env: { ...process.env, ...wine() } });
    else {
      processus.kill(signal);
      await fini;
    }
    await attendre(async () => !(await portOuvert()), 30000);
    fs.rmSync(dossier, { recursive: true, force: true });
  }
  // The first start under Wine sets the prefix up.
  if (!(await attendre(repond, SOUS_WINE ? 240000 : 10000))) {
    await arreter('SIGKILL');
    throw new Error(`le lanceur ne répond pas sur le port ${PORT}`);
  }
  return {
    url: `http://127.0.0.1:${PORT}`,
    pid: processus.pid,
    journal: path.join(dossier, 'ZelvaneCAA', 'journal.txt'),
    fermer: () => arreter('SIGTERM'),
  };
}

// The resident memory of a process, in kB.
function residentKo(pid) {
  return Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1]);
}

module.exports = { demarrerLanceur, demander, attendre, residentKo, SOUS_WINE };
