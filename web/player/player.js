// @ts-check
/* Zelvane CAA — the code shared by the editor's test mode and the tablet app: one global, CAA.
 *
 * Contents
 *   Board model     CATEGORIES, ACTIONS, uid, clone, defautsReglages, nouvellePage, nouveauTableau,
 *                   normaliser (with the rules for wrong-typed values)
 *   Demonstration   demo, the board a first-time user sees
 *   Speech          Voix: the tablet app's bridge, else the browser's synthesis
 *   Player          Lecteur: display (each page's grid kept for its next display), cell actions,
 *                   history, sentence
 *   Scanning        Lecteur's switch scanning: groups, timer, keys and touch, debounce
 *   Module          the global CAA
 */

/* The board document, as a .caa file holds it and as normaliser returns it (every member of the types below).
   Its pages are kept by id; a page's cells row by row, null for an empty cell. */
/**
 * @typedef {object} Case
 * @property {string} label
 * @property {string} texte what is said, when it is not the label
 * @property {string | null} image a data URL, or the address of a pictogram at the pictogram service
 * @property {string} emoji
 * @property {string} categorie a key of CATEGORIES
 * @property {string} action a key of ACTIONS
 * @property {string | null} lien the id of the page that a "lien" cell opens
 * @property {boolean} ajouterMessage
 */
/**
 * @typedef {object} Page
 * @property {string} id
 * @property {string} nom
 * @property {number} lignes
 * @property {number} colonnes
 * @property {boolean} [retourAuto] back to the page before after a press
 * @property {(Case | null)[]} cases lignes × colonnes
 */
/**
 * @typedef {object} Reglages
 * @property {{ nom: string, debit: number, hauteur: number }} voix
 * @property {boolean} afficherTexte
 * @property {number} tailleTexte
 * @property {boolean} barreMessage
 * @property {boolean} parlerAuToucher
 * @property {{ actif: boolean, mode: string, type: string, intervalle: number, valider: string[], suivant: string[],
 *   toucherPourValider: boolean, annoncer: boolean, antiRebond: number }} balayage
 * @property {number} menuAppuiLong
 */
/**
 * @typedef {object} Tableau
 * @property {string} format always "zelvane-caa"
 * @property {number} version
 * @property {string} nom
 * @property {string} accueil the id of the home page
 * @property {Record<string, Page>} pages by id
 * @property {Reglages} reglages
 */

