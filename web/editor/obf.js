// @ts-check
/* Zelvane CAA — the editor's board exchange in the Open Board Format: a board to an .obz package and an .obf or
   .obz file back to a board, with the report of what could not be kept.

   OBF.importer(fichier, outils): a promise of { tableau, lignes, licences }: the board document (not yet
   normalised), the report's French lines (one per kind of loss, with the pages or names concerned; none when
   nothing was lost) and the licence of each picture imported with one, by data URL. Rejects with a French error
   for a file that is not a board or an archive that fails its checks (zip.js reads the archives).
   OBF.exporter(tableau, licences, outils): a promise of { zip, perdues }: the package as a Blob, and how many of
   the cells' pictures could not be decoded and were left out; `licences` gives the credit of pictures by data URL.
   What touches the page (decoding and reducing pictures, the network, the status line) comes in `outils`.
   No state: each file is read or written on its own. */

/**
 * A file chosen by the user.
 * @typedef {object} Fichier
 * @property {string} nom its name, whose extension tells a package (.obz) from a lone board
 * @property {() => Promise<string>} texte its text
 * @property {() => Promise<Uint8Array>} octets its bytes
 */

/**
 * What the page does for an exchange.
 * @typedef {object} Outils
 * @property {() => Case} caseVide a new blank cell, as the editor makes one
 * @property {number} maxCote the largest number of rows or columns of a page
 * @property {number} taillePhoto the largest side of a photo, in pixels: a PNG or JPEG within it is kept as it is
 * @property {(octets: Uint8Array, type: string) => Promise<string>} reduire a picture reduced as a photo is, as a
 *   data URL; rejects for a picture that cannot be decoded
 * @property {(url: string) => Promise<{ octets: Uint8Array, type: string }>} imageDistante a picture given by its
 *   address; rejects for one that cannot be or must not be fetched
 * @property {(dataURL: string) => Promise<{ l: number, h: number }>} dimensions the size of a picture that is
 *   neither PNG nor JPEG; rejects for one that cannot be decoded
 * @property {(texte: string) => void} progres shows how far the exchange has gone
 */

