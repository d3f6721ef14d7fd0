'use strict';
// Starts the real Linux launcher (build/zelvane-caa -sans-navigateur) on 127.0.0.1:47811 for the
// duration of one test, with its journal in a temporary LOCALAPPDATA. The port is fixed: when something
// already holds it the start fails with a clear message instead of handing over to that program.
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const PORT = 47811;
const EXECUTABLE = path.resolve(__dirname, '../../../build/zelvane-caa');

function portLibre() {
  return new Promise((resolve, reject) => {
    const essai = net.createServer();
    essai.once('error', (e) => reject(new Error(`le port ${PORT} est déjà pris (${e.code}) : arrêter ce qui l'occupe avant ce test`)));
    essai.listen(PORT, '127.0.0.1', () => essai.close(resolve));
  });
}

async function attendrePing(delai) {
  const fin = Date.now() + delai;
  for (;;) {
    try {
      const r = await fetch(`http://127.0.0.1:${PORT}/ping`);
      if (r.status === 204) return;
    } catch {
      // Not listening yet.
    }
    if (Date.now() > fin) throw new Error(`le lanceur ne répond pas sur le port ${PORT}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function demarrerLanceur() {
  if (!fs.existsSync(EXECUTABLE)) throw new Error(`${EXECUTABLE} manquant : construire d'abord le lanceur Linux (voir README)`);
  await portLibre();
  const dossier = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-editeur-'));
  const processus = spawn(EXECUTABLE, ['-sans-navigateur'], {
    env: { ...process.env, LOCALAPPDATA: dossier },
    stdio: 'ignore',
  });
  const fini = new Promise((resolve) => processus.once('exit', resolve));
  try {
    await attendrePing(10000);
  } catch (e) {
    processus.kill('SIGKILL');
    await fini;
    throw e;
  }
  return {
    url: `http://127.0.0.1:${PORT}`,
    async fermer() {
      processus.kill('SIGTERM');
      await fini;
      fs.rmSync(dossier, { recursive: true, force: true });
    },
  };
}

module.exports = { demarrerLanceur, PORT };
