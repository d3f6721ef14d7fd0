// @ts-check
/* Zelvane CAA — éditeur de tableaux.

   Contents (each section ends with the function that wires its handlers; a section's own state sits at its start):
   1. Constants and shared state
   2. Guarded helpers: storage (local storage, and IndexedDB for a draft too big for it), element builder, pictures
      from files (read, decoded, reduced)
   3. Workspace: status line, draft, one window at a time, history (undo / redo; its states and bounds in
      historique.js), loading, pages list, page bar, editing grid (selection, keyboard, Delete, drag and drop),
      board and page names, resizing, home page, deleting and adding pages, heartbeat
   4. Cell panel: rendreProps, the selected cell, pictograms and photos, copy / paste / clear
   5. Files, shortcuts and test mode: new, demonstration, open, save, file name, keyboard, test layer
   6. Settings dialog: rendreReglages, lireReglages, trying the voice, key lists (clear, capture), late voices
   7. Tablet send and donation: the send dialog and the send itself (its answer read and its outcomes put in words
      by envoi.js), the donation link
   8. Board exchange (OBF): what the exchange asks of the page, open with its report, export (the mapping and its
      report in obf.js, zip archives in zip.js)
   9. Printing: one sheet per page, home page first
  10. Start-up */
/* global CAA, OBF, Envoi, Historique */
(function () {
  'use strict';

  /* ---------- 1. Constants and shared state ---------- */

  const CLE_BROUILLON = 'caa-editeur-brouillon';
  // When the draft was written to local storage: a draft kept in IndexedDB carries its own date, the newer wins.
  const CLE_DATE_BROUILLON = 'caa-editeur-brouillon-date';
  const BASE_BROUILLON = 'caa-editeur';
  const MAGASIN_BROUILLON = 'brouillon';
  const ENTREE_BROUILLON = 'brouillon';
  // A copy of the draft kept in local storage: that one reaches the disk only seconds after it is written.
  const ENTREE_TEXTE = 'texte';
  // What a closing window could not wait for IndexedDB to hold: the pages of a big board changed since its last write.
  const CLE_SUITE_BROUILLON = 'caa-editeur-brouillon-suite';
  // Held by the one window of the profile that writes the draft; the others ask it over the channel to let go.
  const VERROU_TABLEAU = 'caa-editeur-tableau';
  const CANAL_FENETRES = 'caa-editeur-fenetres';
  // How long a window given the board waits for what the holder posted as it let go, when that comes after the lock.
  const DELAI_PASSATION = 1000;
  const LIEN_DON = 'https://A-METTRE-ICI';
  const DELAI_BROUILLON = 600;
  const DELAI_ETAT = 3500;
  const PERIODE_PING = 20000;
  const DELAI_REVOCATION = 5000;
  // Longest stretch of a save's work between two pauses, in ms: under the 50 ms that users feel as lag.
  const TRANCHE_ENREGISTREMENT = 30;
  const TAILLE_PHOTO = 400;
  const TAILLE_PICTO = 300;
  const MAX_RESULTATS = 40;
  const TYPE_CASE = 'text/caa-case';
  const ESSAI_VOIX = "Bonjour, je m'appelle Zelvane.";
  const VERSION_RECENTE =
    'Ce tableau a été fait avec une version plus récente de Zelvane CAA : ce que cette version ne connaît pas '
    + "sera perdu à l'enregistrement. L'ouvrir quand même ?";
  // Without a French voice the browser says nothing at all: the user is told why, and what to do on Windows.
  const SANS_VOIX =
    'Aucune voix française sur cet ordinateur : sous Windows, ajoutez-en une dans Paramètres › Heure et langue › '
    + 'Voix (Ajouter des voix, Français), puis relancez Zelvane CAA.';
  const TEXTE_CAPTURE = '⌨ Ajouter';
  const TEXTE_ATTENTE = 'Appuyez sur la touche…';
  // Above this many characters the board's draft skips local storage: writing it as one text would block the page.
  const MAX_BROUILLON_LOCAL = 1024 * 1024;
  // The largest number of rows or columns of a page, as the board model caps them; imports are cut to it too.
  const MAX_COTE = 12;

  // Launcher mode: served by our own launcher on the loopback address, whatever the port.
  const LOCAL =
    location.protocol === 'http:' && (location.hostname === '127.0.0.1' || location.hostname === 'localhost');

  // The pictogram service's two origins; in launcher mode the launcher's relay routes stand in for them.
  const ORIGINE_ARASAAC_API = 'https://api.arasaac.org';
  const ORIGINE_ARASAAC_IMG = 'https://static.arasaac.org';
  const ARASAAC_API = `${LOCAL ? '/arasaac-api' : ORIGINE_ARASAAC_API}/v1/pictograms/fr/search/`;
  // An id from the service is encoded, so that it can only name a picture under /pictograms/.
  const CHEMIN_PICTO = (id) => {
    const e = encodeURIComponent(id);
    return `/pictograms/${e}/${e}_300.png`;
  };
  const ARASAAC_IMG = (id) => `${LOCAL ? '/arasaac-img' : ORIGINE_ARASAAC_IMG}${CHEMIN_PICTO(id)}`;
  // A board's picture at the pictogram service (the only address besides data URLs that a board keeps).
  const estPictogramme = (adresse) => adresse.startsWith(ORIGINE_ARASAAC_IMG + '/');
  const sourceImage = (adresse) =>
    LOCAL && estPictogramme(adresse) ? '/arasaac-img' + adresse.slice(ORIGINE_ARASAAC_IMG.length) : adresse;
  const IMAGES_AUTRE_SITE = 'Images venant d’un autre site qu’ARASAAC, retirées';
  // The credit that ARASAAC asks for its pictograms, in the form of an exported picture's licence.
  const LICENCE_ARASAAC = (id) => ({
    type: 'CC BY-NC-SA',
    copyright_notice_url: 'https://creativecommons.org/licenses/by-nc-sa/4.0/',
    source_url: ORIGINE_ARASAAC_IMG + CHEMIN_PICTO(id),
    author_name: 'Sergio Palao',
    author_url: 'https://arasaac.org',
  });

  // The board being edited, the id of its page shown, the selected cell (-1: none), and the player of the test layer
  // while a test runs.
  /** @type {Tableau} */
  let T = null;
  let pageId = null;
  let sel = -1;
  let lecteurTest = null;
  // Licences of pictures, by data URL, for this session only (neither the board nor its draft records where a
  // picture came from): pictograms chosen from ARASAAC, pictures imported with a licence. Keyed by the picture
  // itself, so that copies, undo and redo keep it. Read by the export.
  const licences = new Map();

  // An element of the page by id: inputs, buttons and dialogs alike, as the markup makes them.
  /** @type {(id: string) => any} */
  const $ = (id) => document.getElementById(id);

  /* ---------- 2. Guarded helpers ---------- */

  // Lets the page answer (a key, a paint) between two parts of a long job: the browser's own yield where it has one,
  // which a test's clock does not hold back.
  const laisserRespirer = () =>
    window.scheduler && window.scheduler.yield ? window.scheduler.yield() : new Promise((r) => setTimeout(r));

  // Storage may be missing (privacy settings) or full: null when nothing could be read.
  function lireStockage(cle) {
    try {
      return window.localStorage.getItem(cle);
    } catch {
      return null;
    }
  }

  function retirerStockage(cle) {
    try {
      window.localStorage.removeItem(cle);
    } catch {
      // Nothing stored there then.
    }
  }

  // True when the value was written; false when storage refused it (full or unavailable).
  function ecrireStockage(cle, valeur) {
    try {
      window.localStorage.setItem(cle, valeur);
      return true;
    } catch {
      return false;
    }
  }

  // IndexedDB holds the draft of a big board, and the one that local storage refuses, as structured data: one
  // record for the board without its pages, one per page, so that a write only sends the pages that changed.
  // `agir(magasin)` queues the requests and gives back what reads their answer. Every call settles once its
  // transaction has ended: null when nothing could be read, false when nothing could be written (the whole
  // transaction is then undone). The database stays open: once it is, a call sends its requests before it returns,
  // so that a window being closed still sends its last write (waiting there for the database to open is cut short).
  let connexionBase = null;
  let ouvertureBase = null;

  function ouvrirBase() {
    if (!ouvertureBase)
      ouvertureBase = new Promise((resolve) => {
        const echec = () => {
          ouvertureBase = null;
          resolve(null);
        };
        try {
          const ouverture = window.indexedDB.open(BASE_BROUILLON, 1);
          ouverture.onupgradeneeded = () => ouverture.result.createObjectStore(MAGASIN_BROUILLON);
          ouverture.onerror = echec;
          ouverture.onsuccess = () => {
            const b = ouverture.result;
            // Closed under this page (the database deleted elsewhere, the browser's own reasons): the next call
            // opens it again.
            const oublier = () => {
              b.close();
              if (connexionBase === b) {
                connexionBase = null;
                ouvertureBase = null;
              }
            };
            b.onversionchange = oublier;
            b.onclose = oublier;
            connexionBase = b;
            resolve(b);
          };
        } catch {
          echec();
        }
      });
    return ouvertureBase;
  }

  function transactionBase(b, mode, agir) {
    const rate = mode === 'readonly' ? null : false;
    return new Promise((resolve) => {
      let tx = null;
      try {
        tx = b.transaction(MAGASIN_BROUILLON, mode);
        const lire = agir(tx.objectStore(MAGASIN_BROUILLON));
        tx.oncomplete = () => resolve(mode === 'readonly' ? lire() : true);
        tx.onabort = () => resolve(rate);
        // Sent at once: a page being closed may not live until the transaction would end by itself.
        if (mode === 'readwrite') tx.commit();
      } catch {
        if (tx) tx.abort();
        resolve(rate);
      }
    });
  }

  function baseBrouillon(mode, agir) {
    if (connexionBase) return transactionBase(connexionBase, mode, agir);
    return ouvrirBase().then((b) => (b ? transactionBase(b, mode, agir) : mode === 'readonly' ? null : false));
  }

  const clePage = (id) => `page ${id}`;
  const PREFIXE_IMAGE = 'image ';

  // Every record of the draft, by key (null when nothing could be read).
  const lireBase = () =>
    baseBrouillon('readonly', (magasin) => {
      const cles = magasin.getAllKeys();
      const valeurs = magasin.getAll();
      return () => new Map(cles.result.map((k, i) => [k, valeurs.result[i]]));
    });

  // `entete` goes under the draft's key; `pages` are written, `retirees` (page ids) removed, `images` (key →
  // text) written and `imagesRetirees` (keys) removed; `toutes`: the records of an earlier draft are cleared first.
  const ecrireBase = ({ entete, pages, retirees, images, imagesRetirees, toutes }) =>
    baseBrouillon('readwrite', (magasin) => {
      if (toutes) magasin.clear();
      for (const id of retirees) magasin.delete(clePage(id));
      for (const cle of imagesRetirees) magasin.delete(cle);
      for (const [cle, texte] of images) magasin.put(texte, cle);
      for (const p of pages) magasin.put(p, clePage(p.id));
      magasin.put(entete, ENTREE_BROUILLON);
      return null;
    });
  // The draft's text under a record of its own, with its date; `toutes`: every other record goes first.
  const ecrireTexteBase = (texte, date, toutes) =>
    baseBrouillon('readwrite', (magasin) => {
      if (toutes) magasin.clear();
      magasin.put({ texte, date }, ENTREE_TEXTE);
      return null;
    });

  // An element with its class and its text; user text always goes in as text, never as markup.
  function el(tag, classe, texte) {
    const e = document.createElement(tag);
    if (classe) e.className = classe;
    if (texte !== undefined) e.textContent = texte;
    return e;
  }

  // A label that stands for a hidden file input is a button for the keyboard too: Tab reaches it, Enter and Space
  // open the file picker as a click does.
  function boutonFichier(etiquette) {
    etiquette.tabIndex = 0;
    etiquette.setAttribute('role', 'button');
    etiquette.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      etiquette.querySelector('input[type="file"]').click();
    });
    return etiquette;
  }

  // The board's own page of that id (never an inherited name such as "constructor").
  const pageDe = (id) => (typeof id === 'string' && Object.hasOwn(T.pages, id) ? T.pages[id] : null);

  // A cell's colours; a category the board model does not know shows as none.
  const categorieDe = (c) =>
    Object.hasOwn(CAA.CATEGORIES, c.categorie) ? CAA.CATEGORIES[c.categorie] : CAA.CATEGORIES.aucune;

  // --- Pictures from files: read, decoded, reduced to a data URL.

  function lireFichier(f, mode) {
    return new Promise((resolve, reject) => {
      const lecteur = new FileReader();
      lecteur.onload = () => resolve(lecteur.result);
      lecteur.onerror = () => reject(lecteur.error);
      if (mode === 'texte') lecteur.readAsText(f, 'utf-8');
      else lecteur.readAsDataURL(f);
    });
  }

  // The picture of a file, decoded: out of the page's thread when createImageBitmap can (a camera photo decoded while
  // drawn blocks the page for about 100 ms), else by an <img> (an SVG picture).
  async function decoderImage(fichier) {
    try {
      const b = await createImageBitmap(fichier, { imageOrientation: 'from-image' });
      return { source: b, l: b.width, h: b.height };
    } catch {
      const img = new Image();
      img.src = await lireFichier(fichier, 'dataurl');
      await img.decode().catch(() => {
        throw new Error('image illisible');
      });
      return { source: img, l: img.naturalWidth, h: img.naturalHeight };
    }
  }

  // Never enlarges; JPEG gets a white background since it has no transparency.
  async function reduireImage(fichier, max, format) {
    const { source, l, h } = await decoderImage(fichier);
    const k = Math.min(1, max / Math.max(l, h));
    const canevas = document.createElement('canvas');
    canevas.width = Math.max(1, Math.round(l * k));
    canevas.height = Math.max(1, Math.round(h * k));
    const g = canevas.getContext('2d');
    if (format === 'image/jpeg') {
      g.fillStyle = '#fff';
      g.fillRect(0, 0, canevas.width, canevas.height);
    }
    g.drawImage(source, 0, 0, canevas.width, canevas.height);
    return canevas.toDataURL(format, 0.85);
  }

  /* ---------- 3. Workspace ---------- */

  // --- Status line: a message that goes away by itself.

  let minuteurEtat = null;

  function etat(txt) {
    const zone = $('etat');
    zone.textContent = txt;
    clearTimeout(minuteurEtat);
    minuteurEtat = setTimeout(() => {
      zone.textContent = '';
    }, DELAI_ETAT);
  }

  // --- The draft: the board written after each edit, to local storage or, when big, to IndexedDB page by page.

  let minuteurBrouillon = null;
  // Where the last draft went: 'local', 'base' (IndexedDB) or null when it could not be written.
  let lieuBrouillon = null;
  // The pages as last written to IndexedDB (by id, frozen), or null when its records may not match them.
  let pagesEcrites = null;
  // The photos that IndexedDB holds, each once under a record of its own: text → record key. A page record names
  // them, so that writing a page again (a key typed in a label) never copies its photos. `imagesOrphelines`: keys
  // of records that no page may name, removed by the next write.
  let imagesEcrites = new Map();
  let imagesOrphelines = [];
  // The history state that IndexedDB holds in full, and the date of the suite left in local storage (null: none).
  let etapeEcrite = null;
  let dateSuite = null;
  // What a frozen page weighs in the draft, in characters (pictures above all); frozen pages never change.
  const poidsPages = new WeakMap();

  function poidsPage(p) {
    if (!poidsPages.has(p)) {
      let n = p.nom.length + Historique.OCTETS_CASE * p.cases.length;
      for (const c of p.cases)
        if (c) n += (c.image ? c.image.length : 0) + c.label.length + c.texte.length + c.emoji.length;
      poidsPages.set(p, n);
    }
    return poidsPages.get(p);
  }

  const estPhoto = (image) => typeof image === 'string' && image.startsWith('data:');

  // A page as its record holds it: each photo replaced by the key of its own record, given a new one (added to
  // `nouvelles`) when `images` has none for it yet.
  function pageEnregistree(p, images, nouvelles) {
    const cases = p.cases.map((c) => {
      if (!c || !estPhoto(c.image)) return c;
      if (!images.has(c.image)) {
        const cle = PREFIXE_IMAGE + crypto.randomUUID();
        images.set(c.image, cle);
        nouvelles.set(cle, c.image);
      }
      return { ...c, image: null, imageEnregistree: images.get(c.image) };
    });
    return { ...p, cases };
  }

  // Only the pages that changed since the last write travel, as structured data: no JSON text of the board; and
  // of their photos only those that IndexedDB does not hold yet. Photos that no page shows any more are removed.
  async function ecrireDansBase(etape, date) {
    const avant = pagesEcrites;
    const ids = new Set(etape.pages.map((p) => p.id));
    const images = new Map(avant ? imagesEcrites : []);
    const nouvelles = new Map();
    const pages = etape.pages
      .filter((p) => !avant || avant.get(p.id) !== p)
      .map((p) => pageEnregistree(p, images, nouvelles));
    const montrees = new Set();
    for (const p of etape.pages) for (const c of p.cases) if (c && images.has(c.image)) montrees.add(c.image);
    const inutiles = [...images].filter(([texte]) => !montrees.has(texte));
    for (const [texte] of inutiles) images.delete(texte);
    const ecrit = await ecrireBase({
      entete: { tete: etape.tete, ordre: [...ids], date },
      pages,
      retirees: avant ? [...avant.keys()].filter((id) => !ids.has(id)) : [],
      images: nouvelles,
      imagesRetirees: avant ? [...inutiles.map(([, cle]) => cle), ...imagesOrphelines] : [],
      toutes: !avant,
    });
    // Writes end in the order they started: the last one to succeed leaves its pages as the reference.
    pagesEcrites = ecrit === true ? new Map(etape.pages.map((p) => [p.id, p])) : null;
    imagesEcrites = ecrit === true ? images : new Map();
    if (ecrit === true) imagesOrphelines = [];
    etapeEcrite = ecrit === true ? etape : null;
    if (ecrit === true && dateSuite !== null && date > dateSuite) {
      retirerStockage(CLE_SUITE_BROUILLON);
      dateSuite = null;
    }
    return ecrit === true;
  }

  // A small board goes to local storage, as one JSON text; a big one straight to IndexedDB, since writing it as
  // text would block the page, and so does a draft that local storage refuses (full, as photos fill it). Only when
  // both refuse is the user warned. Each place is dated so that the newer draft is the one restored.
  async function ecrireBrouillon() {
    clearTimeout(minuteurBrouillon);
    minuteurBrouillon = null;
    if (!proprietaire) return false;
    const etape = present;
    const date = Date.now();
    const petit = etape.pages.reduce((n, p) => n + poidsPage(p), etape.tete.length) <= MAX_BROUILLON_LOCAL;
    const texte = petit ? JSON.stringify(T) : null;
    if (petit && ecrireStockage(CLE_BROUILLON, texte)) {
      ecrireStockage(CLE_DATE_BROUILLON, String(date));
      // Local storage reaches the disk seconds later, and a browser killed meanwhile loses what it holds: IndexedDB
      // keeps a copy once its transaction ends. A big board's records go with the first one.
      ecrireTexteBase(texte, date, lieuBrouillon !== 'local');
      if (lieuBrouillon !== 'local') pagesEcrites = null;
      lieuBrouillon = 'local';
      return true;
    }
    if (await ecrireDansBase(etape, date)) {
      if (lieuBrouillon !== 'base')
        etat('Brouillon trop gros pour le stockage local : gardé dans la base du navigateur');
      lieuBrouillon = 'base';
      return true;
    }
    lieuBrouillon = null;
    etat('⚠ Brouillon trop gros pour la sauvegarde auto : pensez à enregistrer (.caa)');
    return false;
  }

  function programmerBrouillon() {
    clearTimeout(minuteurBrouillon);
    minuteurBrouillon = setTimeout(ecrireBrouillon, DELAI_BROUILLON);
  }

  // The pages that IndexedDB does not hold yet (changed since its last completed write) with the board without its
  // pages: laid over its records, they give the board as it is. Null when no records of this board are there.
  function suiteBrouillon() {
    if (lieuBrouillon !== 'base' || !pagesEcrites) return null;
    const etape = present;
    return {
      tete: etape.tete,
      ordre: etape.pages.map((p) => p.id),
      pages: etape.pages.filter((p) => pagesEcrites.get(p.id) !== p),
      date: Date.now(),
    };
  }

  // A browser that closes may cut an IndexedDB write short, not a local storage one as long as it shuts down
  // cleanly: the suite goes there too, and the next start lays it over the draft.
  function ecrireSuite(suite) {
    if (!suite || etapeEcrite === present) return;
    if (ecrireStockage(CLE_SUITE_BROUILLON, JSON.stringify(suite))) dateSuite = suite.date;
  }

  // A window closed or hidden right after an edit would lose it with the timer: the pending draft goes at once, its
  // requests sent before anything slower (the suite's text) is done.
  function ecrirePendant() {
    if (!proprietaire) return;
    if (minuteurBrouillon !== null) ecrireBrouillon();
    ecrireSuite(suiteBrouillon());
  }

  // --- One window at a time. Two windows of one profile share one draft: only the window holding the lock writes
  // it. Another one shows why it waits and offers to work here: the holder then writes its draft at once and lets
  // go; the window that takes over loads that draft, so nothing done in either is lost.

  // False while another window of the profile holds the board: this one then writes no draft.
  let proprietaire = true;
  // Lets go of the lock that this window holds, or null.
  let liberer = null;
  // What the holder posted as it let go ({ tableau } or { suite }): it may reach this window after the lock does.
  let passation = null;
  // Ends the wait for that board once it has come (null when no window waits).
  let finAttenteTableau = null;
  const canalFenetres = 'BroadcastChannel' in window ? new BroadcastChannel(CANAL_FENETRES) : null;

  // Resolves with true once the lock is held (kept until `liberer()`), false when `ifAvailable` finds it taken.
  function tenirVerrou(options) {
    return new Promise((resolve) => {
      navigator.locks.request(VERROU_TABLEAU, options, (verrou) => {
        resolve(!!verrou);
        return verrou
          ? new Promise((r) => {
              liberer = r;
            })
          : undefined;
      });
    });
  }

  function montrerAutreFenetre(texte) {
    $('autreFenetreTexte').textContent = texte;
    $('btnTravaillerIci').disabled = false;
    const dlg = $('dlgAutreFenetre');
    if (!dlg.open) dlg.showModal();
  }

  // Queued behind the holder: granted when it lets go, or when its window closes. The draft it left is loaded here.
  async function attendreTableau() {
    await tenirVerrou({});
    // The holder posts its board before letting go, but the message may come after the lock: it is waited for
    // (a holder that died posts nothing, and the draft is read instead).
    if (!passation)
      await new Promise((r) => {
        finAttenteTableau = r;
        setTimeout(r, DELAI_PASSATION);
      });
    finAttenteTableau = null;
    const recue = passation;
    passation = null;
    // A whole board when the holder's draft was not in IndexedDB; else what it did not hold yet, laid over its
    // records, which are read after the holder's last write (IndexedDB runs them in the order they were made).
    const brouillon = recue && recue.tableau ? { tableau: recue.tableau } : await lireBrouillon(recue && recue.suite);
    proprietaire = true;
    // What this window knew of the records is stale: the other one wrote since. They are taken as read with the
    // draft (its photo records kept, those no page names removed by the next write), else all written again.
    lieuBrouillon = null;
    pagesEcrites = null;
    etapeEcrite = null;
    imagesEcrites = new Map();
    imagesOrphelines = [];
    $('dlgAutreFenetre').close();
    try {
      charger(brouillon ? brouillon.tableau : T, 'Le tableau est repris dans cette fenêtre');
      if (brouillon && brouillon.enregistrees) reprendreEnregistrees(brouillon.enregistrees);
    } catch {
      charger(T, 'Le tableau est repris dans cette fenêtre');
    }
  }

  // At start-up: true when this window holds the board.
  async function prendreTableau() {
    if (!navigator.locks || !canalFenetres) return true;
    proprietaire = await tenirVerrou({ ifAvailable: true });
    return proprietaire;
  }

  function travaillerIci() {
    $('btnTravaillerIci').disabled = true;
    $('autreFenetreTexte').textContent = "En attente de l'autre fenêtre…";
    canalFenetres.postMessage('laisser');
  }

  // Asked by another window: the draft is written first, then the lock goes; this window stops writing and says why.
  async function laisserTableau() {
    if (!proprietaire || !liberer) return;
    fermerTest();
    montrerAutreFenetre('Le tableau est maintenant ouvert dans une autre fenêtre…');
    $('btnTravaillerIci').disabled = true;
    const ecrit = await ecrireBrouillon();
    proprietaire = false;
    canalFenetres.postMessage(passationDe(suiteBrouillon()));
    liberer();
    liberer = null;
    montrerAutreFenetre(
      ecrit
        ? "Le tableau est maintenant ouvert dans une autre fenêtre : vos modifications y sont reprises, cette fenêtre n'écrit plus le brouillon."
        : "⚠ Le tableau est maintenant ouvert dans une autre fenêtre, mais le brouillon n'a pas pu être écrit : enregistrez ce tableau (.caa) pour garder vos modifications.",
    );
    attendreTableau();
  }

  // What the window taking over needs besides the draft: the suite of IndexedDB's records, or the whole board when
  // its draft is not there.
  const passationDe = (suite) => (suite ? { suite } : { tableau: T });

  // Leaving the page, in the order that a closing window may cut short: the pending draft's requests to IndexedDB,
  // then what the database does not hold yet posted to a waiting window before the lock goes (its read of the
  // draft comes after that write), the suite in local storage last.
  function quitterPage() {
    if (!liberer) {
      ecrirePendant();
      return;
    }
    if (minuteurBrouillon !== null) ecrireBrouillon();
    const suite = suiteBrouillon();
    canalFenetres.postMessage(passationDe(suite));
    liberer();
    liberer = null;
    ecrireSuite(suite);
  }

  function brancherFenetres() {
    if (!canalFenetres) return;
    canalFenetres.addEventListener('message', (e) => {
      if (e.data === 'laisser') laisserTableau();
      else if (e.data && (e.data.tableau || e.data.suite) && !proprietaire) {
        passation = e.data;
        if (finAttenteTableau) finAttenteTableau();
      }
    });
    $('btnTravaillerIci').addEventListener('click', travaillerIci);
    $('btnEnregistrerAutre').addEventListener('click', enregistrer);
    // The message stays up as long as this window does not hold the board.
    $('dlgAutreFenetre').addEventListener('cancel', (e) => e.preventDefault());
    $('dlgAutreFenetre').addEventListener('close', () => {
      if (!proprietaire) $('dlgAutreFenetre').showModal();
    });
  }

  // --- History (undo / redo).

  // `present` is the board as of the last edit, frozen; `passe` the states before each step (oldest
  // first), `futur` the states undone (next to redo last); `rafale` the field being typed in: { champ, quand }.
  /** @type {Etape | null} */
  let present = null;
  /** @type {Etape[]} */
  let passe = [];
  /** @type {Etape[]} */
  let futur = [];
  /** @type {{ champ: string, quand: number } | null} */
  let rafale = null;
  // Edits of one field less than this many ms apart make one step: a burst of typing.
  const DELAI_RAFALE = 600;

  // Every edit ends here. `champ` names the field being typed in: edits of one field less than 600 ms apart
  // make one history step, as they make one draft write.
  function modifie(champ) {
    noterEtape(champ);
    programmerBrouillon();
  }

  function noterEtape(champ) {
    const maintenant = Date.now();
    const suite =
      champ !== undefined && rafale !== null && rafale.champ === champ && maintenant - rafale.quand < DELAI_RAFALE;
    rafale = champ === undefined ? null : { champ, quand: maintenant };
    const etape = Historique.figer(T, present);
    // The first board of the page starts the history; an edit that changed nothing makes no step.
    if (present && Historique.memeEtat(etape, present)) return;
    if (present && !suite) passe.push(present);
    present = etape;
    futur = [];
    Historique.borner(passe, futur, T);
    rendreHistorique();
  }

  // The page shown afterwards: the shown one while it exists and changed (or nothing else did), else the
  // first page that changed, else the home page. The selection stays only on a page that stays shown.
  function revenirA(etape) {
    const avant = new Map(present.pages.map((p) => [p.id, p]));
    const changees = etape.pages.filter((p) => avant.get(p.id) !== p).map((p) => p.id);
    T = Historique.degeler(etape);
    present = etape;
    rafale = null;
    const garder = pageDe(pageId) && (changees.includes(pageId) || changees.length === 0);
    if (!garder) {
      pageId = changees.length ? changees[0] : T.accueil;
      sel = -1;
    } else if (sel >= page().cases.length) {
      sel = -1;
    }
    rendreTout();
    rendreHistorique();
    programmerBrouillon();
  }

  function annuler() {
    if (!passe.length) return;
    futur.push(present);
    revenirA(passe.pop());
  }

  function retablir() {
    if (!futur.length) return;
    passe.push(present);
    revenirA(futur.pop());
  }

  function rendreHistorique() {
    $('btnAnnuler').disabled = passe.length === 0;
    $('btnRetablir').disabled = futur.length === 0;
  }

  // The normaliser throws for a value that is not a board: nothing is changed then. The status line tells
  // how many pictures it dropped for their address.
  function charger(t, msg) {
    const bilan = {};
    T = CAA.normaliser(t, bilan);
    pageId = T.accueil;
    sel = -1;
    rendreTout();
    modifie();
    const retirees = bilan.imagesRetirees ? `${IMAGES_AUTRE_SITE} : ${bilan.imagesRetirees}` : '';
    if (msg || retirees) etat([msg, retirees].filter(Boolean).join(' – '));
  }

  function page() {
    return pageDe(pageId);
  }

  function rendreTout() {
    $('nomTableau').value = T.nom;
    rendrePages();
    rendreBarrePage();
    rendreGrille();
    rendreProps();
  }

  function afficherPage(id) {
    pageId = id;
    sel = -1;
    rendreTout();
  }

  const rangeesPages = () => [...$('listePages').children];

  // Roving tab stop: one element of a group is reached by Tab, the arrow keys move within it.
  function placerArret(elements, i) {
    elements.forEach((e, k) => {
      e.tabIndex = k === i ? 0 : -1;
    });
  }

  // After a group is rebuilt, the element at the index that had focus gets it back; otherwise `defaut` is the stop.
  function retablirArret(elements, focus, defaut) {
    const garder = focus >= 0 && focus < elements.length;
    placerArret(elements, garder ? focus : defaut);
    if (garder) elements[focus].focus();
  }

  // Focus that comes to an element of the group by other means (a click, Tab back) makes it the group's stop.
  function suivreArret(conteneur, elements) {
    conteneur.addEventListener('focusin', (e) => {
      const liste = elements();
      if (liste.includes(e.target)) placerArret(liste, liste.indexOf(e.target));
    });
  }

  // The list is one tab stop (a list box): the arrows move among its rows, Enter or Space shows the page.
  function rendrePages() {
    const liste = $('listePages');
    const focus = rangeesPages().indexOf(document.activeElement);
    liste.replaceChildren();
    for (const p of Object.values(T.pages)) {
      const rangee = el('li', p.id === pageId ? 'actif' : '');
      const remplies = p.cases.filter((c) => c).length;
      // The row's name is what it shows, so that a voice command naming what is seen reaches it.
      rangee.append(
        el('span', 'nom', (p.id === T.accueil ? '⭐ ' : '') + p.nom),
        el('span', 'nb', `${remplies}/${p.cases.length}`),
      );
      rangee.setAttribute('role', 'option');
      rangee.setAttribute('aria-selected', String(p.id === pageId));
      rangee.dataset.page = p.id;
      rangee.addEventListener('click', () => afficherPage(p.id));
      liste.append(rangee);
    }
    const rangees = rangeesPages();
    retablirArret(
      rangees,
      focus,
      rangees.findIndex((e) => e.dataset.page === pageId),
    );
  }

  function touchePages(ev) {
    if (lecteurTest || ev.altKey || ev.ctrlKey || ev.metaKey || ev.shiftKey) return;
    const rangees = rangeesPages();
    const i = rangees.indexOf(ev.target);
    if (i < 0) return;
    const cibles = {
      ArrowUp: Math.max(i - 1, 0),
      ArrowDown: Math.min(i + 1, rangees.length - 1),
      Home: 0,
      End: rangees.length - 1,
    };
    if (Object.hasOwn(cibles, ev.key)) {
      ev.preventDefault();
      rangees[cibles[ev.key]].focus();
    } else if (ev.key === 'Enter' || ev.key === ' ') {
      ev.preventDefault();
      afficherPage(ev.target.dataset.page);
    }
  }

  function rendreBarrePage() {
    const p = page();
    $('nomPage').value = p.nom;
    $('lignes').value = String(p.lignes);
    $('colonnes').value = String(p.colonnes);
    $('retourAuto').checked = p.retourAuto === true;
    $('btnAccueil').disabled = p.id === T.accueil;
    $('btnSupprPage').disabled = Object.keys(T.pages).length < 2;
  }

  // The grid's cells in reading order; each row of the page is an element of its own (role "row"), which the
  // layout ignores (display: contents), so that a screen reader finds a grid of rows of cells.
  const casesGrille = () => [...$('grilleEdition').querySelectorAll('.caa-case')];

  function rendreGrille() {
    const grille = $('grilleEdition');
    const p = page();
    // Keyboard users keep their place: the cell that had focus gets it back once the grid is rebuilt.
    const focus = casesGrille().indexOf(document.activeElement);
    grille.replaceChildren();
    grille.style.gridTemplateColumns = `repeat(${p.colonnes}, minmax(0, 1fr))`;
    grille.style.gridTemplateRows = `repeat(${p.lignes}, minmax(70px, 1fr))`;
    for (let r = 0; r < p.lignes; r += 1) {
      const ligne = el('div', 'ligne-grille');
      ligne.setAttribute('role', 'row');
      for (let k = 0; k < p.colonnes; k += 1) {
        const i = r * p.colonnes + k;
        ligne.append(caseDeGrille(p.cases[i], i));
      }
      grille.append(ligne);
    }
    retablirArret(casesGrille(), focus, Math.max(sel, 0));
  }

  // What a screen reader says of a cell: its text (or what stands for it), its action, its place.
  function nomCase(c, i) {
    const p = page();
    const place = `ligne ${Math.floor(i / p.colonnes) + 1}, colonne ${(i % p.colonnes) + 1}`;
    if (!c) return `case vide, ${place}`;
    const nom = c.label || c.emoji || (c.image ? 'image sans texte' : 'sans texte');
    return [nom, c.action === 'parler' ? '' : badge(c), place].filter(Boolean).join(', ');
  }

  function caseDeGrille(c, i) {
    const e = construireCase(c, i);
    e.setAttribute('role', 'gridcell');
    e.setAttribute('aria-label', nomCase(c, i));
    e.setAttribute('aria-selected', String(i === sel));
    e.tabIndex = -1;
    brancherCase(e, c, i);
    return e;
  }

  // One cell built again in place: typing in a cell's field must not rebuild the grid and its pictures.
  function rendreCase(i) {
    const ancienne = casesGrille()[i];
    const e = caseDeGrille(page().cases[i], i);
    e.tabIndex = ancienne.tabIndex;
    const focus = ancienne === document.activeElement;
    ancienne.replaceWith(e);
    if (focus) e.focus();
  }

  function badge(c) {
    if (c.action === 'lien') {
      const cible = pageDe(c.lien);
      return cible ? `➜ ${cible.nom}` : '⚠ page à choisir';
    }
    return `⚙ ${Object.hasOwn(CAA.ACTIONS, c.action) ? CAA.ACTIONS[c.action] : c.action}`;
  }

  function construireCase(c, i) {
    const e = el('div', 'caa-case');
    if (!c) {
      e.classList.add('caa-vide');
      e.textContent = '+';
    } else {
      const cat = categorieDe(c);
      e.style.background = cat.fond;
      e.style.borderColor = cat.bord;
      if (c.action === 'lien') e.classList.add('caa-dossier');
      let visuel = null;
      if (c.image) {
        visuel = el('img', 'caa-case-img');
        visuel.src = sourceImage(c.image);
        visuel.alt = '';
        visuel.draggable = false;
      } else if (c.emoji) {
        visuel = el('span', 'caa-case-img caa-emoji', c.emoji);
      }
      if (visuel) e.append(visuel);
      e.append(el('span', 'caa-case-txt', c.label || (visuel ? '' : '(sans texte)')));
      if (c.action !== 'parler') e.append(el('span', 'lien-vers', badge(c)));
    }
    if (i === sel) e.classList.add('selection');
    return e;
  }

  // Only the mark moves: the grid, shown from the same page, stays as it is.
  function selectionner(i) {
    const cellules = casesGrille();
    if (sel >= 0 && sel < cellules.length) {
      cellules[sel].classList.remove('selection');
      cellules[sel].setAttribute('aria-selected', 'false');
    }
    sel = i;
    cellules[i].classList.add('selection');
    cellules[i].setAttribute('aria-selected', 'true');
    rendreProps();
  }

  // After an edit of the cells: the grid, the panel and the pages list's counts follow, then the draft.
  function apresEditionCases() {
    rendreGrille();
    rendreProps();
    rendrePages();
    modifie();
  }

  function viderCase(i) {
    page().cases[i] = null;
    apresEditionCases();
  }

  // A "text/caa-case" index from another window may name no cell of this page: it is ignored.
  function indexGlisse(texte, p) {
    if (!/^\d+$/.test(texte)) return -1;
    const j = Number(texte);
    return j < p.cases.length ? j : -1;
  }

  function nomSansExtension(nom) {
    const point = nom.lastIndexOf('.');
    return point >= 0 ? nom.slice(0, point) : nom;
  }

  // The target cell is taken before the file is read, so the picture lands in it whatever the user does meanwhile.
  async function deposerImage(fichier, i) {
    sel = i;
    const c = caseCourante(true);
    rendreGrille();
    rendreProps();
    try {
      c.image = await reduireImage(fichier, TAILLE_PHOTO, 'image/jpeg');
    } catch {
      etat('⚠ Image illisible');
      return;
    }
    if (!c.label) c.label = nomSansExtension(fichier.name);
    apresEditionCases();
  }

  // A cell moved onto another, by drag and drop or by Alt + arrow: the two swap (into an empty cell, a move) and
  // the selection follows the moved cell. Only these two cells are drawn again; one history step.
  function echangerCases(j, i) {
    const p = page();
    [p.cases[i], p.cases[j]] = [p.cases[j], p.cases[i]];
    rendreCase(j);
    rendreCase(i);
    selectionner(i);
    modifie();
  }

  function deposer(e, i) {
    const p = page();
    const donnees = e.dataTransfer;
    if (donnees.types.includes(TYPE_CASE)) {
      const j = indexGlisse(donnees.getData(TYPE_CASE), p);
      if (j >= 0 && j !== i) echangerCases(j, i);
      return;
    }
    const fichier = donnees.files[0];
    if (fichier && fichier.type.startsWith('image/')) deposerImage(fichier, i);
  }

  function brancherCase(e, c, i) {
    e.addEventListener('click', () => selectionner(i));
    if (c) {
      e.draggable = true;
      e.addEventListener('dragstart', (ev) => {
        ev.dataTransfer.setData(TYPE_CASE, String(i));
        ev.dataTransfer.effectAllowed = 'move';
      });
    }
    e.addEventListener('dragover', (ev) => {
      ev.preventDefault();
      e.classList.add('survol');
    });
    e.addEventListener('dragleave', () => e.classList.remove('survol'));
    e.addEventListener('drop', (ev) => {
      ev.preventDefault();
      e.classList.remove('survol');
      deposer(ev, i);
    });
  }

  // Arrow keys: the neighbour in that direction, as [rows, columns].
  const DIRECTIONS = {
    ArrowLeft: [0, -1],
    ArrowRight: [0, 1],
    ArrowUp: [-1, 0],
    ArrowDown: [1, 0],
  };

  // The keyboard's click: the cell is selected as a click selects it, and gets focus.
  function allerA(i) {
    if (i !== sel) selectionner(i);
    casesGrille()[i].focus();
  }

  // Keys on the focused cell (the grid is one tab stop): arrows select the neighbour, Home / End the ends of the
  // row (with Ctrl, of the page), Alt + arrow moves the cell as a drag and drop does, Space selects, Enter goes to
  // the cell's text; no wrapping at the edges. A test running over the editor owns the keyboard.
  function toucheGrille(ev) {
    if (lecteurTest) return;
    const cellules = casesGrille();
    const i = cellules.indexOf(ev.target);
    if (i < 0) return;
    if (ev.key === 'Delete') {
      // One press of Delete empties one cell: the focused one here, so the page-wide shortcut
      // (which empties the selected cell) must not see this press too.
      ev.stopPropagation();
      viderCase(i);
      return;
    }
    if (ev.metaKey || ev.shiftKey) return;
    const p = page();
    const r = Math.floor(i / p.colonnes);
    const k = i % p.colonnes;
    let cible = -1;
    if (Object.hasOwn(DIRECTIONS, ev.key) && !ev.ctrlKey) {
      const [dr, dk] = DIRECTIONS[ev.key];
      const dedans = r + dr >= 0 && r + dr < p.lignes && k + dk >= 0 && k + dk < p.colonnes;
      // Alt + arrow is also the browser's back and forward: it must not leave the page.
      ev.preventDefault();
      cible = dedans ? i + dr * p.colonnes + dk : i;
      if (ev.altKey) {
        // As with the mouse, only a filled cell moves.
        if (cible === i || !p.cases[i]) return;
        echangerCases(i, cible);
      }
    } else if ((ev.key === 'Home' || ev.key === 'End') && !ev.altKey) {
      const fin = ev.key === 'End';
      if (ev.ctrlKey) cible = fin ? cellules.length - 1 : 0;
      else cible = r * p.colonnes + (fin ? p.colonnes - 1 : 0);
      ev.preventDefault();
    } else if ((ev.key === ' ' || ev.key === 'Enter') && !ev.ctrlKey && !ev.altKey) {
      ev.preventDefault();
      allerA(i);
      if (ev.key === 'Enter') $('pLabel').focus();
      return;
    }
    if (cible >= 0) allerA(cible);
  }

  // Escape in the panel gives focus back to the selected cell (or to the grid's tab stop).
  function toucheProprietes(ev) {
    if (ev.key !== 'Escape' || lecteurTest) return;
    const cellules = casesGrille();
    const cellule = sel >= 0 ? cellules[sel] : cellules.find((e) => e.tabIndex === 0);
    if (!cellule) return;
    ev.preventDefault();
    cellule.focus();
  }

  // Counts are whole numbers from 1 to 12; a fraction is dropped, 0 or a blank keeps the current count.
  function compte(champ, actuel) {
    const n = Math.trunc(Number($(champ).value));
    return Math.min(MAX_COTE, Math.max(1, Number.isNaN(n) || n === 0 ? actuel : n));
  }

  function redimensionner() {
    const p = page();
    const L = compte('lignes', p.lignes);
    const C = compte('colonnes', p.colonnes);
    if (L === p.lignes && C === p.colonnes) {
      rendreBarrePage();
      return;
    }
    const c0 = p.colonnes;
    const perdues = p.cases.filter((c, i) => c && (Math.floor(i / c0) >= L || i % c0 >= C)).length;
    if (perdues > 0 && !confirm(`${perdues} case(s) remplie(s) vont disparaître. Continuer ?`)) {
      rendreBarrePage();
      return;
    }
    const cases = new Array(L * C).fill(null);
    p.cases.forEach((c, i) => {
      const r = Math.floor(i / c0);
      const k = i % c0;
      if (r < L && k < C) cases[r * C + k] = c;
    });
    p.lignes = L;
    p.colonnes = C;
    p.cases = cases;
    sel = -1;
    rendreBarrePage();
    apresEditionCases();
  }

  function definirAccueil() {
    T.accueil = pageId;
    rendrePages();
    rendreBarrePage();
    modifie();
  }

  function supprimerPage() {
    const p = page();
    if (Object.keys(T.pages).length < 2) return;
    if (!confirm(`Supprimer la page « ${p.nom} » ?`)) return;
    delete T.pages[p.id];
    for (const autre of Object.values(T.pages)) {
      for (const c of autre.cases) if (c && c.lien === p.id) c.lien = null;
    }
    if (T.accueil === p.id) T.accueil = Object.keys(T.pages)[0];
    afficherPage(T.accueil);
    modifie();
  }

  function ajouterPage() {
    const nom = prompt('Nom de la nouvelle page :', 'Nouvelle page');
    if (nom === null) return;
    const actuelle = page();
    const p = CAA.nouvellePage(nom || 'Nouvelle page', actuelle.lignes, actuelle.colonnes);
    T.pages[p.id] = p;
    afficherPage(p.id);
    modifie();
  }

  // The launcher ends itself when the heartbeats stop; its answer and any failure are of no interest.
  function battreCoeur() {
    fetch('/ping', { cache: 'no-store' }).catch(() => {});
  }

  function brancherEspace() {
    $('nomTableau').addEventListener('input', (e) => {
      T.nom = e.target.value;
      modifie('nomTableau');
    });
    $('nomPage').addEventListener('input', (e) => {
      page().nom = e.target.value || 'Page';
      rendrePages();
      modifie(`nomPage ${pageId}`);
    });
    $('grilleEdition').addEventListener('keydown', toucheGrille);
    suivreArret($('grilleEdition'), casesGrille);
    $('proprietes').addEventListener('keydown', toucheProprietes);
    $('listePages').addEventListener('keydown', touchePages);
    suivreArret($('listePages'), rangeesPages);
    $('lignes').addEventListener('change', redimensionner);
    $('colonnes').addEventListener('change', redimensionner);
    $('retourAuto').addEventListener('change', (e) => {
      page().retourAuto = e.target.checked;
      modifie();
    });
    $('btnAccueil').addEventListener('click', definirAccueil);
    $('btnSupprPage').addEventListener('click', supprimerPage);
    $('btnAjouterPage').addEventListener('click', ajouterPage);
    $('btnAnnuler').addEventListener('click', annuler);
    $('btnRetablir').addEventListener('click', retablir);
    window.addEventListener('pagehide', quitterPage);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') ecrirePendant();
    });
    if (LOCAL) setInterval(battreCoeur, PERIODE_PING);
  }

  /* ---------- 4. Cell panel ---------- */

  const RACCOURCIS = [
    'Ctrl+S : enregistrer',
    'Suppr : vider la case sélectionnée',
    'Ctrl+C / Ctrl+V : copier / coller une case',
    'Échap : quitter le test',
  ];

  function rendreGuide(panneau) {
    const raccourcis = el('p', 'aide');
    RACCOURCIS.forEach((ligne, k) => {
      if (k > 0) raccourcis.append(el('br'));
      raccourcis.append(ligne);
    });
    panneau.append(
      el('h2', '', 'Case'),
      el(
        'p',
        'aide',
        'Cliquez sur une case de la grille pour lui donner un texte, une image, une couleur et une action.',
      ),
      el('hr'),
      el('h2', '', 'Raccourcis'),
      raccourcis,
    );
  }

  // A field label; `aide` is a trailing remark in help style.
  function etiquette(texte, pour, aide) {
    const e = el('label', '', texte);
    if (pour) e.htmlFor = pour;
    if (aide) e.append(el('span', 'aide', aide));
    return e;
  }

  function champTexte(id, valeur, indication) {
    const e = el('input');
    e.type = 'text';
    e.id = id;
    e.value = valeur;
    e.placeholder = indication;
    return e;
  }

  function bouton(id, texte, classe) {
    const b = el('button', classe, texte);
    b.type = 'button';
    if (id) b.id = id;
    return b;
  }

  function rangee(...enfants) {
    const r = el('div', 'rangee');
    r.append(...enfants);
    return r;
  }

  // A control of the panel used by keyboard keeps focus when its choice rebuilds the panel (an action chosen with
  // the arrows, a colour, copy): the rebuilt control of the same id, or of the same colour, gets it back.
  function controleFocalise(panneau) {
    const e = /** @type {HTMLElement} */ (document.activeElement);
    if (!panneau.contains(e)) return null;
    if (e.id) return `#${CSS.escape(e.id)}`;
    return e.dataset.categorie ? `[data-categorie="${CSS.escape(e.dataset.categorie)}"]` : null;
  }

  function rendreProps() {
    const panneau = $('proprietes');
    const focus = controleFocalise(panneau);
    panneau.replaceChildren();
    rendrePanneau(panneau);
    const retrouve = focus && panneau.querySelector(focus);
    if (retrouve) retrouve.focus();
  }

  function rendrePanneau(panneau) {
    const p = page();
    if (sel < 0 || sel >= p.cases.length) {
      rendreGuide(panneau);
      return;
    }
    // An empty slot shows a blank cell's values; nothing is stored until the first edit.
    const c = caseCourante(false) || caseVide();

    const apercu = el('div', 'apercu');
    apercu.id = 'pApercu';

    const couleurs = el('div', 'couleurs');
    couleurs.id = 'pCouleurs';
    // The field label above is not tied to a control: the group carries its name, each button its state.
    couleurs.setAttribute('role', 'group');
    couleurs.setAttribute('aria-label', 'Couleur (catégorie)');
    for (const [cle, cat] of Object.entries(CAA.CATEGORIES)) {
      const b = bouton('', cat.nom, cle === c.categorie ? 'actif' : '');
      b.dataset.categorie = cle;
      b.setAttribute('aria-pressed', String(cle === c.categorie));
      b.style.background = cat.fond;
      b.style.borderColor = cat.bord;
      couleurs.append(b);
    }

    const action = el('select');
    action.id = 'pAction';
    for (const [cle, nom] of Object.entries(CAA.ACTIONS)) action.append(new Option(nom, cle, false, cle === c.action));

    const lien = el('select');
    lien.id = 'pLien';
    lien.append(new Option('— choisir —', '', false, true));
    for (const autre of Object.values(T.pages)) {
      if (autre.id !== p.id) lien.append(new Option(autre.nom, autre.id, false, autre.id === c.lien));
    }
    const blocLien = el('div');
    blocLien.id = 'pBlocLien';
    blocLien.append(
      etiquette('Page à ouvrir', 'pLien'),
      lien,
      rangee(bouton('pNouvellePageLien', '＋ Créer une nouvelle page')),
    );

    const ajouter = el('input');
    ajouter.type = 'checkbox';
    ajouter.id = 'pAjouter';
    ajouter.checked = c.ajouterMessage;
    const blocAjouter = el('label', 'coche');
    blocAjouter.id = 'pBlocAjouter';
    blocAjouter.append(ajouter, 'Ajouter le mot à la phrase');

    const recherche = el('div', 'recherche');
    const chercherPicto = bouton('pChercher', '🔍');
    chercherPicto.setAttribute('aria-label', 'Chercher le pictogramme');
    recherche.append(champTexte('pRech', c.label, 'Rechercher (ex : manger)'), chercherPicto);
    const resultats = el('div', 'resultats');
    resultats.id = 'pResultats';

    const photo = el('input');
    photo.type = 'file';
    photo.id = 'pPhoto';
    photo.accept = 'image/*';
    photo.hidden = true;
    const boutonPhoto = boutonFichier(el('label', 'btn', '🖼 Photo / image…'));
    boutonPhoto.append(photo);

    const emoji = champTexte('pEmoji', c.emoji, '🍎');
    emoji.maxLength = 8;

    const boutonColler = bouton('pColler', '📥 Coller');
    boutonColler.disabled = !pressePapier;

    panneau.append(
      el('h2', '', `Case ${sel + 1}`),
      apercu,
      etiquette('Texte affiché', 'pLabel'),
      champTexte('pLabel', c.label, 'ex : manger'),
      etiquette('Texte prononcé ', 'pTexte', '(si différent)'),
      champTexte('pTexte', c.texte, 'ex : je veux manger'),
      etiquette('Couleur (catégorie)'),
      couleurs,
      etiquette('Quand on appuie', 'pAction'),
      action,
      blocLien,
      blocAjouter,
      el('hr'),
      etiquette('Pictogramme ARASAAC', 'pRech'),
      recherche,
      resultats,
      rangee(boutonPhoto, bouton('pRetirer', "✖ Retirer l'image")),
      etiquette('Ou un emoji ', 'pEmoji', '(Win + . pour en choisir)'),
      emoji,
      el('hr'),
      rangee(
        bouton('pEcouter', '🔊 Écouter'),
        bouton('pCopier', '📋 Copier'),
        boutonColler,
        bouton('pVider', '🗑 Vider', 'danger'),
      ),
    );
    rendreApercu();
    visibiliteAction();
    brancherPanneau();
  }

  function rendreApercu() {
    $('pApercu').replaceChildren(construireCase(caseCourante(false), -2));
  }

  function visibiliteAction() {
    const action = $('pAction').value;
    $('pBlocLien').hidden = action !== 'lien';
    $('pBlocAjouter').hidden = action !== 'parler';
  }

  // Common refresh after an edit of the selected cell: the panel itself stays, so the field being typed in keeps
  // focus. The pages list follows too, since a first edit fills an empty slot and changes its page's count.
  function maj(champ) {
    rendreGrille();
    rendreApercu();
    rendrePages();
    modifie(champ);
  }

  function caseVide() {
    return {
      label: '',
      texte: '',
      image: null,
      emoji: '',
      categorie: 'aucune',
      action: 'parler',
      lien: null,
      ajouterMessage: true,
    };
  }

  function caseCourante(creer) {
    const p = page();
    if (sel < 0 || sel >= p.cases.length) return null;
    if (!p.cases[sel] && creer) p.cases[sel] = caseVide();
    return p.cases[sel];
  }

  // The cell the user acts on, created if the slot is empty: a picture lands in it whatever the selection
  // becomes meanwhile. `abandonner()` empties the slot again when the picture failed and the cell it created
  // is still untouched there, so that a failed download stores nothing in an empty slot.
  function cibleImage() {
    const p = page();
    const i = sel;
    const creee = !caseCourante(false);
    const c = caseCourante(true);
    const vierge = JSON.stringify(caseVide());
    return {
      c,
      abandonner() {
        if (creee && p.cases[i] === c && JSON.stringify(c) === vierge) p.cases[i] = null;
      },
    };
  }

  // A label given by a picture shows in the label field when the panel still shows that cell.
  function donnerLabel(c, label) {
    if (c.label) return;
    c.label = label;
    if (caseCourante(false) === c) $('pLabel').value = label;
  }

  function changerCategorie(cle) {
    caseCourante(true).categorie = cle;
    maj();
    rendreProps();
  }

  function changerAction() {
    const c = caseCourante(true);
    c.action = $('pAction').value;
    if (c.action === 'lien' && c.categorie === 'aucune') c.categorie = 'dossier';
    visibiliteAction();
    maj();
    rendreProps();
  }

  function nouvellePageLien() {
    const c = caseCourante(true);
    const actuelle = page();
    const p = CAA.nouvellePage(c.label || 'Nouvelle page', actuelle.lignes, actuelle.colonnes);
    T.pages[p.id] = p;
    c.lien = p.id;
    c.action = 'lien';
    maj();
    rendreProps();
    etat(`Page « ${p.nom} » créée`);
  }

  function messageResultats(zone, texte) {
    zone.replaceChildren(el('p', 'message', texte));
  }

  // The area is taken at the start: results that come back after a rebuild go to the discarded panel.
  async function chercher() {
    const mot = $('pRech').value.trim();
    if (!mot) return;
    const zone = $('pResultats');
    messageResultats(zone, 'Recherche…');
    let liste;
    try {
      const r = await fetch(ARASAAC_API + encodeURIComponent(mot));
      if (r.status === 404) liste = [];
      else if (!r.ok) throw new Error(`HTTP ${r.status}`);
      else liste = await r.json();
      if (!Array.isArray(liste)) throw new Error('réponse inattendue');
    } catch {
      messageResultats(zone, '⚠ Pas de connexion à ARASAAC. Vérifiez Internet, ou utilisez vos propres images.');
      return;
    }
    zone.replaceChildren();
    if (!liste.length) {
      messageResultats(zone, 'Aucun pictogramme trouvé. Essayez un autre mot (au singulier, sans article).');
      return;
    }
    for (const picto of liste.slice(0, MAX_RESULTATS)) zone.append(tuile(picto, mot));
  }

  function motCle(picto, mot) {
    const premier = picto && Array.isArray(picto.keywords) ? picto.keywords[0] : null;
    return premier && typeof premier.keyword === 'string' && premier.keyword ? premier.keyword : mot;
  }

  function tuile(picto, mot) {
    const id = picto ? picto._id : undefined;
    const nom = motCle(picto, mot);
    const b = bouton('');
    b.title = nom;
    const img = el('img');
    img.loading = 'lazy';
    img.src = ARASAAC_IMG(id);
    img.alt = nom;
    b.append(img);
    b.addEventListener('click', () => choisirPicto(b, id, nom));
    return b;
  }

  // The picture's origin may answer a missing picture with 200 and an HTML page: decoding then fails
  // with "image illisible", as for any body that is not an image.
  async function urlVersDataURL(url) {
    const r = await fetch(url);
    if (!r.ok) throw new Error(`HTTP ${r.status}`);
    return reduireImage(await r.blob(), TAILLE_PICTO, 'image/png');
  }

  async function choisirPicto(b, id, nom) {
    b.disabled = true;
    const cible = cibleImage();
    try {
      cible.c.image = await urlVersDataURL(ARASAAC_IMG(id));
      licences.set(cible.c.image, LICENCE_ARASAAC(id));
      donnerLabel(cible.c, nom);
      maj();
      etat('Pictogramme ajouté');
    } catch (e) {
      cible.abandonner();
      etat(`⚠ Téléchargement impossible : ${e.message}`);
    }
    b.disabled = false;
  }

  async function choisirPhoto(ev) {
    const champ = ev.target;
    const f = champ.files[0];
    // The same file chosen again must be read again.
    champ.value = '';
    if (!f) return;
    const cible = cibleImage();
    try {
      cible.c.image = await reduireImage(f, TAILLE_PHOTO, 'image/jpeg');
    } catch {
      cible.abandonner();
      etat('⚠ Image illisible');
      return;
    }
    donnerLabel(cible.c, nomSansExtension(f.name));
    maj();
  }

  function retirerImage() {
    const c = caseCourante(false);
    if (!c) return;
    c.image = null;
    maj();
  }

  function ecouter() {
    const c = caseCourante(false);
    if (!c) return;
    CAA.Voix.parler(c.texte || c.label, T.reglages);
    if (!CAA.Voix.liste().length) etat(SANS_VOIX);
  }

  // The cell that copy took, for paste.
  let pressePapier = null;

  function copier() {
    const c = caseCourante(false);
    if (!c) return;
    pressePapier = CAA.clone(c);
    etat('Case copiée');
    rendreProps();
  }

  // Each paste is a copy of its own: editing one pasted cell never changes another or the clipboard.
  function coller() {
    if (!pressePapier || sel < 0 || sel >= page().cases.length) return;
    page().cases[sel] = CAA.clone(pressePapier);
    apresEditionCases();
  }

  function vider() {
    if (sel < 0 || sel >= page().cases.length) return;
    viderCase(sel);
  }

  // Every text edit goes through caseCourante(true): the first edit of an empty slot creates its cell.
  function surSaisie(id, ecrire) {
    $(id).addEventListener('input', (e) => {
      const premiere = !caseCourante(false);
      ecrire(caseCourante(true), e.target.value);
      // A key redraws its cell and the preview; the pages list only when a first edit fills the slot.
      rendreCase(sel);
      rendreApercu();
      if (premiere) rendrePages();
      modifie(`${id} ${pageId} ${sel}`);
    });
  }

  function brancherPanneau() {
    surSaisie('pLabel', (c, v) => {
      c.label = v;
    });
    surSaisie('pTexte', (c, v) => {
      c.texte = v;
    });
    surSaisie('pEmoji', (c, v) => {
      c.emoji = v.trim();
    });
    // The search field proposes the label while it is empty or still holds the label it proposed (a word of the
    // user's own stays); a proposed word is selected when the field is entered, so that typing replaces it.
    let propose = $('pRech').value;
    $('pLabel').addEventListener('change', (e) => {
      const rech = $('pRech');
      if (!$('pResultats').children.length && (rech.value === '' || rech.value === propose))
        rech.value = propose = e.target.value;
    });
    $('pRech').addEventListener('focus', (e) => {
      if (e.target.value && e.target.value === propose) e.target.select();
    });
    $('pCouleurs').addEventListener('click', (e) => {
      const b = e.target.closest('button');
      if (b) changerCategorie(b.dataset.categorie);
    });
    $('pAction').addEventListener('change', changerAction);
    $('pLien').addEventListener('change', (e) => {
      caseCourante(true).lien = e.target.value || null;
      maj();
    });
    $('pAjouter').addEventListener('change', (e) => {
      caseCourante(true).ajouterMessage = e.target.checked;
      maj();
    });
    $('pNouvellePageLien').addEventListener('click', nouvellePageLien);
    $('pChercher').addEventListener('click', chercher);
    $('pRech').addEventListener('keydown', (e) => {
      if (e.key === 'Enter') chercher();
    });
    $('pPhoto').addEventListener('change', choisirPhoto);
    $('pRetirer').addEventListener('click', retirerImage);
    $('pEcouter').addEventListener('click', ecouter);
    $('pCopier').addEventListener('click', copier);
    $('pColler').addEventListener('click', coller);
    $('pVider').addEventListener('click', vider);
  }

  /* ---------- 5. Files, shortcuts and test mode ---------- */

  function nouveau() {
    if (confirm("Créer un nouveau tableau vide ? (pensez à enregistrer l'actuel)"))
      charger(CAA.nouveauTableau(), 'Nouveau tableau');
  }

  function chargerDemo() {
    if (confirm('Remplacer le tableau actuel par la démo ?')) charger(CAA.demo(), 'Démo chargée');
  }

  // The parser's message is English and means nothing to the user: the reason is told from what the text looks
  // like, a board's text beginning with "{" and another kind of file (a picture, a document) with anything else.
  function lireTexteTableau(texte) {
    try {
      return JSON.parse(texte);
    } catch {
      if (!texte.trim()) throw new Error('Le fichier est vide.');
      if (/^\s*[{[]/.test(texte)) throw new Error('Le fichier est incomplet ou abîmé.');
      throw new Error("Ce fichier n'est pas un tableau Zelvane CAA : c'est peut-être une image ou un document.");
    }
  }

  async function ouvrir(e) {
    const champ = e.target;
    const f = champ.files[0];
    if (!f) return;
    try {
      if (/\.ob[fz]$/i.test(f.name)) await ouvrirOBF(f);
      else {
        const t = lireTexteTableau(await lireFichier(f, 'texte'));
        // A big board is read in one task and shown in the next: both at once would block the page for long.
        await laisserRespirer();
        // What a newer version added is dropped by the normaliser, so lost at the next save: the user decides.
        if (t && Number(t.version) > 1 && !confirm(VERSION_RECENTE)) return;
        charger(t, `« ${f.name} » ouvert`);
      }
    } catch (err) {
      alert("Impossible d'ouvrir ce fichier : " + err.message);
    } finally {
      // The same file chosen again must open again.
      champ.value = '';
    }
  }

  // A name of blanks alone would leave ".caa": such a board is saved as "tableau.caa" too.
  function nomFichier(n, extension = '.caa') {
    const nom = (n || 'tableau').replace(/[\\/:*?"<>|]+/g, '_').trim();
    return (nom || 'tableau') + extension;
  }

  // The board's JSON text, made page by page from a state of the history (edits made meanwhile go to the next
  // save), each page's text turned into a Blob of its own with a pause when a slice of time is spent: the text of
  // a board of photos, written and encoded at once, blocks the page for a long while. Same bytes as
  // JSON.stringify of the board.
  async function fichierDuTableau(etape) {
    const pages = [];
    let debut = performance.now();
    for (const p of etape.pages) {
      if (performance.now() - debut > TRANCHE_ENREGISTREMENT) {
        await laisserRespirer();
        debut = performance.now();
      }
      pages.push(pages.length ? ',' : '', JSON.stringify(p.id), ':', new Blob([JSON.stringify(p)]));
    }
    // The state's head is the board with `pages: null` in the pages' place, so the members keep their order.
    const membres = Object.entries(JSON.parse(etape.tete)).flatMap(([cle, valeur]) => [
      ',',
      JSON.stringify(cle),
      ':',
      ...(cle === 'pages' ? ['{', ...pages, '}'] : [JSON.stringify(valeur)]),
    ]);
    return new Blob(['{', ...membres.slice(1), '}'], { type: 'application/octet-stream' });
  }

  async function enregistrer() {
    const nom = nomFichier(T.nom);
    const blob = await fichierDuTableau(Historique.figer(T, present));
    proposerTelechargement(blob, nom);
    etat(`Enregistré : ${nom} (${Math.round(blob.size / 1024)} Ko) – copiez-le sur la tablette`);
  }

  function proposerTelechargement(blob, nom) {
    const url = URL.createObjectURL(blob);
    const lien = el('a');
    lien.href = url;
    lien.download = nom;
    document.body.append(lien);
    lien.click();
    lien.remove();
    setTimeout(() => URL.revokeObjectURL(url), DELAI_REVOCATION);
  }

  function dansUnChamp() {
    const e = document.activeElement;
    return !!e && ['INPUT', 'TEXTAREA', 'SELECT'].includes(e.tagName);
  }

  // The fields in which the browser keeps a text undo of its own; in any other, Ctrl+Z undoes the board.
  const TYPES_TEXTE = new Set(['text', 'number', 'search']);

  function dansUnTexte() {
    const e = document.activeElement;
    return !!e && (e.tagName === 'TEXTAREA' || (e instanceof HTMLInputElement && TYPES_TEXTE.has(e.type)));
  }

  function surTouche(e) {
    if (lecteurTest) {
      // The test layer owns the keyboard (the player has taken its switch keys already): a key aimed under the
      // layer, or a shortcut such as the browser's own undo, would change the editor's fields and so the board.
      const chezLeLecteur = e.target instanceof Node && $('zoneTest').contains(e.target);
      if (!chezLeLecteur || e.ctrlKey || e.altKey || e.metaKey) e.preventDefault();
      if (e.key === 'Escape') fermerTest();
      return;
    }
    if ($('dlgReglages').open) return;
    const lettre = e.key.length === 1 ? e.key.toLowerCase() : '';
    if (e.ctrlKey && lettre === 's') {
      e.preventDefault();
      enregistrer();
      return;
    }
    if (e.ctrlKey && (lettre === 'y' || lettre === 'z')) {
      if (dansUnTexte()) return;
      e.preventDefault();
      if (lettre === 'y' || e.shiftKey) retablir();
      else annuler();
      return;
    }
    if (dansUnChamp()) return;
    if (e.ctrlKey && lettre === 'c') copier();
    else if (e.ctrlKey && lettre === 'v') coller();
    else if (e.key === 'Delete') vider();
  }

  // A modal dialog keeps Tab to itself: past its last control focus goes back to its first, and the other way
  // round, instead of leaving for the browser's own controls.
  function tabDansDialogue(e) {
    const dlg = document.querySelector('dialog:modal');
    if (e.key !== 'Tab' || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey || !dlg) return;
    /** @type {NodeListOf<HTMLElement & { disabled?: boolean }>} */
    const candidats = dlg.querySelectorAll('a[href], button, input, select, textarea, [tabindex]');
    const arrets = [...candidats].filter((x) => x.tabIndex >= 0 && !x.disabled && x.getClientRects().length);
    if (!arrets.length) return;
    const [premier, dernier] = e.shiftKey ? [arrets.at(-1), arrets[0]] : [arrets[0], arrets.at(-1)];
    if (dlg.contains(document.activeElement) && document.activeElement !== dernier) return;
    e.preventDefault();
    premier.focus();
  }

  function tester() {
    if (lecteurTest) return;
    const zone = $('zoneTest');
    zone.hidden = false;
    recouvrir(true);
    // The layer takes the focus: a button left focused under it would otherwise react to the switch's Enter or
    // Space, and from the layer Tab goes on to the player's buttons.
    zone.focus();
    lecteurTest = new CAA.Lecteur(zone, T, {
      boutonsSupplementaires: [{ icone: '✖', titre: 'Quitter le test', action: fermerTest, libre: true }],
    });
  }

  function fermerTest() {
    const enCours = lecteurTest !== null;
    if (lecteurTest) {
      lecteurTest.detruire();
      lecteurTest = null;
    }
    $('zoneTest').hidden = true;
    recouvrir(false);
    // Focus was in the layer, now hidden: it goes back to where the test began, not to the page's start.
    if (enCours) $('btnTester').focus();
  }

  // The editor under the test layer is out of Tab's way (focus would go out of sight) and of screen readers.
  function recouvrir(inerte) {
    for (const e of document.querySelectorAll('body > header, body > main, body > footer'))
      /** @type {HTMLElement} */ (e).inert = inerte;
  }

  function brancherFichiers() {
    $('btnNouveau').addEventListener('click', nouveau);
    $('btnDemo').addEventListener('click', chargerDemo);
    $('fichierOuvrir').addEventListener('change', ouvrir);
    boutonFichier($('fichierOuvrir').parentElement);
    $('btnEnregistrer').addEventListener('click', enregistrer);
    $('btnTester').addEventListener('click', tester);
    document.addEventListener('keydown', surTouche);
    document.addEventListener('keydown', tabDansDialogue);
  }

  /* ---------- 6. Settings dialog ---------- */

  // The settings dialog's key capture while it waits for a key: { bouton, ecouteur, nom (its name at rest) }.
  let capture = null;

  // Keys shown by their French names (the space bar's value, a single blank, would show as nothing); letters,
  // digits, F1…F12 and keys not named here show as their value. The lists keep the values: boards rely on them.
  const NOMS_TOUCHES = {
    ' ': 'Espace',
    Enter: 'Entrée',
    Tab: 'Tabulation',
    ArrowRight: 'Flèche droite',
    ArrowLeft: 'Flèche gauche',
    ArrowUp: 'Flèche haut',
    ArrowDown: 'Flèche bas',
    Backspace: 'Retour arrière',
    Escape: 'Échap',
    Delete: 'Suppr',
    Insert: 'Inser',
    Home: 'Début',
    End: 'Fin',
    PageUp: 'Page précédente',
    PageDown: 'Page suivante',
  };
  const nomTouche = (touche) => (Object.hasOwn(NOMS_TOUCHES, touche) ? NOMS_TOUCHES[touche] : touche);

  const listeTouches = (touches) => touches.map(nomTouche).join(', ');

  function rendreSorties(r) {
    $('oDebit').textContent = String(r.voix.debit);
    $('oHauteur').textContent = String(r.voix.hauteur);
    $('oTaille').textContent = String(r.tailleTexte);
  }

  function rendreReglages() {
    const r = T.reglages;
    const v = r.voix;
    const b = r.balayage;
    // A voice this PC lacks leaves the default option showing (the first one).
    const voix = $('rVoix');
    const francaises = CAA.Voix.liste();
    voix.replaceChildren(new Option('Voix française par défaut', ''));
    for (const { name } of francaises) voix.append(new Option(name, name, false, name === v.nom));
    if (francaises.length) $('rMessageVoix').textContent = '';
    $('rDebit').value = String(v.debit);
    $('rHauteur').value = String(v.hauteur);
    $('rTaille').value = String(r.tailleTexte);
    rendreSorties(r);
    $('rBarre').checked = r.barreMessage;
    $('rParler').checked = r.parlerAuToucher;
    $('rTexte').checked = r.afficherTexte;
    $('rMenu').value = String(r.menuAppuiLong);
    $('rBalActif').checked = b.actif;
    $('rBalMode').value = b.mode;
    $('rBalType').value = b.type;
    $('rBalInt').value = String(b.intervalle);
    $('rBalValider').value = listeTouches(b.valider);
    $('rBalSuivant').value = listeTouches(b.suivant);
    $('rBalToucher').checked = b.toucherPourValider;
    $('rBalAnnoncer').checked = b.annoncer;
    $('rBalRebond').value = String(b.antiRebond);
  }

  // Numbers are kept as typed: the markup's bounds only guide the spinners and sliders. An emptied or
  // zero field falls back (0 being the fallback of the debounce); the key lists change only by capture.
  function lireReglages(e) {
    const r = T.reglages;
    const b = r.balayage;
    const nombre = (id) => Number($(id).value);
    r.voix.nom = $('rVoix').value;
    r.voix.debit = nombre('rDebit');
    r.voix.hauteur = nombre('rHauteur');
    r.barreMessage = $('rBarre').checked;
    r.parlerAuToucher = $('rParler').checked;
    r.afficherTexte = $('rTexte').checked;
    r.tailleTexte = nombre('rTaille');
    r.menuAppuiLong = nombre('rMenu') || 2000;
    b.actif = $('rBalActif').checked;
    b.mode = $('rBalMode').value;
    b.type = $('rBalType').value;
    b.intervalle = nombre('rBalInt') || 1500;
    b.toucherPourValider = $('rBalToucher').checked;
    b.annoncer = $('rBalAnnoncer').checked;
    b.antiRebond = nombre('rBalRebond') || 0;
    rendreSorties(r);
    modifie(`reglages ${e.target.id}`);
  }

  function essayerVoix() {
    CAA.Voix.parler(ESSAI_VOIX, T.reglages);
    $('rMessageVoix').textContent = CAA.Voix.liste().length ? '' : SANS_VOIX;
  }

  function ouvrirReglages() {
    rendreReglages();
    $('dlgReglages').showModal();
  }

  function viderTouches(cible) {
    T.reglages.balayage[cible] = [];
    rendreReglages();
    modifie();
  }

  // One key never stands in both lists: added to one, it leaves the other.
  function ajouterTouche(cible, touche) {
    const b = T.reglages.balayage;
    const autre = cible === 'valider' ? 'suivant' : 'valider';
    if (!b[cible].includes(touche)) b[cible].push(touche);
    b[autre] = b[autre].filter((k) => k !== touche);
  }

  function arreterCapture() {
    if (!capture) return;
    document.removeEventListener('keydown', capture.ecouteur, true);
    capture.bouton.classList.remove('attente');
    capture.bouton.textContent = TEXTE_CAPTURE;
    capture.bouton.setAttribute('aria-label', capture.nom);
    capture = null;
  }

  // Listening on the document in the capture phase sees the key before any other handler of the page,
  // and the key does nothing else (Escape does not close the dialog, Enter does not press a button).
  function capturer(bouton) {
    // One wait at a time: a second capture button takes over from the first.
    arreterCapture();
    const ecouteur = (e) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      arreterCapture();
      if (e.key !== 'Escape') ajouterTouche(bouton.dataset.cible, e.key);
      rendreReglages();
      modifie();
    };
    const nom = bouton.getAttribute('aria-label');
    bouton.classList.add('attente');
    bouton.textContent = TEXTE_ATTENTE;
    // While it waits the button is read as what it shows; its list's name comes back after.
    bouton.removeAttribute('aria-label');
    document.addEventListener('keydown', ecouteur, true);
    capture = { bouton, ecouteur, nom };
  }

  function brancherReglages() {
    const dialogue = $('dlgReglages');
    $('btnReglages').addEventListener('click', ouvrirReglages);
    dialogue.addEventListener('input', lireReglages);
    dialogue.addEventListener('change', lireReglages);
    // A wait left open past the dialog would swallow the next key typed anywhere in the editor.
    dialogue.addEventListener('close', arreterCapture);
    $('rEssaiVoix').addEventListener('click', essayerVoix);
    for (const bouton of dialogue.querySelectorAll('.vider')) {
      bouton.addEventListener('click', () => viderTouches(bouton.dataset.cible));
    }
    for (const bouton of dialogue.querySelectorAll('.capture')) {
      bouton.addEventListener('click', () => capturer(bouton));
    }
    // Browsers load their voices late: the list is refilled when they arrive (every edit is already in T).
    const synthese = window.speechSynthesis;
    if (synthese && typeof synthese.addEventListener === 'function') {
      synthese.addEventListener('voiceschanged', () => {
        if (dialogue.open) rendreReglages();
      });
    }
  }

  /* ---------- 7. Tablet send and donation ---------- */

  // Tablet sends still waiting for their answer: the retry button stays disabled until the last one has answered.
  let envoisEnCours = 0;

  // The dialog's blocks (envoi.js) as elements: every piece of text goes in as text.
  function morceau(m) {
    if (typeof m === 'string') return m;
    return m.rond ? el('span', 'attente-rond') : el('b', '', m.gras);
  }

  function bloc(b) {
    if (b.liste) {
      const liste = el('ol');
      for (const item of b.liste) {
        const li = el('li');
        li.append(...item.map(morceau));
        liste.append(li);
      }
      return liste;
    }
    const p = el('p', b.classe);
    p.append(...b.texte.map(morceau));
    return p;
  }

  function rendreEnvoi(blocs) {
    $('envoiEtat').replaceChildren(...blocs.map(bloc));
  }

  // Closing the dialog does not cancel a send: whichever send answers last leaves its outcome in the dialog.
  async function envoyerTablette() {
    envoisEnCours += 1;
    // A button that gets disabled drops its focus to the page, outside the dialog: the close button takes it.
    if (document.activeElement === $('envoiReessayer')) $('dlgTablette').querySelector('button[value="ok"]').focus();
    $('envoiReessayer').disabled = true;
    rendreEnvoi(Envoi.ATTENTE);
    let issue;
    try {
      issue = Envoi.issue(await Envoi.demander(JSON.stringify(T), (adresse, init) => fetch(adresse, init)));
    } catch (e) {
      issue = Envoi.echec(e.message, e.cause);
    }
    envoisEnCours -= 1;
    $('envoiReessayer').disabled = envoisEnCours > 0;
    rendreEnvoi(issue.blocs);
    if (issue.etat) etat(issue.etat);
  }

  function ouvrirDialogueEnvoi() {
    $('dlgTablette').showModal();
    envoyerTablette();
  }

  // https, then before any blank at least one character, a dot and two letters; the marker means "not filled in".
  const lienUtilisable = (lien) => /^https:\/\/\S+\.[a-z]{2}/i.test(lien) && !lien.includes('A-METTRE-ICI');

  // The message line comes last in a dialog that may scroll: it is brought into view.
  function messageDon(texte) {
    const ligne = $('donMessage');
    ligne.textContent = texte;
    ligne.scrollIntoView({ block: 'nearest' });
  }

  function ouvrirDialogueDon() {
    $('donMessage').textContent = '';
    $('dlgDon').showModal();
  }

  // The launcher opens the page in the user's own browser; failing that, a new window without a way back
  // to the editor (no opener) does.
  async function donner() {
    if (!lienUtilisable(LIEN_DON)) {
      messageDon("Le lien de don n'est pas encore configuré.");
      return;
    }
    if (LOCAL) {
      try {
        const r = await fetch('/ouvrir-don', { method: 'POST', cache: 'no-store' });
        if (r.ok) {
          messageDon("La page de don s'ouvre dans votre navigateur… Merci ! 💛");
          return;
        }
      } catch {
        // Falls back to the new window below.
      }
    }
    window.open(LIEN_DON, '_blank', 'noopener');
    messageDon('Merci ! 💛');
  }

  function brancherEnvoiEtDon() {
    $('btnDon').addEventListener('click', ouvrirDialogueDon);
    $('donOuvrir').addEventListener('click', donner);
    if (!LOCAL) return;
    $('btnTablette').hidden = false;
    $('btnTablette').addEventListener('click', ouvrirDialogueEnvoi);
    $('envoiReessayer').addEventListener('click', envoyerTablette);
  }

  /* ---------- 8. Board exchange (OBF) ---------- */

  // A picture that a board names by its address, fetched only from the pictogram service: any other host would
  // learn who opens the board.
  const DELAI_IMAGE_DISTANTE = 15000;

  async function imageDistante(url) {
    if (!estPictogramme(url)) throw new Error('adresse refusée');
    // A server that never answers must not hold the import forever.
    const r = await fetch(sourceImage(url), { signal: AbortSignal.timeout(DELAI_IMAGE_DISTANTE) });
    if (!r.ok) throw new Error(`HTTP ${r.status}`);
    const blob = await r.blob();
    return { octets: new Uint8Array(await blob.arrayBuffer()), type: blob.type };
  }

  function dimensions(src) {
    return new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve({ l: img.naturalWidth, h: img.naturalHeight });
      img.onerror = () => reject(new Error('image illisible'));
      img.src = src;
    });
  }

  // What the exchange (obf.js) asks of the page: pictures decoded and reduced, the network, the status line.
  const OUTILS_OBF = {
    caseVide,
    maxCote: MAX_COTE,
    taillePhoto: TAILLE_PHOTO,
    reduire: (octets, type) => reduireImage(new Blob([octets], { type }), TAILLE_PHOTO, 'image/jpeg'),
    imageDistante,
    dimensions,
    progres: etat,
  };

  function montrerRapport(nom, lignes) {
    const dlg = $('dlgImport');
    $('importFichier').textContent = `« ${nom} » ouvert. Ce qui n'a pas pu être repris :`;
    const liste = $('importListe');
    liste.replaceChildren(...lignes.map((l) => el('li', '', l)));
    dlg.showModal();
  }

  // Same contract as the .caa open: the board is adopted only once the normaliser accepted it, and
  // any failure leaves the current board as it was.
  async function ouvrirOBF(f) {
    const fichier = {
      nom: f.name,
      texte: () => lireFichier(f, 'texte'),
      octets: async () => new Uint8Array(await f.arrayBuffer()),
    };
    const { tableau, lignes, licences: importees } = await OBF.importer(fichier, OUTILS_OBF);
    charger({ format: 'zelvane-caa', version: 1, ...tableau }, `« ${f.name} » ouvert`);
    for (const [image, licence] of importees) licences.set(image, licence);
    if (lignes.length) montrerRapport(f.name, lignes);
  }

  async function exporterOBF() {
    const bouton = $('btnExporterOBF');
    bouton.disabled = true;
    try {
      const { zip, perdues } = await OBF.exporter(T, licences, OUTILS_OBF);
      const nom = nomFichier(T.nom, '.obz');
      proposerTelechargement(zip, nom);
      etat(
        `Exporté : ${nom} (${Math.round(zip.size / 1024)} Ko)${perdues ? ` – ${perdues} image(s) illisible(s) laissée(s) de côté` : ''}`,
      );
    } catch (e) {
      alert("Impossible d'exporter ce tableau : " + e.message);
    } finally {
      bouton.disabled = false;
    }
  }

  function brancherEchange() {
    $('btnExporterOBF').addEventListener('click', exporterOBF);
  }

  /* ---------- 9. Printing ---------- */

  // The home page first, then the others in page order.
  function pagesImprimees() {
    return [T.pages[T.accueil], ...Object.values(T.pages).filter((p) => p.id !== T.accueil)];
  }

  // A cell as in the grid, without the editor's action badge; an empty cell stays blank.
  function caseImprimee(c) {
    if (!c) return el('div', 'caa-case caa-vide');
    const e = construireCase(c, -2);
    for (const badge of e.querySelectorAll('.lien-vers')) badge.remove();
    return e;
  }

  // Sheets that only the print style sheet shows, built from the board as it is at the moment of printing.
  function preparerImpression() {
    retirerImpression();
    const credit = document.querySelector('.pied > span').textContent;
    const zone = el('div', 'impression');
    for (const p of pagesImprimees()) {
      const grille = el('div', 'feuille-grille');
      grille.style.gridTemplateColumns = `repeat(${p.colonnes}, minmax(0, 1fr))`;
      grille.style.gridTemplateRows = `repeat(${p.lignes}, minmax(0, 1fr))`;
      grille.append(...p.cases.map(caseImprimee));
      const feuille = el('section', 'feuille');
      feuille.append(el('h1', '', p.nom), grille, el('p', 'credit', credit));
      zone.append(feuille);
    }
    document.body.append(zone);
  }

  function retirerImpression() {
    for (const zone of document.querySelectorAll('body > .impression')) zone.remove();
  }

  function imprimer() {
    preparerImpression();
    window.print();
  }

  // The browser's own print command (Ctrl+P, its menu) prints the board's sheets too.
  function brancherImpression() {
    $('btnImprimer').addEventListener('click', imprimer);
    window.addEventListener('beforeprint', preparerImpression);
    window.addEventListener('afterprint', retirerImpression);
  }

  /* ---------- 10. Start-up ---------- */

  // The board kept in IndexedDB: its pages, in order, under their own records, their photos under theirs (an older
  // draft kept them in its pages, an older one still kept one JSON text). A suite newer than the records gives the
  // board without its pages, their order and the pages it holds.
  function tableauDeBase(enregistrements, suite) {
    const entete = enregistrements.get(ENTREE_BROUILLON);
    if (typeof entete.texte === 'string') return JSON.parse(entete.texte);
    const dessus = suite && suite.date > entete.date ? suite : entete;
    const changees = new Map(dessus === suite ? suite.pages.map((p) => [p.id, p]) : []);
    const photo = (cle) => {
      const image = enregistrements.get(cle);
      if (typeof image !== 'string') throw new Error('image manquante');
      return image;
    };
    const t = JSON.parse(dessus.tete);
    t.pages = {};
    for (const id of dessus.ordre) {
      const p = changees.get(id) || enregistrements.get(clePage(id));
      if (!p) throw new Error('page manquante');
      const cases = p.cases.map((c) =>
        c && c.imageEnregistree !== undefined ? { ...c, image: photo(c.imageEnregistree) } : c,
      );
      t.pages[id] = { ...p, cases };
    }
    return t;
  }

  // The page records that the restored board took as they are, by page id, and those the suite replaced; the photo
  // records that the page records name (text → key), and the others; null for a draft kept as one text.
  function pagesEnregistrees(enregistrements, suite) {
    const entete = enregistrements.get(ENTREE_BROUILLON);
    if (typeof entete.texte === 'string') return null;
    const prefixe = clePage('');
    const cles = [...enregistrements.keys()];
    const clesPages = cles.filter((k) => k.startsWith(prefixe));
    const nommees = new Set();
    for (const k of clesPages) {
      for (const c of enregistrements.get(k).cases) {
        if (c && c.imageEnregistree !== undefined) nommees.add(c.imageEnregistree);
      }
    }
    return {
      ids: clesPages.map((k) => k.slice(prefixe.length)),
      remplacees: new Set(suite && suite.date > entete.date ? suite.pages.map((p) => p.id) : []),
      images: new Map([...nommees].map((k) => [enregistrements.get(k), k])),
      orphelines: cles.filter((k) => k.startsWith(PREFIXE_IMAGE) && !nommees.has(k)),
    };
  }

  // The records that IndexedDB holds count as written: a window closed before the first write of its draft (a big
  // board's takes long) still leaves the pages changed since in the suite, and that write sends only those. Records
  // of pages that the board no longer has map to nothing, so that the next write removes them.
  function reprendreEnregistrees({ ids, remplacees, images, orphelines }) {
    const presentes = new Map(present.pages.map((p) => [p.id, p]));
    pagesEcrites = new Map(ids.map((id) => [id, (!remplacees.has(id) && presentes.get(id)) || null]));
    imagesEcrites = images;
    imagesOrphelines = orphelines;
    lieuBrouillon = 'base';
  }

  // The newest of the drafts that reads, local storage's being the oldest when undated. `suiteRecue`: the suite
  // that a window posted as it let go, newer than the one in local storage.
  async function lireBrouillon(suiteRecue) {
    const texte = lireStockage(CLE_BROUILLON);
    const brouillons = [];
    if (texte !== null)
      brouillons.push({
        date: Number(lireStockage(CLE_DATE_BROUILLON)) || 0,
        lire: () => ({ tableau: JSON.parse(texte) }),
      });
    const base = await lireBase();
    const copie = base && base.get(ENTREE_TEXTE);
    if (copie)
      brouillons.push({
        date: Number(copie.date) || 0,
        lire: () => ({ tableau: JSON.parse(copie.texte) }),
      });
    const entete = base && base.get(ENTREE_BROUILLON);
    let suite = suiteRecue || null;
    try {
      suite = suite || JSON.parse(lireStockage(CLE_SUITE_BROUILLON));
    } catch {
      // An unreadable suite: the records alone.
    }
    // Whatever suite is there goes once IndexedDB holds a newer draft.
    if (suite) dateSuite = 0;
    if (entete) {
      brouillons.push({
        date: Math.max(Number(entete.date) || 0, (suite && suite.date) || 0),
        lire: () => ({ tableau: tableauDeBase(base, suite), enregistrees: pagesEnregistrees(base, suite) }),
      });
    }
    brouillons.sort((a, b) => b.date - a.date);
    for (const { lire } of brouillons) {
      try {
        return lire();
      } catch {
        // An unreadable draft: the other one, if any.
      }
    }
    return null;
  }

  async function demarrer() {
    brancherEspace();
    brancherFichiers();
    brancherReglages();
    brancherEnvoiEtDon();
    brancherEchange();
    brancherImpression();
    brancherFenetres();
    const seule = await prendreTableau();
    const brouillon = await lireBrouillon();
    try {
      if (brouillon) {
        charger(brouillon.tableau, 'Brouillon restauré');
        if (brouillon.enregistrees) reprendreEnregistrees(brouillon.enregistrees);
      } else charger(CAA.demo(), 'Bienvenue ! Voici un tableau de démonstration.');
    } catch {
      // A draft that is not a board: the demonstration replaces it 600 ms later.
      charger(CAA.demo());
    }
    if (!seule) {
      montrerAutreFenetre('Le tableau est déjà ouvert dans une autre fenêtre.');
      attendreTableau();
    }
  }

  demarrer();
})();