/* global CAA, Zip */
(function (/** @type {typeof globalThis} */ global) {
  'use strict';

  // --- What import and export share: the format's names, colours, picture headers and data URLs.

  const FORMAT_OBF = 'open-board-0.1';
  const VERS_OBF = {
    accueil: ':home',
    'lire-phrase': ':speak',
    'tout-effacer': ':clear',
    effacer: ':backspace',
    retour: ':ext_zelvane_retour',
  };
  const DEPUIS_OBF = Object.fromEntries(Object.entries(VERS_OBF).map(([k, v]) => [v, k]));
  const TYPES_IMAGE = {
    'image/png': 'png',
    'image/jpeg': 'jpg',
    'image/gif': 'gif',
    'image/webp': 'webp',
    'image/svg+xml': 'svg',
  };

  // Lets the page paint between pages; a message, unlike a timer, is not held back by a busy clock.
  /** @type {() => Promise<void>} */
  const ceder = () =>
    new Promise((r) => {
      const canal = new MessageChannel();
      canal.port1.onmessage = () => {
        // A port left open would keep a worker or a test process alive.
        canal.port1.close();
        r();
      };
      canal.port2.postMessage(null);
    });

  const texteOBF = (x) => (typeof x === 'string' ? x : typeof x === 'number' ? String(x) : '');
  const entier = (x) => (Number.isInteger(Number(x)) && Number(x) > 0 ? Number(x) : 0);

  function rgb(hex) {
    const n = parseInt(hex.slice(1), 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }

  // rgb(), rgba() (blended on white), #rgb and #rrggbb; null for anything else.
  function lireCouleur(x) {
    if (typeof x !== 'string') return null;
    const s = x.trim().toLowerCase();
    let m = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$/.exec(s);
    if (m) {
      const a = m[4] === undefined ? 1 : Math.min(1, Number(m[4]));
      return [1, 2, 3].map((i) => Math.min(255, Number(m[i])) * a + 255 * (1 - a));
    }
    m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/.exec(s);
    if (!m) return null;
    const h = m[1].length === 3 ? m[1].replace(/./g, '$&$&') : m[1];
    return rgb(`#${h}`);
  }

  function categorieProche(fond) {
    let meilleure = 'aucune';
    let ecart = Infinity;
    for (const [cle, cat] of Object.entries(CAA.CATEGORIES)) {
      const e = rgb(cat.fond).reduce((s, x, i) => s + (x - fond[i]) ** 2, 0);
      if (e < ecart) {
        ecart = e;
        meilleure = cle;
      }
    }
    return { cle: meilleure, exacte: ecart < 1 };
  }

  // Type and size read from a PNG or JPEG header, so that a thousand pictures need not be decoded;
  // null for any other kind of picture.
  function enTeteImage(o) {
    const v = new DataView(o.buffer, o.byteOffset, o.byteLength);
    if (o.length >= 24 && v.getUint32(0) === 0x89504e47 && v.getUint32(12) === 0x49484452) {
      return { type: 'image/png', l: v.getUint32(16), h: v.getUint32(20) };
    }
    if (o.length < 4 || v.getUint16(0) !== 0xffd8) return null;
    for (let p = 2; p + 9 < o.length;) {
      if (o[p] !== 0xff) return null;
      const m = o[p + 1];
      if (m === 0xff) {
        p++;
        continue;
      }
      // Start of frame markers (not DHT, JPG, DAC) carry the height then the width.
      if (m >= 0xc0 && m <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(m))
        return { type: 'image/jpeg', l: v.getUint16(p + 7), h: v.getUint16(p + 5) };
      if (m === 0xda) return null;
      p += 2 + v.getUint16(p + 2);
    }
    return null;
  }

  // Encoded here rather than by a FileReader over a Blob: each Blob is a round trip to the browser
  // process, which for a thousand pictures cost more than the rest of the import.
  function versDataURL(octets, type) {
    let binaire = '';
    // By slices, as a call's argument list is bounded.
    for (let i = 0; i < octets.length; i += 0x8000)
      binaire += String.fromCharCode.apply(null, octets.subarray(i, i + 0x8000));
    return `data:${type};base64,${btoa(binaire)}`;
  }

  // A PNG or JPEG already within a photo's size is kept as it is (no loss, transparency kept);
  // anything else is reduced as a photo is.
  /** @param {Outils} outils */
  async function imageImportee(octets, type, outils) {
    const e = enTeteImage(octets);
    if (e && e.l > 0 && e.h > 0 && Math.max(e.l, e.h) <= outils.taillePhoto) return versDataURL(octets, e.type);
    return outils.reduire(octets, type);
  }

  // The bytes of a data URL, base64 or percent-encoded; null when it is not a data URL.
  function octetsDataURL(u) {
    const m = /^data:([^,]*?)(;base64)?,/i.exec(u);
    if (!m) return null;
    const reste = u.slice(m[0].length);
    if (!m[2]) return new TextEncoder().encode(decodeURIComponent(reste));
    const binaire = atob(reste);
    const o = new Uint8Array(binaire.length);
    for (let i = 0; i < binaire.length; i++) o[i] = binaire.charCodeAt(i);
    return o;
  }

  // --- Import: an .obf or .obz file to a board, and the report of what it lost.

  // The report: French lines, one per kind of loss, each with the pages or names it concerns; a board of
  // thousands of lost buttons names the first ones and counts the others.
  const RAPPORT_MAX_DETAILS = 20;

  function nouveauRapport() {
    const lignes = new Map();
    const texte = (cle, details) => {
      if (!details.size) return cle;
      const premiers = [...details].slice(0, RAPPORT_MAX_DETAILS).join(', ');
      return details.size > RAPPORT_MAX_DETAILS
        ? `${cle} : ${premiers}, … et ${details.size - RAPPORT_MAX_DETAILS} autres`
        : `${cle} : ${premiers}`;
    };
    return {
      noter(cle, detail) {
        if (!lignes.has(cle)) lignes.set(cle, new Set());
        if (detail !== undefined) lignes.get(cle).add(detail);
      },
      lignes: () => [...lignes].map(([cle, details]) => texte(cle, details)),
    };
  }

  const CHAMPS_LICENCE = ['type', 'copyright_notice_url', 'source_url', 'author_name', 'author_url', 'author_email'];

  // The licence of an imported picture, its text members only; null when it gives none.
  function licenceOBF(x) {
    if (!x || typeof x !== 'object') return null;
    const l = Object.fromEntries(CHAMPS_LICENCE.filter((k) => typeof x[k] === 'string').map((k) => [k, x[k]]));
    return Object.keys(l).length ? l : null;
  }

  /**
   * What one import shares between its pages.
   * @typedef {object} ContexteImport
   * @property {{ noter: (cle: string, detail?: string) => void, lignes: () => string[] }} rapport what the report
   *   dialog lists: a line per kind of loss, with the first few names
   * @property {Map<string, Promise<string | null>>} images each picture's data URL, by its data, path or address,
   *   so that a picture that many buttons share is decoded once (null: not imported)
   * @property {Map<string, Record<string, string>>} licences the licence of each picture imported with one, by data URL
   * @property {Map<string, string>} pagesParChemin our page id of each board file of the package
   * @property {Map<string, string>} pagesParId our page id of each board id of the package
   * @property {Record<string, unknown>} cheminsImages the manifest's paths of pictures, by picture id
   * @property {Map<string, () => Promise<Uint8Array>> | null} zip the package's entries; null for a lone board
   * @property {Outils} outils what the page does for the import
   */

  // Reads one picture entry of a board: data, then path in the package, then a remote url; a
  // symbol-set reference has no picture to carry. Results are shared between buttons.
  /** @param {ContexteImport} ctx */
  async function imageOBF(entree, ctx) {
    const data = typeof entree.data === 'string' ? entree.data : '';
    const id = texteOBF(entree.id);
    const chemin =
      typeof entree.path === 'string'
        ? entree.path
        : Object.hasOwn(ctx.cheminsImages, id)
          ? texteOBF(ctx.cheminsImages[id])
          : '';
    const url = typeof entree.url === 'string' ? entree.url : '';
    const cle = data
      ? `data:${data.slice(0, 64)}${data.length}${data.slice(-64)}`
      : chemin
        ? `path:${chemin}`
        : `url:${url}`;
    if (!data && !chemin && !url) {
      ctx.rapport.noter(
        entree.symbol ? 'Pictogrammes d’une banque de symboles non importés' : 'Images sans contenu ignorées',
        texteOBF(entree.id),
      );
      return null;
    }
    if (!ctx.images.has(cle))
      ctx.images.set(
        cle,
        (async () => {
          try {
            if (data) {
              if (!/^data:image\//.test(data)) throw new Error();
              return await imageImportee(octetsDataURL(data), data.slice(5, data.search(/[;,]/)), ctx.outils);
            }
            if (chemin && ctx.zip) {
              const lire = ctx.zip.get(chemin.replace(/^\.?\//, ''));
              if (!lire) {
                ctx.rapport.noter('Images absentes de l’archive', chemin);
                return null;
              }
              const type = typeof entree.content_type === 'string' ? entree.content_type : '';
              return await imageImportee(await lire(), type, ctx.outils);
            }
            if (!url) {
              ctx.rapport.noter('Images par chemin hors d’une archive .obz ignorées', chemin);
              return null;
            }
            try {
              const { octets, type } = await ctx.outils.imageDistante(url);
              return await imageImportee(octets, type, ctx.outils);
            } catch {
              ctx.rapport.noter('Images distantes non récupérées', url);
              return null;
            }
          } catch (e) {
            if (e.message.startsWith('archive')) throw e;
            ctx.rapport.noter('Images illisibles ignorées', texteOBF(entree.id));
            return null;
          }
        })(),
      );
    return ctx.images.get(cle);
  }

  /** @param {ContexteImport} ctx */
  async function caseOBF(b, imagesPage, ctx, nomPage) {
    const c = ctx.outils.caseVide();
    c.label = texteOBF(b.label);
    const voix = texteOBF(b.vocalization);
    if (voix !== c.label) c.texte = voix;
    if (typeof b.ext_zelvane_texte === 'string') c.texte = b.ext_zelvane_texte;
    if (typeof b.ext_zelvane_emoji === 'string') c.emoji = b.ext_zelvane_emoji;
    if (b.ext_zelvane_ajouter_message === false) c.ajouterMessage = false;
    if (Object.hasOwn(CAA.CATEGORIES, b.ext_zelvane_categorie)) c.categorie = b.ext_zelvane_categorie;
    else {
      const fond = lireCouleur(b.background_color);
      if (fond) {
        const { cle, exacte } = categorieProche(fond);
        c.categorie = cle;
        if (!exacte) ctx.rapport.noter('Couleurs remplacées par la catégorie la plus proche', nomPage);
      }
    }
    const liste = Array.isArray(b.actions) ? b.actions : typeof b.action === 'string' ? [b.action] : [];
    for (const a of liste) {
      const connue = Object.hasOwn(DEPUIS_OBF, a) ? DEPUIS_OBF[a] : null;
      if (connue && c.action === 'parler') c.action = connue;
      else if (typeof a === 'string' && (a.startsWith('+') || a === ':space'))
        ctx.rapport.noter('Actions d’épellation non reprises', `${nomPage} (${c.label || '?'})`);
      else if (!connue) ctx.rapport.noter('Actions inconnues non reprises', `${texteOBF(a)} (${nomPage})`);
    }
    if (b.load_board && typeof b.load_board === 'object') {
      const l = b.load_board;
      const cible = ctx.pagesParChemin.get(texteOBF(l.path)) || ctx.pagesParId.get(texteOBF(l.id));
      c.action = 'lien';
      c.lien = cible || null;
      if (!cible)
        ctx.rapport.noter(
          'Liens vers des planches absentes (case « ⚠ page à choisir »)',
          `${nomPage} (${c.label || '?'})`,
        );
    } else if (b.ext_zelvane_action === 'lien') c.action = 'lien';
    // A page named by a cell that is not a working link (its action changed, or the page is gone) is kept as it
    // was, under the new id of that page when it was imported under another one.
    if (c.lien === null && typeof b.ext_zelvane_lien === 'string')
      c.lien = ctx.pagesParId.get(b.ext_zelvane_lien) || b.ext_zelvane_lien;
    if (b.sound_id !== undefined && b.sound_id !== null) ctx.rapport.noter('Sons non importés', nomPage);
    if (b.image_id !== undefined && b.image_id !== null) {
      const id = texteOBF(b.image_id);
      const entree = imagesPage.get(id);
      if (entree) {
        c.image = await imageOBF(entree, ctx);
        const licence = licenceOBF(entree.license);
        if (c.image && licence) ctx.licences.set(c.image, licence);
      } else ctx.rapport.noter('Images introuvables', `${nomPage} (${id})`);
    }
    return c;
  }

  // One OBF board as one page: the grid cut to 12 × 12, buttons missing from the grid put in the
  // next free cells, hidden buttons left out; every loss goes to the report.
  /** @param {ContexteImport} ctx */
  async function pageOBF(obf, id, ctx) {
    const nom = texteOBF(obf.name) || 'Page';
    const boutons = new Map();
    for (const b of Array.isArray(obf.buttons) ? obf.buttons : []) {
      if (b && typeof b === 'object' && !boutons.has(texteOBF(b.id))) boutons.set(texteOBF(b.id), b);
    }
    const grille = obf.grid && typeof obf.grid === 'object' ? obf.grid : {};
    const ordre = Array.isArray(grille.order) ? grille.order : [];
    const lignes = entier(grille.rows) || ordre.length || Math.ceil(boutons.size / 5) || 1;
    // A loop rather than Math.max(...rows): a long order would overflow the call's argument list.
    const colonnes = entier(grille.columns) || ordre.reduce((m, r) => Math.max(m, Array.isArray(r) ? r.length : 0), 1);
    const L = Math.min(lignes, ctx.outils.maxCote);
    const C = Math.min(colonnes, ctx.outils.maxCote);
    const places = [];
    const vus = new Set();
    const reduite = `Page « ${nom} » : grille de ${lignes} × ${colonnes} réduite à ${L} × ${C}, boutons retirés`;
    let retires = 0;
    // Only the slots the order really holds: the declared size may be any number.
    for (let r = 0; r < Math.min(lignes, ordre.length); r++) {
      const rangee = Array.isArray(ordre[r]) ? ordre[r] : [];
      for (let k = 0; k < Math.min(colonnes, rangee.length); k++) {
        const x = rangee[k];
        if (x === null || x === undefined) continue;
        const b = boutons.get(texteOBF(x));
        if (!b) {
          ctx.rapport.noter('Cases de grille sans bouton ignorées', nom);
          continue;
        }
        vus.add(texteOBF(x));
        if (b.hidden === true) continue;
        if (r < L && k < C) places.push([r * C + k, b]);
        else {
          ctx.rapport.noter(reduite, texteOBF(b.label) || texteOBF(b.id));
          retires++;
        }
      }
    }
    if ((lignes > L || colonnes > C) && !retires) ctx.rapport.noter(reduite, '(aucun)');
    const cases = new Array(L * C).fill(null);
    const occupees = new Set(places.map(([i]) => i));
    let libre = 0;
    for (const [bid, b] of boutons) {
      if (vus.has(bid)) continue;
      if (b.hidden === true) continue;
      while (libre < cases.length && occupees.has(libre)) libre++;
      if (libre === cases.length) {
        ctx.rapport.noter(
          'Boutons hors de la grille sans case libre, non importés',
          `${nom} (${texteOBF(b.label) || bid})`,
        );
        continue;
      }
      occupees.add(libre);
      places.push([libre, b]);
      ctx.rapport.noter('Boutons hors de la grille placés dans une case libre', nom);
    }
    const caches = [...boutons.values()].filter((b) => b.hidden === true).length;
    if (caches) ctx.rapport.noter('Boutons masqués non importés', `${nom} (${caches})`);
    const imagesPage = new Map();
    for (const x of Array.isArray(obf.images) ? obf.images : [])
      if (x && !imagesPage.has(texteOBF(x.id))) imagesPage.set(texteOBF(x.id), x);
    for (const [i, b] of places) cases[i] = await caseOBF(b, imagesPage, ctx, nom);
    const p = { id, nom, lignes: L, colonnes: C };
    // An absent retourAuto (read as false) stays absent, as it was in the exported page.
    if (typeof obf.ext_zelvane_retour_auto === 'boolean') p.retourAuto = obf.ext_zelvane_retour_auto;
    p.cases = cases;
    return p;
  }

  const estPlancheOBF = (o) =>
    !!o
    && typeof o === 'object'
    && !Array.isArray(o)
    && (Array.isArray(o.buttons) || (!!o.grid && typeof o.grid === 'object'));

  function lireJSON(texte, nom) {
    try {
      return JSON.parse(texte);
    } catch (e) {
      throw new Error(`« ${nom} » n'est pas du JSON valable (${e.message}).`);
    }
  }

  // Board ids are kept as page ids (a round trip gives back the same board) when they are plain
  // names: a numeric one would reorder the pages, "__proto__" would not be a member at all.
  function idPage(idOBF, pris) {
    const id = /^[a-zA-Z][\w-]{0,63}$/.test(idOBF) && !pris.has(idOBF) ? idOBF : CAA.uid();
    pris.add(id);
    return id;
  }

  const sansExtension = (nom) => {
    const point = nom.lastIndexOf('.');
    return point >= 0 ? nom.slice(0, point) : nom;
  };

  /**
   * The board document built from an .obf or .obz file, its report and the licences of its pictures; throws a
   * French error for anything that is not a board or an archive that fails its checks.
   * @param {Fichier} f
   * @param {Outils} outils
   */
  async function tableauOBF(f, outils) {
    const rapport = nouveauRapport();
    /** @type {ContexteImport} */
    const ctx = {
      rapport,
      images: new Map(),
      licences: new Map(),
      pagesParChemin: new Map(),
      pagesParId: new Map(),
      cheminsImages: {},
      zip: null,
      outils,
    };
    const pris = new Set();
    if (!/\.obz$/i.test(f.nom)) {
      const obf = lireJSON(await f.texte(), f.nom);
      if (!estPlancheOBF(obf)) throw new Error("ce fichier n'est pas une planche Open Board Format.");
      const p = await pageOBF(obf, idPage(texteOBF(obf.id), pris), ctx);
      return {
        tableau: {
          nom: texteOBF(obf.name) || sansExtension(f.nom),
          accueil: p.id,
          pages: { [p.id]: p },
          reglages: {},
        },
        rapport,
        licences: ctx.licences,
      };
    }
    ctx.zip = Zip.lire(await f.octets(), ceder);
    const lireTexte = async (nom) => new TextDecoder().decode(await ctx.zip.get(nom)());
    if (!ctx.zip.has('manifest.json')) throw new Error('archive .obz sans manifest.json.');
    const manifeste = lireJSON(await lireTexte('manifest.json'), 'manifest.json');
    if (!manifeste || typeof manifeste !== 'object') throw new Error('manifest.json illisible.');
    const chemins = manifeste.paths && typeof manifeste.paths === 'object' ? manifeste.paths : {};
    if (chemins.images && typeof chemins.images === 'object') ctx.cheminsImages = chemins.images;
    // The manifest's order first (it is the page order of our exports), then any board it forgot.
    const listees = chemins.boards && typeof chemins.boards === 'object' ? Object.entries(chemins.boards) : [];
    const fichiers = [];
    const vus = new Set();
    for (const [bid, chemin] of listees) {
      if (ctx.zip.has(texteOBF(chemin))) fichiers.push({ bid: texteOBF(bid), chemin: texteOBF(chemin), listee: true });
      vus.add(texteOBF(chemin));
    }
    for (const nom of ctx.zip.keys())
      if (/\.obf$/i.test(nom) && !vus.has(nom)) fichiers.push({ bid: '', chemin: nom, listee: false });
    const planches = [];
    for (const x of fichiers) {
      const texte = await lireTexte(x.chemin);
      let obf;
      try {
        obf = lireJSON(texte, x.chemin);
        if (!estPlancheOBF(obf)) throw new Error(`« ${x.chemin} » n'est pas une planche Open Board Format.`);
      } catch (e) {
        // A board the manifest names is part of the package; a stray file beside them is not worth refusing it.
        if (x.listee) throw e;
        rapport.noter('Fichiers .obf hors du manifeste illisibles, ignorés', x.chemin);
        continue;
      }
      const id = idPage(texteOBF(obf.id) || x.bid, pris);
      ctx.pagesParChemin.set(x.chemin, id);
      for (const cle of [x.bid, texteOBF(obf.id)]) if (cle && !ctx.pagesParId.has(cle)) ctx.pagesParId.set(cle, id);
      planches.push({ obf, id });
    }
    if (!planches.length) throw new Error('aucune planche (.obf) dans cette archive .obz.');
    const pages = {};
    for (const [n, { obf, id }] of planches.entries()) {
      ctx.outils.progres(`Import OBF… page ${n + 1} / ${planches.length}`);
      await ceder();
      pages[id] = await pageOBF(obf, id, ctx);
    }
    let accueil = ctx.pagesParChemin.get(texteOBF(manifeste.root));
    if (!accueil) {
      accueil = planches[0].id;
      rapport.noter('Planche d’accueil non indiquée : la première planche devient l’accueil');
    }
    const reglages =
      manifeste.ext_zelvane_reglages && typeof manifeste.ext_zelvane_reglages === 'object'
        ? manifeste.ext_zelvane_reglages
        : {};
    const nom =
      texteOBF(manifeste.ext_zelvane_nom)
      || texteOBF(planches.find((x) => x.id === accueil).obf.name)
      || sansExtension(f.nom);
    return { tableau: { nom, accueil, pages, reglages }, rapport, licences: ctx.licences };
  }

  /**
   * @param {Fichier} fichier
   * @param {Outils} outils
   */
  async function importer(fichier, outils) {
    const { tableau, rapport, licences } = await tableauOBF(fichier, outils).catch((e) => {
      // The engine's own limits (call stack, length of a text or a list) would speak English: the file is too big.
      throw e instanceof RangeError ? new Error('planche trop grande ou trop imbriquée pour être importée.') : e;
    });
    return { tableau, lignes: rapport.lignes(), licences };
  }

  // --- Export: a board to an .obz package.

  // Bytes and size of a picture stored in a cell; null for anything that is not a decodable picture.
  /** @param {Outils} outils */
  async function imageExportee(dataURL, outils) {
    const m = /^data:(image\/[a-z0-9.+-]+)[;,]/i.exec(typeof dataURL === 'string' ? dataURL : '');
    if (!m) return null;
    try {
      const octets = octetsDataURL(dataURL);
      const { l, h } = enTeteImage(octets) || (await outils.dimensions(dataURL));
      return { type: m[1].toLowerCase(), l, h, octets };
    } catch {
      return null;
    }
  }

  /**
   * @param {Tableau} t
   * @param {Map<string, Record<string, string>>} licences
   * @param {Outils} outils
   */
  async function exporter(t, licences, outils) {
    const ids = Object.keys(t.pages);
    const chemin = new Map(ids.map((id, n) => [id, `boards/${n + 1}.obf`]));
    const fichiers = [];
    const images = new Map();
    const manifeste = {
      format: FORMAT_OBF,
      root: chemin.get(t.accueil),
      paths: { boards: {}, images: {} },
      ext_zelvane_nom: t.nom,
      ext_zelvane_reglages: t.reglages,
    };
    let nImages = 0;
    let perdues = 0;
    for (const [n, id] of ids.entries()) {
      outils.progres(`Export OBF… page ${n + 1} / ${ids.length}`);
      await ceder();
      const p = t.pages[id];
      const obf = {
        format: FORMAT_OBF,
        id,
        locale: 'fr',
        name: p.nom,
        buttons: [],
        grid: { rows: p.lignes, columns: p.colonnes, order: [] },
        images: [],
        sounds: [],
      };
      // An absent retourAuto stays absent: it reads as false, yet the board comes back as it was.
      if (Object.hasOwn(p, 'retourAuto')) obf.ext_zelvane_retour_auto = p.retourAuto === true;
      for (let i = 0; i < p.cases.length; i++) {
        if (i % p.colonnes === 0) obf.grid.order.push([]);
        const c = p.cases[i];
        obf.grid.order[obf.grid.order.length - 1].push(c ? String(i + 1) : null);
        if (!c) continue;
        const cat = Object.hasOwn(CAA.CATEGORIES, c.categorie) ? CAA.CATEGORIES[c.categorie] : CAA.CATEGORIES.aucune;
        const b = {
          id: String(i + 1),
          label: c.label,
          background_color: `rgb(${rgb(cat.fond).join(', ')})`,
          border_color: `rgb(${rgb(cat.bord).join(', ')})`,
          ext_zelvane_categorie: c.categorie,
        };
        if (c.texte && c.texte !== c.label) b.vocalization = c.texte;
        // A spoken text equal to the label has no OBF form, yet it is what the user typed.
        else if (c.texte) b.ext_zelvane_texte = c.texte;
        if (c.emoji) b.ext_zelvane_emoji = c.emoji;
        if (c.ajouterMessage === false) b.ext_zelvane_ajouter_message = false;
        if (Object.hasOwn(VERS_OBF, c.action)) b.action = VERS_OBF[c.action];
        if (c.action === 'lien' && chemin.has(c.lien))
          b.load_board = { id: c.lien, path: chemin.get(c.lien), name: t.pages[c.lien].nom };
        else {
          if (c.action === 'lien') b.ext_zelvane_action = 'lien';
          // A page named outside a working link (left by a change of action, or gone) goes back as it was.
          if (c.lien !== null) b.ext_zelvane_lien = c.lien;
        }
        if (c.image) {
          if (!images.has(c.image)) images.set(c.image, await imageExportee(c.image, outils));
          const img = images.get(c.image);
          if (img) {
            if (!img.chemin) {
              img.chemin = `images/${images.size}.${TYPES_IMAGE[img.type] || 'img'}`;
              fichiers.push({ nom: img.chemin, octets: img.octets, compresser: false });
            }
            // Picture ids are unique in the whole package; the same file may serve several of them.
            const iid = `i${++nImages}`;
            const entree = { id: iid, width: img.l, height: img.h, content_type: img.type, path: img.chemin };
            if (licences.has(c.image)) entree.license = licences.get(c.image);
            obf.images.push(entree);
            manifeste.paths.images[iid] = img.chemin;
            b.image_id = iid;
          } else perdues++;
        }
        obf.buttons.push(b);
      }
      manifeste.paths.boards[id] = chemin.get(id);
      fichiers.push({ nom: chemin.get(id), octets: new TextEncoder().encode(JSON.stringify(obf)), compresser: true });
    }
    fichiers.unshift({
      nom: 'manifest.json',
      octets: new TextEncoder().encode(JSON.stringify(manifeste)),
      compresser: true,
    });
    return { zip: await Zip.ecrire(fichiers), perdues };
  }

  global.OBF = { importer, exporter };
})(this);
