'use strict';
// What the relay's HTTPS client costs a launcher that relays nothing: time from exec to the first
// answered /ping, the CPU spent by then, and the resident memory at rest, for a baseline build
// and the build under test, runs interleaved. Each run starts the program in -sans-navigateur
// mode on port 47811: run it in a private network namespace.
// Usage: unshare -n bash -c 'ip link set lo up && node bench/relais-demarrage.js BASE ESSAI [runs]'
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { setTimeout: pause } = require('node:timers/promises');

const { mediane } = require('./mediane');

const [BASE, ESSAI] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const TOURS = Number(process.argv[4] || 15);
const TICK_MS = 1000 / 100; // /proc's clock ticks (USER_HZ)

const ping = () =>
  new Promise((ok) => {
    http
      .get({ host: '127.0.0.1', port: 47811, path: '/ping', agent: false }, (res) => {
        res.resume();
        ok(res.statusCode === 204);
      })
      .on('error', () => ok(false));
  });

function cpuMs(pid) {
  const champs = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(champs[11]) + Number(champs[12])) * TICK_MS; // utime + stime
}

const residentKo = (pid) => Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1]);

async function mesurer(executable) {
  const dossier = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-banc-'));
  const debut = process.hrtime.bigint();
  const processus = spawn(executable, ['-sans-navigateur'], {
    env: { ...process.env, LOCALAPPDATA: dossier },
    stdio: 'ignore',
  });
  try {
    while (!(await ping())) await pause(1);
    const demarrage = Number(process.hrtime.bigint() - debut) / 1e6;
    const cpu = cpuMs(processus.pid);
    await pause(300);
    return { demarrage, cpu, ko: residentKo(processus.pid) };
  } finally {
    const fini = new Promise((ok) => processus.once('exit', ok));
    processus.kill('SIGKILL');
    await fini;
    fs.rmSync(dossier, { recursive: true, force: true });
  }
}

(async () => {
  const mesures = { base: [], essai: [] };
  for (let i = 0; i < TOURS; i++) {
    mesures.base.push(await mesurer(BASE));
    mesures.essai.push(await mesurer(ESSAI));
  }
  const med = (nom, cle) => mediane(mesures[nom].map((m) => m[cle]));
  for (const [cle, libelle, unite] of [
    ['demarrage', 'démarrage jusqu’au premier /ping', 'ms'],
    ['cpu', 'CPU jusqu’au premier /ping', 'ms'],
    ['ko', 'mémoire résidente au repos', 'Ko'],
  ]) {
    const base = med('base', cle);
    const essai = med('essai', cle);
    console.log(
      `${libelle} : base ${base.toFixed(1)} ${unite}, essai ${essai.toFixed(1)} ${unite} (rapport ${(essai / base).toFixed(2)})`,
    );
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
