/* Zelvane CAA — code partagé par le mode test de l'éditeur Windows et l'application Android :
   modèle de tableau, synthèse vocale et lecteur. */
(function (global) {
  'use strict';

  /* ---------- Modèle de tableau ---------- */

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

  function geler(o) {
    for (const v of Object.values(o)) if (typeof v === 'object') Object.freeze(v);
    return Object.freeze(o);
  }

  const propre = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  const vide = (v) => v === undefined || v === null || v === false || v === 0 || v === '' || Number.isNaN(v);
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

  function normaliserCase(e) {
    if (vide(e)) return null;
    const texte = (k, blanc) => (vide(e[k]) ? blanc : enTexte(e[k], blanc));
    return {
      label: texte('label', ''),
      texte: texte('texte', ''),
      image: texte('image', null),
      emoji: texte('emoji', ''),
      categorie: typeof e.categorie === 'string' && propre(CATEGORIES, e.categorie) ? e.categorie : 'aucune',
      action: typeof e.action === 'string' && propre(ACTIONS, e.action) ? e.action : 'parler',
      lien: texte('lien', null),
      ajouterMessage: e.ajouterMessage !== false,
    };
  }

  // Number of rows or columns: ToInt32 of the value read as a number, 0 meaning the default, then 1 to 12.
  function taille(v, defaut) {
    const n = Number(v) | 0;
    return n === 0 ? defaut : Math.min(12, Math.max(1, n));
  }

  function normaliser(b) {
    if (vide(b) || typeof b !== 'object' || Array.isArray(b) || vide(b.pages)) throw new Error(PAS_UN_TABLEAU);
    verifierForme(b);
    b.format = 'zelvane-caa';
    if (vide(b.version)) b.version = 1;
    b.nom = vide(b.nom) ? 'Mon tableau' : enTexte(b.nom, 'Mon tableau');
    const ajout = objetSimple(b.reglages) ? b.reglages : {};
    b.reglages = reparerReglages(fusion(defautsReglages(), ajout), defautsReglages());

    let ids = Object.keys(b.pages);
    if (ids.length === 0) {
      const p = nouvellePage('Accueil', 4, 5);
      b.pages[p.id] = p;
      ids = [p.id];
    }
    const accueil = enTexte(b.accueil, '');
    b.accueil = propre(b.pages, accueil) && !vide(b.pages[accueil]) ? accueil : ids[0];

    for (const id of ids) {
      const p = b.pages[id];
      p.id = id;
      p.nom = vide(p.nom) ? 'Page' : enTexte(p.nom, 'Page');
      p.lignes = taille(p.lignes, 4);
      p.colonnes = taille(p.colonnes, 5);
      // Cut to rows × columns or padded with null; a hole in an array made in memory counts as null.
      const cases = vide(p.cases) ? [] : p.cases;
      p.cases = Array.from({ length: p.lignes * p.colonnes }, (_, i) => normaliserCase(cases[i]));
      if (propre(p, 'retourAuto') && typeof p.retourAuto !== 'boolean') p.retourAuto = false;
    }
    return b;
  }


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
    const c = (label, emoji, categorie, autres) => Object.assign({
      label, texte: '', image: null, emoji, categorie, action: 'parler', lien: null, ajouterMessage: true,
    }, autres);
    const retour = c('retour', '⬅️', 'dossier', { action: 'retour', ajouterMessage: false });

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
    manger.cases = [
      c('pomme', '🍎', 'nom'), c('banane', '🍌', 'nom'), c('pain', '🍞', 'nom'), c('gâteau', '🎂', 'nom'),
      c('pâtes', '🍝', 'nom'), c('pizza', '🍕', 'nom'), c('yaourt', '🥣', 'nom'), c('eau', '💧', 'nom'),
      c('jus', '🧃', 'nom'), c('chaud', '♨️', 'adjectif'), c('froid', '🧊', 'adjectif'), clone(retour),
    ];
    jouer.cases = [
      c('console', '🎮', 'nom'), c('ballon', '⚽', 'nom'), c('musique', '🎵', 'nom'), c('dessin', '🎨', 'nom'),
      c('dehors', '🌳', 'nom'), c('tablette', '📱', 'nom'), c('avec moi', '🤝', 'personne'),
      c('mon tour', '☝️', 'social', { texte: "c'est mon tour" }),
      c('gagné', '🏆', 'adjectif'), c('perdu', '😞', 'adjectif'), c('encore', '🔁', 'adjectif'), clone(retour),
    ];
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

  /* ---------- Voix ---------- */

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
      } catch (e) {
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
        try { global.AndroidBridge.speak(t, debit, hauteur); } catch (e) { /* the app's affair */ }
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
      } catch (e) { /* no speech rather than a broken page */ }
    },

    stop() {
      const pont = global.AndroidBridge;
      if (Voix.android() && typeof pont.stop === 'function') {
        try { pont.stop(); } catch (e) { /* the app's affair */ }
        return;
      }
      const s = synthese();
      if (s && typeof s.cancel === 'function') {
        try { s.cancel(); } catch (e) { /* nothing to stop */ }
      }
    },
  };

  /* ---------- Lecteur ---------- */

  class Lecteur {}

  /* ---------- Module ---------- */

  global.CAA = {
    CATEGORIES, ACTIONS, Lecteur, Voix, normaliser, nouveauTableau, nouvellePage, defautsReglages, demo, uid, clone,
  };
})(this);