(function (/** @type {typeof globalThis} */ global) {
  'use strict';

  /* ---------- Board model ---------- */

  // Colour codes of the cells; the order is the order of the colour buttons in the editor.
  const CATEGORIES = geler({
    aucune: { nom: 'Aucune (blanc)', fond: '#ffffff', bord: '#9aa0a6' },
    personne: { nom: 'Personnes / pronoms', fond: '#fff3a3', bord: '#d4a900' },
    verbe: { nom: 'Verbes / actions', fond: '#c8f0c0', bord: '#2f9a27' },
    nom: { nom: 'Noms / objets', fond: '#ffd8a8', bord: '#e07b00' },
    adjectif: { nom: 'Adjectifs / descriptions', fond: '#c5dcff', bord: '#2f6fd6' },
    social: { nom: 'Social / politesse', fond: '#ffd1e8', bord: '#c92a80' },
    question: { nom: 'Questions', fond: '#e3d4ff', bord: '#6f42c1' },
    negation: { nom: 'Négation / urgence', fond: '#ffc9c9', bord: '#d63333' },
    dossier: { nom: 'Dossier / catégorie', fond: '#e9ecef', bord: '#343a40' },
  });

  // What a press on a cell does; the labels are the editor's choices, in this order.
  const ACTIONS = geler({
    parler: "Dire le mot (et l'ajouter à la phrase)",
    lien: 'Ouvrir une autre page',
    retour: 'Revenir à la page précédente',
    accueil: "Revenir à l'accueil",
    'lire-phrase': 'Lire la phrase',
    effacer: 'Effacer le dernier mot',
    'tout-effacer': 'Effacer toute la phrase',
  });

  const PAS_UN_TABLEAU = "Ce fichier n'est pas un tableau Zelvane CAA.";
  // Besides its own data URLs, a board shows pictures from the pictogram service only; pages served by the
  // launcher take them through its relay, on their own origin.
  const ORIGINE_PICTOGRAMMES = 'https://static.arasaac.org';
  const RELAIS_PICTOGRAMMES = '/arasaac-img';
  const LANCEUR =
    global.location?.protocol === 'http:'
    && (global.location.hostname === '127.0.0.1' || global.location.hostname === 'localhost');
  // Key sets: a cell's key must be one of the tables' own keys, never an inherited name like "toString".
  const CLES_CATEGORIES = new Set(Object.keys(CATEGORIES));
  const CLES_ACTIONS = new Set(Object.keys(ACTIONS));

  function geler(o) {
    for (const v of Object.values(o)) if (typeof v === 'object') Object.freeze(v);
    return Object.freeze(o);
  }

  const propre = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  const vide = (v) =>
    v === undefined || v === null || v === false || v === 0 || v === '' || (typeof v === 'number' && Number.isNaN(v));
  const objetSimple = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

  function uid() {
    return 'p' + Math.random().toString(36).slice(2, 9);
  }

  // Deep copy through JSON text; a value JSON cannot write (undefined, a function) copies as undefined.
  function clone(v) {
    const texte = JSON.stringify(v);
    return texte === undefined ? undefined : JSON.parse(texte);
  }

  function defautsReglages() {
    return {
      voix: { nom: '', debit: 1, hauteur: 1 },
      afficherTexte: true,
      tailleTexte: 1,
      barreMessage: true,
      parlerAuToucher: true,
      balayage: {
        actif: false,
        mode: 'auto',
        type: 'ligne',
        intervalle: 1500,
        valider: ['Enter', ' '],
        suivant: ['ArrowRight', 'Tab'],
        toucherPourValider: false,
        annoncer: false,
        antiRebond: 250,
      },
      menuAppuiLong: 2000,
    };
  }

  function nouvellePage(nom, lignes, colonnes) {
    const l = vide(lignes) ? 4 : lignes;
    const c = vide(colonnes) ? 5 : colonnes;
    return {
      id: uid(),
      nom: vide(nom) ? 'Nouvelle page' : nom,
      lignes: l,
      colonnes: c,
      retourAuto: false,
      cases: new Array(l * c).fill(null),
    };
  }

  function nouveauTableau(nom) {
    const page = nouvellePage('Accueil', 4, 5);
    return {
      format: 'zelvane-caa',
      version: 1,
      nom: vide(nom) ? 'Mon tableau' : nom,
      accueil: page.id,
      pages: { [page.id]: page },
      reglages: defautsReglages(),
    };
  }

  // Merges ajout into base, in place: objects member by member, anything else (lists included) replaces.
  // "__proto__" is skipped: as a member name from a file it would reach the prototype chain.
  function fusion(base, ajout) {
    for (const k of Object.keys(ajout)) {
      if (k === '__proto__') continue;
      const v = ajout[k];
      if (objetSimple(v) && propre(base, k) && base[k] !== null && typeof base[k] === 'object') fusion(base[k], v);
      else if (v !== undefined) base[k] = v;
    }
    return base;
  }

  /* Values of the wrong type in a hand-edited board. One rule, applied by normaliser so that every page
     can rely on the types of a normalised board:
     - a text member (names, label, texte, emoji, image, lien, accueil, voice name) holding a number or a
       boolean takes its written form ("42"); holding an object or a list it takes its blank value;
     - a numeric setting holding a text that reads as a finite number takes that number, any other
       value of the wrong type takes its default;
     - a key list (valider, suivant) given as a text becomes the list of that one key ("" gives no key);
       entries that are numbers take their written form, other entries that are not texts are dropped;
     - any other setting of the wrong type, a voix or balayage group that is not an object included,
       takes its default; a retourAuto that is present but not a boolean becomes false.
     Values of the right type are never changed, so a well-formed board comes out as it went in. */
  function enTexte(v, blanc) {
    if (typeof v === 'string') return v;
    if (typeof v === 'number' || typeof v === 'boolean') return String(v);
    return blanc;
  }

  function enNombre(v, defaut) {
    if (typeof v === 'number' && Number.isFinite(v)) return v;
    if (typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v))) return Number(v);
    return defaut;
  }

  function enTouches(v, defaut) {
    if (typeof v === 'string') return v === '' ? [] : [v];
    if (!Array.isArray(v)) return defaut;
    if (v.every((t) => typeof t === 'string')) return v;
    return v.filter((t) => typeof t === 'string' || typeof t === 'number').map(String);
  }

  function reparerReglages(r, defauts) {
    for (const k of Object.keys(defauts)) {
      const d = defauts[k];
      const v = r[k];
      if (Array.isArray(d)) r[k] = enTouches(v, d);
      else if (objetSimple(d)) r[k] = reparerReglages(objetSimple(v) ? v : d, d);
      else if (typeof d === 'number') r[k] = enNombre(v, d);
      else if (typeof d === 'string') r[k] = enTexte(v, d);
      else if (typeof v !== typeof d) r[k] = d;
    }
    return r;
  }

  // Checks the shapes that normaliser cannot repair before anything is changed, so that a refused
  // document is left as it was.
  function verifierForme(b) {
    if (!objetSimple(b.pages)) throw new Error('Tableau illisible : ses pages ne sont pas rangées par identifiant.');
    for (const [id, p] of Object.entries(b.pages)) {
      if (!objetSimple(p)) throw new Error(`Tableau illisible : l'entrée « ${id} » n'est pas une page.`);
      if (!vide(p.cases) && !Array.isArray(p.cases)) {
        throw new Error(`Tableau illisible : les cases de la page « ${id} » ne forment pas une liste.`);
      }
    }
  }

  const champTexte = (v, blanc) => (vide(v) ? blanc : enTexte(v, blanc));

  // A picture at any other address would make every page that shows the board call a host of the
  // file's choosing, which can tell who opens it and when.
  // The origin is matched with its closing slash, so that the rest can only be a path on that host.
  const imageAdmise = (adresse) => /^data:/i.test(adresse) || adresse.startsWith(ORIGINE_PICTOGRAMMES + '/');

  function normaliserCase(e, retirer) {
    if (vide(e)) return null;
    let image = champTexte(e.image, null);
    if (image !== null && !imageAdmise(image)) {
      image = null;
      retirer();
    }
    return {
      label: champTexte(e.label, ''),
      texte: champTexte(e.texte, ''),
      image,
      emoji: champTexte(e.emoji, ''),
      categorie: CLES_CATEGORIES.has(e.categorie) ? e.categorie : 'aucune',
      action: CLES_ACTIONS.has(e.action) ? e.action : 'parler',
      lien: champTexte(e.lien, null),
      ajouterMessage: e.ajouterMessage !== false,
    };
  }

  // Number of rows or columns: ToInt32 of the value read as a number, 0 meaning the default, then 1 to 12.
  function taille(v, defaut) {
    const n = Number(v) | 0;
    return n === 0 ? defaut : Math.min(12, Math.max(1, n));
  }

  // A page stored under a name that every object inherits ("__proto__", "constructor"…) gets a fresh id:
  // any code that sets pages[id] on a plain object would otherwise change its prototype, or read a
  // function as a page. Gives the old-to-new map; the pages keep their order.
  function renommerPiegees(b, ids) {
    const renommes = new Map();
    for (const id of ids) {
      if (!(id in Object.prototype)) continue;
      let nouveau = uid();
      while (propre(b.pages, nouveau) || [...renommes.values()].includes(nouveau)) nouveau = uid();
      renommes.set(id, nouveau);
    }
    if (renommes.size) b.pages = Object.fromEntries(ids.map((id) => [renommes.get(id) || id, b.pages[id]]));
    return renommes;
  }

  // `bilan`, when given, receives imagesRetirees: how many pictures were dropped for their address.
  function normaliser(b, bilan) {
    if (vide(b) || typeof b !== 'object' || Array.isArray(b) || vide(b.pages)) throw new Error(PAS_UN_TABLEAU);
    verifierForme(b);
    b.format = 'zelvane-caa';
    if (vide(b.version)) b.version = 1;
    b.nom = champTexte(b.nom, 'Mon tableau');
    const ajout = objetSimple(b.reglages) ? b.reglages : {};
    b.reglages = reparerReglages(fusion(defautsReglages(), ajout), defautsReglages());

    let ids = Object.keys(b.pages);
    if (ids.length === 0) {
      const p = nouvellePage('Accueil', 4, 5);
      b.pages[p.id] = p;
      ids = [p.id];
    }
    const renommes = renommerPiegees(b, ids);
    ids = Object.keys(b.pages);
    const accueil = renommes.get(enTexte(b.accueil, '')) || enTexte(b.accueil, '');
    b.accueil = propre(b.pages, accueil) && !vide(b.pages[accueil]) ? accueil : ids[0];

    let retirees = 0;
    const retirer = () => {
      retirees += 1;
    };
    for (const id of ids) {
      const p = b.pages[id];
      p.id = id;
      p.nom = champTexte(p.nom, 'Page');
      p.lignes = taille(p.lignes, 4);
      p.colonnes = taille(p.colonnes, 5);
      // Cut to rows × columns or padded with null; a hole in an array made in memory counts as null.
      const cases = vide(p.cases) ? [] : p.cases;
      p.cases = Array.from({ length: p.lignes * p.colonnes }, (_, i) => normaliserCase(cases[i], retirer));
      for (const c of p.cases) if (c && renommes.has(c.lien)) c.lien = renommes.get(c.lien);
      if (propre(p, 'retourAuto') && typeof p.retourAuto !== 'boolean') p.retourAuto = false;
    }
    if (bilan) bilan.imagesRetirees = retirees;
    return b;
  }

  // What normaliser changes in place is the board, its pages object and each page: it builds every cell and the
  // settings anew. A player copies only those, sharing the texts, since a JSON copy of a board of photos blocks the
  // page for a long while. What is not shaped as a board is copied whole, for normaliser to refuse it as it was.
  function copiePourNormaliser(b) {
    if (!objetSimple(b) || !objetSimple(b.pages)) return clone(b);
    const pages = Object.fromEntries(Object.entries(b.pages).map(([id, p]) => [id, objetSimple(p) ? { ...p } : p]));
    return { ...b, pages };
  }

  /* ---------- Demonstration ---------- */

  // The ready-made board that a first-time user sees: core words at home, three themed pages.
  function demo() {
    const t = nouveauTableau('Démo Zelvane');
    const accueil = t.pages[t.accueil];
    const manger = nouvellePage('Manger et boire', 3, 4);
    const jouer = nouvellePage('Jouer', 3, 4);
    const sens = nouvellePage('Je me sens', 3, 4);
    for (const p of [manger, jouer, sens]) {
      p.retourAuto = true;
      t.pages[p.id] = p;
    }
    const c = (label, emoji, categorie, autres) =>
      Object.assign(
        {
          label,
          texte: '',
          image: null,
          emoji,
          categorie,
          action: 'parler',
          lien: null,
          ajouterMessage: true,
        },
        autres,
      );
    const retour = c('retour', '⬅️', 'dossier', { action: 'retour', ajouterMessage: false });

    // prettier-ignore
    accueil.cases = [
      c('je', '🙋', 'personne'), c('tu', '👉', 'personne'), c('veux', '🤲', 'verbe'),
      c('aime', '❤️', 'verbe'), c('ne pas', '🚫', 'negation'),
      c('oui', '👍', 'social'), c('non', '👎', 'negation'), c('bonjour', '👋', 'social'),
      c('merci', '🙏', 'social'), c('aide', '🆘', 'negation', { texte: "J'ai besoin d'aide" }),
      c('manger', '🍽️', 'dossier', { action: 'lien', lien: manger.id }),
      c('jouer', '🎮', 'dossier', { action: 'lien', lien: jouer.id }),
      c('je me sens', '🙂', 'dossier', { action: 'lien', lien: sens.id }),
      c('encore', '🔁', 'adjectif'), c('fini', '✅', 'adjectif'),
      c('toilettes', '🚽', 'nom', { texte: 'Je veux aller aux toilettes' }),
      c('où ?', '📍', 'question', { texte: 'où' }), c('quoi ?', '❓', 'question', { texte: 'quoi' }),
      c('stop', '✋', 'negation'), c('lire', '🔊', 'aucune', { action: 'lire-phrase', ajouterMessage: false }),
    ];
    // prettier-ignore
    manger.cases = [
      c('pomme', '🍎', 'nom'), c('banane', '🍌', 'nom'), c('pain', '🍞', 'nom'), c('gâteau', '🎂', 'nom'),
      c('pâtes', '🍝', 'nom'), c('pizza', '🍕', 'nom'), c('yaourt', '🥣', 'nom'), c('eau', '💧', 'nom'),
      c('jus', '🧃', 'nom'), c('chaud', '♨️', 'adjectif'), c('froid', '🧊', 'adjectif'), clone(retour),
    ];
    // prettier-ignore
    jouer.cases = [
      c('console', '🎮', 'nom'), c('ballon', '⚽', 'nom'), c('musique', '🎵', 'nom'), c('dessin', '🎨', 'nom'),
      c('dehors', '🌳', 'nom'), c('tablette', '📱', 'nom'), c('avec moi', '🤝', 'personne'),
      c('mon tour', '☝️', 'social', { texte: "c'est mon tour" }),
      c('gagné', '🏆', 'adjectif'), c('perdu', '😞', 'adjectif'), c('encore', '🔁', 'adjectif'), clone(retour),
    ];
    // prettier-ignore
    sens.cases = [
      c('content', '😄', 'adjectif'), c('triste', '😢', 'adjectif'), c('en colère', '😠', 'adjectif'),
      c('peur', '😨', 'adjectif'),
      c('fatigué', '😴', 'adjectif'), c('mal', '🤕', 'adjectif', { texte: "j'ai mal" }),
      c('faim', '😋', 'adjectif', { texte: "j'ai faim" }), c('soif', '🥤', 'adjectif', { texte: "j'ai soif" }),
      c('chaud', '🥵', 'adjectif', { texte: "j'ai chaud" }), c('froid', '🥶', 'adjectif', { texte: "j'ai froid" }),
      c('calme', '😌', 'adjectif'), clone(retour),
    ];
    return normaliser(t);
  }

  /* ---------- Speech ---------- */

  // Rate or pitch as a number; 0 and what is not a finite number (a browser refuses it) mean normal.
  function reglageVoix(v) {
    const n = Number(v);
    return n && Number.isFinite(n) ? n : 1;
  }

  // The browser's speech synthesis, looked up at each call; null when the page offers none.
  function synthese() {
    const s = global.speechSynthesis;
    return s && typeof s === 'object' ? s : null;
  }

  // Speech goes to the tablet app when it hosts the page, else to the browser; both are looked up
  // at every call. The bridge and the browser may fail: their errors are swallowed, speech is not vital
  // enough to break the page that asked for it.
  const Voix = {
    android() {
      const pont = global.AndroidBridge;
      return !!pont && typeof pont.speak === 'function';
    },

    liste() {
      const s = synthese();
      if (!s || typeof s.getVoices !== 'function') return [];
      try {
        return Array.from(s.getVoices() || []).filter((v) => /^fr/i.test(String(v && v.lang)));
      } catch {
        return [];
      }
    },

    parler(texte, r) {
      const t = (texte === undefined || texte === null ? '' : String(texte)).trim();
      if (!t) return;
      const v = r && objetSimple(r.voix) ? r.voix : {};
      const debit = reglageVoix(v.debit);
      const hauteur = reglageVoix(v.hauteur);
      if (Voix.android()) {
        try {
          global.AndroidBridge.speak(t, debit, hauteur);
        } catch {
          /* the app's affair */
        }
        return;
      }
      const s = synthese();
      const Enonciation = global.SpeechSynthesisUtterance;
      if (!s || typeof Enonciation !== 'function') return;
      try {
        s.cancel();
        const u = new Enonciation(t);
        u.lang = 'fr-FR';
        u.rate = debit;
        u.pitch = hauteur;
        const francaises = Voix.liste();
        const choisie = francaises.find((x) => x.name === v.nom) || francaises[0];
        if (choisie) u.voice = choisie;
        s.speak(u);
      } catch {
        /* no speech rather than a broken page */
      }
    },

    stop() {
      const pont = global.AndroidBridge;
      if (Voix.android() && typeof pont.stop === 'function') {
        try {
          pont.stop();
        } catch {
          /* the app's affair */
        }
        return;
      }
      const s = synthese();
      if (s && typeof s.cancel === 'function') {
        try {
          s.cancel();
        } catch {
          /* nothing to stop */
        }
      }
    },
  };

  /* ---------- Player ---------- */

  const TAG_LIBRE = 'data-caa-libre';
  // The highlight of the scanned element and of the scanned group.
  const CLASSE_SCAN = 'caa-scan';
  const CLASSE_SCAN_GROUPE = 'caa-scan-groupe';
  const CLASSES_SCAN = [CLASSE_SCAN, CLASSE_SCAN_GROUPE];
  // A page grid kept in the scene behind the one shown, laid out but neither painted nor reachable.
  const CLASSE_PRETE = 'caa-prete';
  const SELECTEUR_SCAN = CLASSES_SCAN.map((c) => '.' + c).join(', ');
  // Browser timers overflow beyond 2^31 − 1 ms and then fire without delay.
  const DELAI_MAX = 2147483647;
  // How many pages keep their built grid between displays (a board rarely has more).
  const PAGES_GARDEES = 16;
  // How many of the pages that the shown one opens are made ready beforehand.
  const PAGES_PREPAREES = 4;
  // Work done when the browser has nothing else to do (a timer where it cannot tell).
  const attendreRepos = (f) => (typeof requestIdleCallback === 'function' ? requestIdleCallback(f) : setTimeout(f, 0));
  const annulerRepos = (id) => (typeof cancelIdleCallback === 'function' ? cancelIdleCallback(id) : clearTimeout(id));

  // A numeric setting made whole, truncated towards zero; what is not a number counts as 0.
  function entier(v) {
    const n = Math.trunc(Number(v));
    return Number.isNaN(n) ? 0 : n;
  }

  function el(tag, classe, contenu) {
    const e = document.createElement(tag);
    if (classe) e.className = classe;
    if (contenu !== undefined) e.textContent = contenu;
    return e;
  }

  // Model elements are cloned rather than built: a clone takes its attributes and inline colours as they
  // are, without setting and parsing them again for every cell of a page.
  const modeles = new Map();
  function copieDe(cle, faire) {
    if (!modeles.has(cle)) modeles.set(cle, faire());
    return modeles.get(cle).cloneNode(false);
  }

  const sourceImage = (image) =>
    LANCEUR && image.startsWith(ORIGINE_PICTOGRAMMES + '/')
      ? RELAIS_PICTOGRAMMES + image.slice(ORIGINE_PICTOGRAMMES.length)
      : image;

  // The picture of a cell or a word: the image wins over the emoji.
  function visuel(source, classe) {
    if (source.image) {
      const img = copieDe(`img ${classe}`, () => {
        const modele = el('img', classe);
        modele.alt = '';
        modele.draggable = false;
        return modele;
      });
      img.src = sourceImage(source.image);
      return img;
    }
    if (source.emoji) return el('span', classe + ' caa-emoji', source.emoji);
    return null;
  }

  class Lecteur {
    constructor(racine, tableau, options) {
      this.racine = racine;
      this.options = options || {};
      this.tableau = null;
      this.pageId = null;
      this.historique = [];
      this.phrase = [];
      this.dernierAppui = 0;
      this.boutonsBarre = [];
      this.lignes = [];
      this.bal = null;
      this._minuteur = null;
      this._vues = new Map();
      this._clavier = (e) => this._surTouche(e);
      this._toucher = (e) => this._surToucher(e);
      document.addEventListener('keydown', this._clavier, true);
      racine.addEventListener('pointerdown', this._toucher, true);
      racine.addEventListener('click', this._toucher, true);
      try {
        this.charger(tableau);
      } catch (e) {
        // A player that could not be born must leave no listener behind.
        this._retirerEcouteurs();
        throw e;
      }
    }

    get r() {
      return this.tableau.reglages;
    }

    charger(tableau) {
      const t = normaliser(copiePourNormaliser(tableau));
      this.tableau = t;
      this._vues.clear();
      if (this._scene) this._scene.replaceChildren();
      this.pageId = t.accueil;
      this.historique = [];
      this.phrase = [];
      this.afficher();
    }

    detruire() {
      annulerRepos(this._preparation);
      this._arreterBalayage();
      this._retirerEcouteurs();
      this.racine.replaceChildren();
      this._scene = null;
      this._vues.clear();
      Voix.stop();
    }

    _retirerEcouteurs() {
      document.removeEventListener('keydown', this._clavier, true);
      this.racine.removeEventListener('pointerdown', this._toucher, true);
      this.racine.removeEventListener('click', this._toucher, true);
    }

    // The page of that id, only when the board holds it as its own member (not "constructor", "__proto__"…).
    _page(id) {
      const pages = this.tableau.pages;
      return typeof id === 'string' && propre(pages, id) ? pages[id] : null;
    }

    _dire(t) {
      Voix.parler(t, this.r);
    }

    afficher() {
      const r = this.r;
      let page = this._page(this.pageId);
      if (!page) {
        this.pageId = this.tableau.accueil;
        page = this._page(this.pageId);
      }
      const racine = this.racine;
      const scene = this._sceneDe(racine);
      while (racine.firstChild !== scene) racine.firstChild.remove();
      while (scene.nextSibling) scene.nextSibling.remove();
      racine.classList.add('caa-lecteur');
      const taille = Number(r.tailleTexte);
      racine.style.setProperty('--caa-texte', String(Number.isFinite(taille) && taille > 0 ? taille : 1));
      this.boutonsBarre = [];

      const extras = Array.isArray(this.options.boutonsSupplementaires) ? this.options.boutonsSupplementaires : null;
      if (r.barreMessage) {
        scene.before(this._barre(page, extras || []));
      } else if (extras) {
        const seuls = el('div', 'caa-outils caa-outils-seuls');
        for (const b of extras) {
          const bouton = el('button', 'caa-outil', `${b.icone} ${b.titre}`);
          bouton.type = 'button';
          this._brancherExtra(bouton, b);
          seuls.append(bouton);
          this.boutonsBarre.push(bouton);
        }
        scene.before(seuls);
      }

      scene.before(el('div', 'caa-titre-page', page.nom));
      const vue = this._vue(page, r);
      this.lignes = vue.lignes.map((l) => l.slice());
      for (const g of scene.children) if (g !== vue.grille) g.classList.add(CLASSE_PRETE);
      vue.grille.classList.remove(CLASSE_PRETE);
      if (vue.grille.parentNode !== scene) scene.append(vue.grille);
      this._demarrerBalayage();
      this._preparerSuivantes(page);
    }

    /* The scene holds the grid shown and the grids made ready. It stays in place from one display to the next:
       a grid taken out of the document loses its style and layout, and styling and laying out a page of photos
       is most of a page change on a slow tablet. */
    _sceneDe(racine) {
      if (!this._scene || this._scene.parentNode !== racine) {
        this._scene = el('div', 'caa-scene');
        racine.replaceChildren(this._scene);
      }
      return this._scene;
    }

    /* The first PAGES_PREPAREES pages that this one's folder cells open are made ready while the player is idle:
       built if they are not, their pictures decoded, and laid out in the scene behind the page shown. A child's
       touch then only uncovers a page. Pages already shown are never pushed out of the cache for it; grids that
       the page shown does not open leave the scene. */
    _preparerSuivantes(page) {
      annulerRepos(this._preparation);
      const texte = !!this.r.afficherTexte;
      const pretes = [];
      for (const c of page.cases) {
        const p = c && c.action === 'lien' ? this._page(c.lien) : null;
        if (p && p !== page && !pretes.includes(p) && pretes.length < PAGES_PREPAREES) pretes.push(p);
      }
      const suivante = () => {
        const p = pretes.shift();
        if (!p) return;
        this._preparer(p, texte);
        this._preparation = attendreRepos(suivante);
      };
      this._preparation = attendreRepos(() => {
        const gardees = new Set([page, ...pretes].map((p) => this._vues.get(p)?.grille));
        for (const g of [...this._scene.children]) if (!gardees.has(g)) g.remove();
        suivante();
      });
    }

    _preparer(page, texte) {
      let vue = this._vues.get(page);
      if (!vue || vue.texte !== texte) {
        if (!vue && this._vues.size >= PAGES_GARDEES) return;
        if (vue) vue.grille.remove();
        vue = this._grille(page, texte);
        this._vues.set(page, vue);
        for (const img of vue.grille.querySelectorAll('img')) img.decode().catch(() => {});
      }
      if (vue.grille.parentNode === this._scene) return;
      vue.grille.classList.add(CLASSE_PRETE);
      this._scene.append(vue.grille);
      // Reading a cell's box lays out the hidden grid now, while the player is idle; the engine keeps that layout.
      vue.grille.lastElementChild?.getBoundingClientRect();
    }

    /* A page's grid depends only on the page and on afficherTexte, which change only with charger: it is
       built once and put back as it is at the next display of that page. Pictures are then neither parsed
       nor decoded again, which is most of a page change. The most recently shown pages are kept. */
    _vue(page, r) {
      const texte = !!r.afficherTexte;
      let vue = this._vues.get(page);
      if (vue && vue.texte === texte) {
        this._vues.delete(page);
      } else {
        if (vue) vue.grille.remove();
        vue = this._grille(page, texte);
        if (this._vues.size >= PAGES_GARDEES) {
          const [ancienne, sa] = this._vues.entries().next().value;
          sa.grille.remove();
          this._vues.delete(ancienne);
        }
      }
      this._vues.set(page, vue);
      return vue;
    }

    _grille(page, texte) {
      const grille = el('div', 'caa-grille');
      grille.style.gridTemplateColumns = `repeat(${page.colonnes}, minmax(0, 1fr))`;
      grille.style.gridTemplateRows = `repeat(${page.lignes}, minmax(0, 1fr))`;
      const lignes = Array.from({ length: page.lignes }, () => []);
      page.cases.forEach((c, i) => {
        if (!c) {
          grille.append(el('div', 'caa-case caa-vide'));
          return;
        }
        const b = this._case(c, texte);
        lignes[Math.floor(i / page.colonnes)].push(b);
        grille.append(b);
      });
      return { grille, lignes, texte };
    }

    _barre(page, extras) {
      const barre = el('div', 'caa-barre');
      const phrase = el('button', 'caa-phrase');
      phrase.type = 'button';
      phrase.setAttribute('aria-label', 'Lire la phrase');
      if (this.phrase.length === 0) {
        phrase.append(el('span', 'caa-phrase-vide', 'Touchez les images pour faire une phrase'));
      } else {
        for (const mot of this.phrase) {
          const puce = el('span', 'caa-mot');
          const v = visuel(mot, 'caa-mot-img');
          if (v) puce.append(v);
          puce.append(el('span', 'caa-mot-txt', mot.label));
          phrase.append(puce);
        }
      }
      phrase.addEventListener('click', () => this.lirePhrase());
      barre.append(phrase);
      this.boutonsBarre.push(phrase);

      const outils = el('div', 'caa-outils');
      const ajouter = (icone, titre, action) => {
        const b = el('button', 'caa-outil');
        b.type = 'button';
        b.setAttribute('aria-label', titre);
        b.append(el('span', 'caa-outil-ic', icone), el('span', 'caa-outil-txt', titre));
        if (action) b.addEventListener('click', action);
        outils.append(b);
        this.boutonsBarre.push(b);
        return b;
      };
      ajouter('🔊', 'Parler', () => this.lirePhrase());
      ajouter('⌫', 'Effacer', () => {
        this.phrase.pop();
        this.afficher();
      });
      ajouter('🗑️', 'Tout effacer', () => {
        this.phrase = [];
        this.afficher();
      });
      if (this.historique.length > 0) ajouter('⬅️', 'Retour', () => this.retour());
      if (page.id !== this.tableau.accueil) ajouter('🏠', 'Accueil', () => this.allerA(this.tableau.accueil, true));
      for (const x of extras) this._brancherExtra(ajouter(x.icone, x.titre), x);
      barre.append(outils);
      return barre;
    }

    _brancherExtra(bouton, record) {
      if (record.libre) bouton.setAttribute(TAG_LIBRE, '');
      bouton.addEventListener('click', (e) => {
        if (typeof record.action === 'function') record.action(e);
      });
    }

    _case(c, texte) {
      const categorie = propre(CATEGORIES, c.categorie) ? c.categorie : 'aucune';
      const dossier = c.action === 'lien';
      const b = copieDe(`case ${categorie} ${dossier}`, () => {
        const modele = el('button', dossier ? 'caa-case caa-dossier' : 'caa-case');
        modele.type = 'button';
        modele.style.background = CATEGORIES[categorie].fond;
        modele.style.borderColor = CATEGORIES[categorie].bord;
        return modele;
      });
      const v = visuel(c, 'caa-case-img');
      if (v) b.append(v);
      if (texte || !v) b.append(el('span', 'caa-case-txt', c.label));
      b.setAttribute('aria-label', c.label || 'case');
      b.addEventListener('click', () => this.activer(c));
      return b;
    }

    activer(c) {
      const r = this.r;
      const dit = c.texte || c.label;
      switch (c.action) {
        case 'lien':
          if (c.texte && r.parlerAuToucher) this._dire(c.texte);
          if (this._page(c.lien)) this.allerA(c.lien);
          else this.afficher();
          return;
        case 'retour':
          this.retour();
          return;
        case 'accueil':
          this.allerA(this.tableau.accueil, true);
          return;
        case 'lire-phrase':
          this.lirePhrase();
          this.afficher();
          return;
        case 'effacer':
          this.phrase.pop();
          this.afficher();
          return;
        case 'tout-effacer':
          this.phrase = [];
          this.afficher();
          return;
        default:
          if (r.barreMessage && c.ajouterMessage) {
            this.phrase.push({ label: c.label, texte: dit, image: c.image, emoji: c.emoji });
          }
          if (r.parlerAuToucher || !r.barreMessage) this._dire(dit);
          if (this._page(this.pageId).retourAuto && this.pageId !== this.tableau.accueil) {
            this.allerA(this.tableau.accueil, true);
          } else {
            this.afficher();
          }
      }
    }

    allerA(id, vider) {
      if (!this._page(id)) return;
      if (vider) this.historique = [];
      else if (id !== this.pageId) this.historique.push(this.pageId);
      this.pageId = id;
      this.afficher();
    }

    retour() {
      if (this.historique.length > 0) this.pageId = this.historique.pop();
      this.afficher();
    }

    lirePhrase() {
      this._dire(this.phrase.map((m) => m.texte || m.label).join(' '));
    }

    /* ---------- Scanning ---------- */

    get _balayage() {
      return this.r.balayage;
    }

    _arreterBalayage() {
      clearInterval(this._minuteur);
      this._minuteur = null;
      this._effacerSurbrillance();
      this.bal = null;
    }

    _effacerSurbrillance() {
      for (const e of this.racine.querySelectorAll(SELECTEUR_SCAN)) e.classList.remove(...CLASSES_SCAN);
    }

    _demarrerBalayage() {
      this._arreterBalayage();
      const reglage = this._balayage;
      if (!reglage.actif) return;
      const groupes = this._groupes(reglage);
      if (groupes.length === 0) return;
      const direct = reglage.type === 'case' || groupes.length === 1;
      this.bal = { groupes, phase: direct ? 'case' : 'groupe', g: direct ? 0 : -1, i: -1, tours: 0, dejaVu: false };
      this._avancer();
      this._relancerMinuteur();
    }

    _groupes(reglage) {
      const groupes = [this.boutonsBarre.slice(), ...this.lignes.map((l) => l.slice())].filter((g) => g.length > 0);
      if (reglage.type === 'case' && groupes.length > 0) return [groupes.flat()];
      return groupes;
    }

    _relancerMinuteur() {
      clearInterval(this._minuteur);
      this._minuteur = null;
      const reglage = this._balayage;
      if (!reglage.actif || reglage.mode !== 'auto') return;
      const periode = Math.min(DELAI_MAX, Math.max(400, entier(reglage.intervalle)));
      this._minuteur = setInterval(() => this._avancer(), periode);
    }

    _avancer() {
      const bal = this.bal;
      if (!bal) return;
      this._effacerSurbrillance();
      if (bal.phase === 'groupe') {
        bal.g = (bal.g + 1) % bal.groupes.length;
        const groupe = bal.groupes[bal.g];
        for (const e of groupe) e.classList.add(CLASSE_SCAN_GROUPE);
        groupe[0].scrollIntoView({ block: 'nearest', inline: 'nearest' });
        return;
      }
      const groupe = bal.groupes[bal.g];
      bal.i = (bal.i + 1) % groupe.length;
      if (bal.i === 0 && bal.dejaVu) bal.tours += 1;
      bal.dejaVu = true;
      if (bal.tours >= 2 && bal.groupes.length > 1) {
        Object.assign(bal, { phase: 'groupe', tours: 0, dejaVu: false, i: -1, g: -1 });
        this._avancer();
        return;
      }
      const e = groupe[bal.i];
      e.classList.add(CLASSE_SCAN);
      e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      if (this._balayage.annoncer) this._dire(e.getAttribute('aria-label') || e.textContent);
    }

    _valider() {
      const bal = this.bal;
      if (!bal) return;
      if (bal.phase === 'groupe') {
        if (bal.g < 0) {
          this._avancer();
          return;
        }
        Object.assign(bal, { phase: 'case', i: -1, tours: 0, dejaVu: false });
        this._avancer();
        this._relancerMinuteur();
        return;
      }
      if (bal.i < 0) {
        this._avancer();
        return;
      }
      // A script click is not trusted: _surToucher lets it through to the element.
      bal.groupes[bal.g][bal.i].click();
    }

    _antiRebond() {
      const maintenant = Date.now();
      const ecart = maintenant - this.dernierAppui;
      // A wall clock set back must not leave the switch dead until it catches up.
      if (ecart >= 0 && ecart < entier(this._balayage.antiRebond)) return false;
      this.dernierAppui = maintenant;
      return true;
    }

    _surTouche(e) {
      if (!this.bal || !this.racine.isConnected) return;
      const reglage = this._balayage;
      const valide = reglage.valider.includes(e.key);
      if (!valide && !reglage.suivant.includes(e.key)) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.repeat || !this._antiRebond()) return;
      if (valide) {
        this._valider();
      } else {
        this._avancer();
        this._relancerMinuteur();
      }
    }

    _surToucher(e) {
      if (!this.bal || !this._balayage.toucherPourValider) return;
      if (!e.isTrusted) return;
      if (e.target instanceof Element && e.target.closest('[' + TAG_LIBRE + ']')) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.type === 'pointerdown' && this._antiRebond()) this._valider();
    }
  }

  /* ---------- Module ---------- */

  global.CAA = {
    CATEGORIES,
    ACTIONS,
    Lecteur,
    Voix,
    normaliser,
    nouveauTableau,
    nouvellePage,
    defautsReglages,
    demo,
    uid,
    clone,
  };
})(this);
