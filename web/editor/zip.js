// @ts-check
/* Zelvane CAA — zip archives for the editor's board exchange, read and written with the browser's own deflate.
   Everything that reaches the editor from an archive has passed these checks: names without "..", sizes declared
   and real within the caps, CRC-32 verified. Zip64, encryption and other compressions are refused.

   Zip.lire(octets, pause): the archive's entries, name → function that unpacks and checks that entry (a promise
   of its bytes); throws a French error for an archive it refuses. Zip.ecrire(fichiers): a promise of the archive
   as a Blob. No state: each archive is read or written on its own. */
(function (/** @type {typeof globalThis} */ global) {
  'use strict';

  const ZIP_MAX_ENTREES = 20000;
  const ZIP_MAX_TOTAL = 300 * 1024 * 1024;
  // Deflate grows a slice at most about a thousand times: the slices fed to the decompressor bound what it
  // can produce before the size checks see it.
  const ZIP_TRANCHE = 4096;
  // Inflating is done in microtasks, which hold the page until they end: it lets the page paint every few MB.
  const ZIP_PAUSE = 4 * 1024 * 1024;

  const TABLE_CRC = (() => {
    const t = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c >>> 0;
    }
    return t;
  })();

  function crc32(octets) {
    let c = 0xffffffff;
    for (let i = 0; i < octets.length; i++) c = TABLE_CRC[(c ^ octets[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  const zipAbime = (detail) => new Error(`archive .obz endommagée (${detail}).`);
  const zipTropGrosse = () =>
    new Error(`archive .obz refusée : plus de ${ZIP_MAX_TOTAL / 1048576} Mo une fois décompressée.`);

  // What the macOS Finder adds beside each file it zips: metadata, never content.
  const metaMacOS = (nom) => nom.startsWith('__MACOSX/') || /(^|\/)\._[^/]*$/.test(nom);

  // A path that could climb out of the package or name an absolute place is refused outright.
  function cheminSur(nom) {
    const parties = nom.replace(/\\/g, '/').split('/');
    return (
      !nom.startsWith('/')
      && !nom.startsWith('\\')
      && !/^[a-zA-Z]:/.test(nom)
      && !parties.includes('..')
      && !nom.includes('\0')
    );
  }

  /**
   * Map of entry names to readers; `budget.reste` is shared by all reads of one archive, so that entries whose
   * headers lie about their size cannot together unpack more than the cap. `pause()` lets the page paint during a
   * long inflate.
   * @param {Uint8Array} octets
   * @param {() => Promise<void>} pause
   * @returns {Map<string, () => Promise<Uint8Array>>}
   */
  function lireZip(octets, pause) {
    const v = new DataView(octets.buffer, octets.byteOffset, octets.byteLength);
    let fin = -1;
    for (let i = octets.length - 22; i >= Math.max(0, octets.length - 22 - 65535); i--) {
      if (v.getUint32(i, true) === 0x06054b50) {
        fin = i;
        break;
      }
    }
    if (fin < 0) throw new Error("ce fichier n'est pas une archive .obz (zip) lisible.");
    const nombre = v.getUint16(fin + 10, true);
    const tailleRepertoire = v.getUint32(fin + 12, true);
    const debutRepertoire = v.getUint32(fin + 16, true);
    if (nombre === 0xffff || debutRepertoire === 0xffffffff)
      throw new Error('archive .obz au format ZIP64, non prise en charge.');
    if (nombre > ZIP_MAX_ENTREES) throw new Error(`archive .obz refusée : plus de ${ZIP_MAX_ENTREES} fichiers.`);
    if (debutRepertoire + tailleRepertoire > fin) throw zipAbime('répertoire hors du fichier');
    const budget = { reste: ZIP_MAX_TOTAL };
    const entrees = new Map();
    const etendues = [];
    let annonce = 0;
    let p = debutRepertoire;
    for (let n = 0; n < nombre; n++) {
      if (p + 46 > fin || v.getUint32(p, true) !== 0x02014b50) throw zipAbime('répertoire illisible');
      const drapeaux = v.getUint16(p + 8, true);
      const methode = v.getUint16(p + 10, true);
      const crc = v.getUint32(p + 16, true);
      const tailleC = v.getUint32(p + 20, true);
      const tailleU = v.getUint32(p + 24, true);
      const ln = v.getUint16(p + 28, true);
      const suite = ln + v.getUint16(p + 30, true) + v.getUint16(p + 32, true);
      const local = v.getUint32(p + 42, true);
      if (p + 46 + suite > fin) throw zipAbime('répertoire illisible');
      const nom = new TextDecoder().decode(octets.subarray(p + 46, p + 46 + ln));
      p += 46 + suite;
      if (!cheminSur(nom)) throw new Error(`archive .obz refusée : chemin interdit « ${nom} ».`);
      if (nom.endsWith('/') || metaMacOS(nom)) continue;
      if (drapeaux & 1) throw new Error('archive .obz chiffrée, non prise en charge.');
      annonce += tailleU;
      if (annonce > ZIP_MAX_TOTAL) throw zipTropGrosse();
      if (local + 30 > debutRepertoire || v.getUint32(local, true) !== 0x04034b50)
        throw zipAbime(`en-tête de « ${nom} »`);
      const debut = local + 30 + v.getUint16(local + 26, true) + v.getUint16(local + 28, true);
      if (debut + tailleC > debutRepertoire) throw zipAbime(`« ${nom} » déborde`);
      etendues.push({ nom, debut: local, fin: debut + tailleC });
      if (!entrees.has(nom)) {
        entrees.set(nom, () =>
          extraire(octets.subarray(debut, debut + tailleC), { nom, methode, crc, tailleU }, budget, pause),
        );
      }
    }
    // Entries that share their data let a small package unpack the same bomb many times over.
    etendues.sort((a, b) => a.debut - b.debut);
    for (let i = 1; i < etendues.length; i++) {
      const [a, b] = [etendues[i - 1], etendues[i]];
      if (b.debut < a.fin)
        throw new Error(`archive .obz refusée : « ${b.nom} » et « ${a.nom} » partagent les mêmes données.`);
    }
    return entrees;
  }

  async function extraire(donnees, { nom, methode, crc, tailleU }, budget, pause) {
    let sortie;
    if (methode === 0) {
      if (donnees.length !== tailleU) throw zipAbime(`taille de « ${nom} »`);
      sortie = donnees;
    } else if (methode === 8) {
      sortie = new Uint8Array(tailleU);
      let n = 0;
      let prochainePause = ZIP_PAUSE;
      const flux = new DecompressionStream('deflate-raw');
      const lecteur = flux.readable.getReader();
      // The decompressor inflates each chunk written whole: fed by slices, and only as fast as it is read,
      // it never holds more than one slice's output.
      const ecrivain = flux.writable.getWriter();
      const alimentation = (async () => {
        for (let i = 0; i < donnees.length; i += ZIP_TRANCHE)
          await ecrivain.write(donnees.subarray(i, i + ZIP_TRANCHE));
        await ecrivain.close();
      })();
      alimentation.catch(() => {});
      try {
        for (;;) {
          const { done, value } = await lecteur.read();
          if (done) break;
          // More than declared: a lying header, as zip bombs have; stop before it costs memory.
          if (n + value.length > tailleU) throw zipAbime(`« ${nom} » plus gros qu'annoncé`);
          if (n + value.length > budget.reste) throw zipTropGrosse();
          sortie.set(value, n);
          n += value.length;
          if (n >= prochainePause) {
            prochainePause += ZIP_PAUSE;
            await pause();
          }
        }
      } catch (e) {
        lecteur.cancel().catch(() => {});
        throw e.message.startsWith('archive') ? e : zipAbime(`« ${nom} » illisible`);
      }
      if (n !== tailleU) throw zipAbime(`taille de « ${nom} »`);
    } else {
      throw new Error(`compression ${methode} de « ${nom} » non prise en charge.`);
    }
    budget.reste -= tailleU;
    if (budget.reste < 0) throw zipTropGrosse();
    if (crc32(sortie) !== crc) throw zipAbime(`« ${nom} » altéré`);
    return sortie;
  }

  async function deflater(octets) {
    const flux = new Blob([octets]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(flux).arrayBuffer());
  }

  /**
   * Pictures are stored as they are (`compresser` false): JPEG and PNG do not shrink.
   * @param {{ nom: string, octets: Uint8Array, compresser: boolean }[]} fichiers
   * @returns {Promise<Blob>}
   */
  async function ecrireZip(fichiers) {
    const parties = [];
    const repertoire = [];
    let position = 0;
    const d = new Date();
    const heure = (d.getHours() << 11) | (d.getMinutes() << 5) | (d.getSeconds() >> 1);
    const jour = ((Math.max(1980, d.getFullYear()) - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate();
    for (const f of fichiers) {
      const nom = new TextEncoder().encode(f.nom);
      const donnees = f.compresser ? await deflater(f.octets) : f.octets;
      const entete = new DataView(new ArrayBuffer(30));
      const central = new DataView(new ArrayBuffer(46));
      const champs = [
        [4, 20],
        [6, 0x0800],
        [8, f.compresser ? 8 : 0],
        [10, heure],
        [12, jour],
      ];
      for (const [o, x] of champs) {
        entete.setUint16(o, x, true);
        central.setUint16(o + 2, x, true);
      }
      entete.setUint32(0, 0x04034b50, true);
      central.setUint32(0, 0x02014b50, true);
      central.setUint16(4, 20, true);
      for (const [o, x] of [
        [14, crc32(f.octets)],
        [18, donnees.length],
        [22, f.octets.length],
      ]) {
        entete.setUint32(o, x, true);
        central.setUint32(o + 2, x, true);
      }
      entete.setUint16(26, nom.length, true);
      central.setUint16(28, nom.length, true);
      central.setUint32(42, position, true);
      parties.push(new Uint8Array(entete.buffer), nom, donnees);
      repertoire.push(new Uint8Array(central.buffer), nom);
      position += 30 + nom.length + donnees.length;
    }
    const tailleRepertoire = repertoire.reduce((s, x) => s + x.length, 0);
    const fin = new DataView(new ArrayBuffer(22));
    fin.setUint32(0, 0x06054b50, true);
    fin.setUint16(8, fichiers.length, true);
    fin.setUint16(10, fichiers.length, true);
    fin.setUint32(12, tailleRepertoire, true);
    fin.setUint32(16, position, true);
    return new Blob([...parties, ...repertoire, new Uint8Array(fin.buffer)], { type: 'application/octet-stream' });
  }

  global.Zip = { lire: lireZip, ecrire: ecrireZip };
})(this);
