/* Zelvane CAA — éditeur de tableaux.

   Contents (each section ends with the function that wires its handlers):
   1. Constants and state
   2. Guarded helpers: storage (local storage, and IndexedDB for a draft too big for it), element builder
   3. Workspace: status line, draft, history (undo / redo), loading, pages list, page bar, editing grid
      (selection, Delete, drag and drop), board and page names, resizing, home page, deleting and adding pages,
      heartbeat
   4. Cell panel: rendreProps, the selected cell, copy / paste / clear, image pipeline
   5. Files, shortcuts and test mode: new, demonstration, open, save, file name, keyboard, test layer
   6. Settings dialog: rendreReglages, lireReglages, trying the voice, key lists (clear, capture), late voices
   7. Tablet send and donation
   8. Printing: one sheet per page, home page first
   9. Start-up */
/* global CAA */
(function () {
  'use strict';

  /* ---------- 1. Constants and state ---------- */

  const CLE_BROUILLON = 'caa-editeur-brouillon';
  // When the draft was written to local storage: a draft kept in IndexedDB carries its own date, the newer wins.
  const CLE_DATE_BROUILLON = 'caa-editeur-brouillon-date';
  const BASE_BROUILLON = 'caa-editeur';
  const MAGASIN_BROUILLON = 'brouillon';
  const ENTREE_BROUILLON = 'brouillon';
  const LIEN_DON = 'https://A-METTRE-ICI';
  const DELAI_BROUILLON = 600;
  const DELAI_ETAT = 3500;
  const PERIODE_PING = 20000;
  const DELAI_REVOCATION = 5000;
  const TAILLE_PHOTO = 400;
  const TAILLE_PICTO = 300;
  const MAX_RESULTATS = 40;
  const TYPE_CASE = 'text/caa-case';
  const ESSAI_VOIX = "Bonjour, je m'appelle Zelvane.";
  const TEXTE_CAPTURE = '⌨ Ajouter';
  const TEXTE_ATTENTE = 'Appuyez sur la touche…';
  // The history keeps at most this many steps and about this much memory besides the board; oldest dropped first.
  const MAX_ETAPES = 100;
  const MAX_OCTETS_HISTORIQUE = 64 * 1024 * 1024;
  // Rough cost of one copied cell (object, its slot, a share of its page) in the history's memory estimate.
  const OCTETS_CASE = 120;

  // Launcher mode: served by our own launcher on the loopback address, whatever the port.
  const LOCAL = location.protocol === 'http:'
    && (location.hostname === '127.0.0.1' || location.hostname === 'localhost');

  // The pictogram service's two origins; in launcher mode the launcher's relay routes stand in for them.
  const ORIGINE_ARASAAC_API = 'https://api.arasaac.org';
  const ORIGINE_ARASAAC_IMG = 'https://static.arasaac.org';
  const ARASAAC_API = `${LOCAL ? '/arasaac-api' : ORIGINE_ARASAAC_API}/v1/pictograms/fr/search/`;
  // An id from the service is encoded, so that it can only name a picture under /pictograms/.
  const ARASAAC_IMG = (id) => {
    const e = encodeURIComponent(id);
    return `${LOCAL ? '/arasaac-img' : ORIGINE_ARASAAC_IMG}/pictograms/${e}/${e}_300.png`;
  };

  let T = null;
  let pageId = null;
  let sel = -1;
  let pressePapier = null;
  let lecteurTest = null;
  let minuteurBrouillon = null;
  let minuteurEtat = null;
  // Where the last draft went: 'local', 'base' (IndexedDB) or null when it could not be written.
  let lieuBrouillon = null;
  // The settings dialog's key capture while it waits for a key: { bouton, ecouteur }.
  let capture = null;
  // History: `present` is the board as of the last edit, frozen; `passe` the states before each step (oldest
  // first), `futur` the states undone (next to redo last); `rafale` the field being typed in: { champ, quand }.
  let present = null;
  let passe = [];
  let futur = [];
  let rafale = null;

  const $ = (id) => document.getElementById(id);

  /* ---------- 2. Guarded helpers ---------- */

  // Storage may be missing (privacy settings) or full: null when nothing could be read.
  function lireStockage(cle) {
    try {
      return window.localStorage.getItem(cle);
    } catch {
      return null;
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

  // IndexedDB holds the draft that local storage refuses. Every call settles: null when nothing could be read,
  // false when nothing could be written; the database is opened for each call and closed after it.
  function baseBrouillon(mode, agir) {
    return new Promise((resolve) => {
      try {
        const ouverture = window.indexedDB.open(BASE_BROUILLON, 1);
        ouverture.onupgradeneeded = () => ouverture.result.createObjectStore(MAGASIN_BROUILLON);
        ouverture.onerror = () => resolve(null);
        ouverture.onsuccess = () => {
          const base = ouverture.result;
          try {
            const tx = base.transaction(MAGASIN_BROUILLON, mode);
            const requete = agir(tx.objectStore(MAGASIN_BROUILLON));
            tx.oncomplete = () => { base.close(); resolve(mode === 'readonly' ? requete.result ?? null : true); };
            tx.onabort = () => { base.close(); resolve(null); };
          } catch {
            base.close();
            resolve(null);
          }
        };
      } catch {
        resolve(null);
      }
    });
  }

  const lireBase = () => baseBrouillon('readonly', (magasin) => magasin.get(ENTREE_BROUILLON));
  const ecrireBase = async (entree) => (await baseBrouillon('readwrite', (magasin) => magasin.put(entree, ENTREE_BROUILLON))) === true;
  const effacerBase = () => baseBrouillon('readwrite', (magasin) => magasin.delete(ENTREE_BROUILLON));

  // An element with its class and its text; user text always goes in as text, never as markup.
  function el(tag, classe, texte) {
    const e = document.createElement(tag);
    if (classe) e.className = classe;
    if (texte !== undefined) e.textContent = texte;
    return e;
  }

  const propre = (o, k) => o !== null && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k);

  // The board's own page of that id (never an inherited name such as "constructor").
  const pageDe = (id) => (typeof id === 'string' && propre(T.pages, id) ? T.pages[id] : null);

  /* ---------- 3. Workspace ---------- */

  function etat(txt) {
    const zone = $('etat');
    zone.textContent = txt;
    clearTimeout(minuteurEtat);
    minuteurEtat = setTimeout(() => { zone.textContent = ''; }, DELAI_ETAT);
  }

  // Local storage first; a draft it refuses (full, as photos fill it) goes to IndexedDB, and only when both
  // refuse is the user warned. Each place is dated so that the newer draft is the one restored.
  async function ecrireBrouillon() {
    minuteurBrouillon = null;
    const texte = JSON.stringify(T);
    const date = Date.now();
    if (ecrireStockage(CLE_BROUILLON, texte)) {
      ecrireStockage(CLE_DATE_BROUILLON, String(date));
      if (lieuBrouillon !== 'local') effacerBase();
      lieuBrouillon = 'local';
      return;
    }
    if (await ecrireBase({ texte, date })) {
      if (lieuBrouillon !== 'base') etat('Brouillon trop gros pour le stockage local : gardé dans la base du navigateur');
      lieuBrouillon = 'base';
      return;
    }
    lieuBrouillon = null;
    etat('⚠ Brouillon trop gros pour la sauvegarde auto : pensez à enregistrer (.caa)');
  }

  function programmerBrouillon() {
    clearTimeout(minuteurBrouillon);
    minuteurBrouillon = setTimeout(ecrireBrouillon, DELAI_BROUILLON);
  }

  // Every edit ends here. `champ` names the field being typed in: edits of one field less than 600 ms apart
  // make one history step, as they make one draft write.
  function modifie(champ) {
    noterEtape(champ);
    programmerBrouillon();
  }

  // A state of the history shares the board's strings (pictures above all) and copies only pages and cells;
  // a page that did not change keeps the copy of the state before, so unchanged pages cost nothing more.
  const copierPage = (p) => ({ ...p, cases: p.cases.map((c) => c && { ...c }) });

  function memesMembres(a, b) {
    const cles = Object.keys(a);
    return cles.length === Object.keys(b).length && cles.every((k) => k === 'cases' || a[k] === b[k]);
  }

  function memePage(p, q) {
    return memesMembres(p, q) && p.cases.length === q.cases.length
      && p.cases.every((c, i) => (c && q.cases[i] ? memesMembres(c, q.cases[i]) : c === q.cases[i]));
  }

  function figer(t, avant) {
    const anciennes = new Map(avant ? avant.pages.map((p) => [p.id, p]) : []);
    return {
      tete: JSON.stringify({ ...t, pages: null }),
      pages: Object.values(t.pages).map((p) => {
        const ancienne = anciennes.get(p.id);
        return ancienne && memePage(p, ancienne) ? ancienne : copierPage(p);
      }),
    };
  }

  const memeEtat = (a, b) => a.tete === b.tete && a.pages.length === b.pages.length && a.pages.every((p, i) => p === b.pages[i]);

  function degeler(etape) {
    const t = JSON.parse(etape.tete);
    t.pages = {};
    for (const p of etape.pages) t.pages[p.id] = copierPage(p);
    return t;
  }

  // What the history holds besides the board: its page and cell copies, its settings text, and the pictures that
  // the board no longer shows (data URLs: one byte a character; other texts counted at two).
  function poidsHistorique() {
    const actuelles = new Set();
    for (const p of Object.values(T.pages)) for (const c of p.cases) if (c && c.image) actuelles.add(c.image);
    const copies = new Set();
    const images = new Set();
    let octets = 0;
    for (const etape of passe.concat(futur)) {
      octets += 2 * etape.tete.length;
      for (const p of etape.pages) {
        if (copies.has(p)) continue;
        copies.add(p);
        octets += OCTETS_CASE * p.cases.length;
        for (const c of p.cases) {
          if (!c) continue;
          octets += 2 * (c.label.length + c.texte.length + c.emoji.length);
          if (c.image && !actuelles.has(c.image)) images.add(c.image);
        }
      }
    }
    for (const image of images) octets += image.length;
    return octets;
  }

  function bornerHistorique() {
    if (passe.length > MAX_ETAPES) passe.splice(0, passe.length - MAX_ETAPES);
    while (passe.length && poidsHistorique() > MAX_OCTETS_HISTORIQUE) passe.shift();
  }

  function noterEtape(champ) {
    const maintenant = Date.now();
    const suite = champ !== undefined && rafale !== null && rafale.champ === champ && maintenant - rafale.quand < DELAI_BROUILLON;
    rafale = champ === undefined ? null : { champ, quand: maintenant };
    const etape = figer(T, present);
    // The first board of the page starts the history; an edit that changed nothing makes no step.
    if (present && memeEtat(etape, present)) return;
    if (present && !suite) passe.push(present);
    present = etape;
    futur = [];
    bornerHistorique();
    rendreHistorique();
  }

  // The page shown afterwards: the shown one while it exists and changed (or nothing else did), else the
  // first page that changed, else the home page. The selection stays only on a page that stays shown.
  function revenirA(etape) {
    const avant = new Map(present.pages.map((p) => [p.id, p]));
    const changees = etape.pages.filter((p) => avant.get(p.id) !== p).map((p) => p.id);
    T = degeler(etape);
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

  // The normaliser throws for a value that is not a board: nothing is changed then.
  function charger(t, msg) {
    T = CAA.normaliser(t);
    pageId = T.accueil;
    sel = -1;
    rendreTout();
    modifie();
    if (msg) etat(msg);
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

  function rendrePages() {
    const liste = $('listePages');
    liste.replaceChildren();
    for (const p of Object.values(T.pages)) {
      const rangee = el('li', p.id === pageId ? 'actif' : '');
      const remplies = p.cases.filter((c) => c).length;
      rangee.append(
        el('span', 'nom', (p.id === T.accueil ? '⭐ ' : '') + p.nom),
        el('span', 'nb', `${remplies}/${p.cases.length}`),
      );
      rangee.addEventListener('click', () => afficherPage(p.id));
      liste.append(rangee);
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

  function rendreGrille() {
    const grille = $('grilleEdition');
    const p = page();
    // Keyboard users keep their place: the cell that had focus gets it back once the grid is rebuilt.
    const focus = grille.contains(document.activeElement) ? [...grille.children].indexOf(document.activeElement) : -1;
    grille.replaceChildren();
    grille.style.gridTemplateColumns = `repeat(${p.colonnes}, minmax(0, 1fr))`;
    grille.style.gridTemplateRows = `repeat(${p.lignes}, minmax(70px, 1fr))`;
    p.cases.forEach((c, i) => {
      const e = construireCase(c, i);
      e.tabIndex = 0;
      brancherCase(e, c, i);
      grille.append(e);
    });
    if (focus >= 0 && focus < grille.children.length) grille.children[focus].focus();
  }

  function badge(c) {
    if (c.action === 'lien') {
      const cible = pageDe(c.lien);
      return cible ? `➜ ${cible.nom}` : '⚠ page à choisir';
    }
    return `⚙ ${propre(CAA.ACTIONS, c.action) ? CAA.ACTIONS[c.action] : c.action}`;
  }

  function construireCase(c, i) {
    const e = el('div', 'caa-case');
    if (!c) {
      e.classList.add('caa-vide');
      e.textContent = '+';
    } else {
      const cat = propre(CAA.CATEGORIES, c.categorie) ? CAA.CATEGORIES[c.categorie] : CAA.CATEGORIES.aucune;
      e.style.background = cat.fond;
      e.style.borderColor = cat.bord;
      if (c.action === 'lien') e.classList.add('caa-dossier');
      let visuel = null;
      if (c.image) {
        visuel = el('img', 'caa-case-img');
        visuel.src = c.image;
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

  function selectionner(i) {
    sel = i;
    rendreGrille();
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
      c.image = await reduireImage(await lireFichier(fichier, 'dataurl'), TAILLE_PHOTO, 'image/jpeg');
    } catch {
      etat('⚠ Image illisible');
      return;
    }
    if (!c.label) c.label = nomSansExtension(fichier.name);
    apresEditionCases();
  }

  function deposer(e, i) {
    const p = page();
    const donnees = e.dataTransfer;
    if (donnees.types.includes(TYPE_CASE)) {
      const j = indexGlisse(donnees.getData(TYPE_CASE), p);
      if (j < 0 || j === i) return;
      [p.cases[i], p.cases[j]] = [p.cases[j], p.cases[i]];
      sel = i;
      apresEditionCases();
      return;
    }
    const fichier = donnees.files[0];
    if (fichier && fichier.type.startsWith('image/')) deposerImage(fichier, i);
  }

  function brancherCase(e, c, i) {
    e.addEventListener('click', () => selectionner(i));
    // One press of Delete empties one cell: the focused one here, so the page-wide shortcut
    // (which empties the selected cell) must not see this press too.
    e.addEventListener('keydown', (ev) => {
      if (ev.key !== 'Delete') return;
      ev.stopPropagation();
      viderCase(i);
    });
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

  // Counts are whole numbers from 1 to 12; a fraction is dropped, 0 or a blank keeps the current count.
  function compte(champ, actuel) {
    const n = Math.trunc(Number($(champ).value));
    return Math.min(12, Math.max(1, Number.isNaN(n) || n === 0 ? actuel : n));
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
    if (LOCAL) setInterval(battreCoeur, PERIODE_PING);
  }

  /* ---------- 4. Cell panel ---------- */

  const RACCOURCIS = ['Ctrl+S : enregistrer', 'Suppr : vider la case sélectionnée', 'Ctrl+C / Ctrl+V : copier / coller une case', 'Échap : quitter le test'];

  function rendreGuide(panneau) {
    const raccourcis = el('p', 'aide');
    RACCOURCIS.forEach((ligne, k) => {
      if (k > 0) raccourcis.append(el('br'));
      raccourcis.append(ligne);
    });
    panneau.append(
      el('h2', '', 'Case'),
      el('p', 'aide', 'Cliquez sur une case de la grille pour lui donner un texte, une image, une couleur et une action.'),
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

  function option(valeur, texte, choisie) {
    const o = el('option', '', texte);
    o.value = valeur;
    o.selected = choisie;
    return o;
  }

  function rangee(...enfants) {
    const r = el('div', 'rangee');
    r.append(...enfants);
    return r;
  }

  function rendreProps() {
    const panneau = $('proprietes');
    panneau.replaceChildren();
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
    for (const [cle, cat] of Object.entries(CAA.CATEGORIES)) {
      const b = bouton('', cat.nom, cle === c.categorie ? 'actif' : '');
      b.dataset.categorie = cle;
      b.style.background = cat.fond;
      b.style.borderColor = cat.bord;
      couleurs.append(b);
    }

    const action = el('select');
    action.id = 'pAction';
    for (const [cle, nom] of Object.entries(CAA.ACTIONS)) action.append(option(cle, nom, cle === c.action));

    const lien = el('select');
    lien.id = 'pLien';
    lien.append(option('', '— choisir —', true));
    for (const autre of Object.values(T.pages)) {
      if (autre.id !== p.id) lien.append(option(autre.id, autre.nom, autre.id === c.lien));
    }
    const blocLien = el('div');
    blocLien.id = 'pBlocLien';
    blocLien.append(etiquette('Page à ouvrir', 'pLien'), lien, rangee(bouton('pNouvellePageLien', '＋ Créer une nouvelle page')));

    const ajouter = el('input');
    ajouter.type = 'checkbox';
    ajouter.id = 'pAjouter';
    ajouter.checked = c.ajouterMessage;
    const blocAjouter = el('label', 'coche');
    blocAjouter.id = 'pBlocAjouter';
    blocAjouter.append(ajouter, 'Ajouter le mot à la phrase');

    const recherche = el('div', 'recherche');
    recherche.append(champTexte('pRech', c.label, 'Rechercher (ex : manger)'), bouton('pChercher', '🔍'));
    const resultats = el('div', 'resultats');
    resultats.id = 'pResultats';

    const photo = el('input');
    photo.type = 'file';
    photo.id = 'pPhoto';
    photo.accept = 'image/*';
    photo.hidden = true;
    const boutonPhoto = el('label', 'btn', '🖼 Photo / image…');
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
      rangee(bouton('pEcouter', '🔊 Écouter'), bouton('pCopier', '📋 Copier'), boutonColler, bouton('pVider', '🗑 Vider', 'danger')),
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
      label: '', texte: '', image: null, emoji: '', categorie: 'aucune', action: 'parler', lien: null, ajouterMessage: true,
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

  async function choisirPicto(b, id, nom) {
    b.disabled = true;
    const cible = cibleImage();
    try {
      cible.c.image = await urlVersDataURL(ARASAAC_IMG(id));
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
      cible.c.image = await reduireImage(await lireFichier(f, 'dataurl'), TAILLE_PHOTO, 'image/jpeg');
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
    if (c) CAA.Voix.parler(c.texte || c.label, T.reglages);
  }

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
      ecrire(caseCourante(true), e.target.value);
      maj(`${id} ${pageId} ${sel}`);
    });
  }

  function brancherPanneau() {
    surSaisie('pLabel', (c, v) => { c.label = v; });
    surSaisie('pTexte', (c, v) => { c.texte = v; });
    surSaisie('pEmoji', (c, v) => { c.emoji = v.trim(); });
    $('pLabel').addEventListener('change', (e) => {
      if (!$('pResultats').children.length) $('pRech').value = e.target.value;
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

  function lireFichier(f, mode) {
    return new Promise((resolve, reject) => {
      const lecteur = new FileReader();
      lecteur.onload = () => resolve(lecteur.result);
      lecteur.onerror = () => reject(lecteur.error);
      if (mode === 'texte') lecteur.readAsText(f, 'utf-8');
      else lecteur.readAsDataURL(f);
    });
  }

  // Never enlarges; JPEG gets a white background since it has no transparency.
  function reduireImage(src, max, format) {
    return new Promise((resolve, reject) => {
      const img = new Image();
      img.crossOrigin = 'anonymous';
      img.onerror = () => reject(new Error('image illisible'));
      img.onload = () => {
        try {
          const w = img.naturalWidth;
          const h = img.naturalHeight;
          const k = Math.min(1, max / Math.max(w, h));
          const canevas = document.createElement('canvas');
          canevas.width = Math.max(1, Math.round(w * k));
          canevas.height = Math.max(1, Math.round(h * k));
          const g = canevas.getContext('2d');
          if (format === 'image/jpeg') {
            g.fillStyle = '#fff';
            g.fillRect(0, 0, canevas.width, canevas.height);
          }
          g.drawImage(img, 0, 0, canevas.width, canevas.height);
          resolve(canevas.toDataURL(format, 0.85));
        } catch (e) {
          reject(e);
        }
      };
      img.src = src;
    });
  }

  // The picture's origin may answer a missing picture with 200 and an HTML page: decoding then fails
  // with "image illisible", as for any body that is not an image.
  async function urlVersDataURL(url) {
    const r = await fetch(url);
    if (!r.ok) throw new Error(`HTTP ${r.status}`);
    return reduireImage(await lireFichier(await r.blob(), 'dataurl'), TAILLE_PICTO, 'image/png');
  }

  /* ---------- 5. Files, shortcuts and test mode ---------- */

  function nouveau() {
    if (confirm("Créer un nouveau tableau vide ? (pensez à enregistrer l'actuel)")) charger(CAA.nouveauTableau(), 'Nouveau tableau');
  }

  function chargerDemo() {
    if (confirm('Remplacer le tableau actuel par la démo ?')) charger(CAA.demo(), 'Démo chargée');
  }

  async function ouvrir(e) {
    const champ = e.target;
    const f = champ.files[0];
    if (!f) return;
    try {
      charger(JSON.parse(await lireFichier(f, 'texte')), `« ${f.name} » ouvert`);
    } catch (err) {
      alert("Impossible d'ouvrir ce fichier : " + err.message);
    } finally {
      // The same file chosen again must open again.
      champ.value = '';
    }
  }

  // A name of blanks alone would leave ".caa": such a board is saved as "tableau.caa" too.
  function nomFichier(n) {
    const nom = (n || 'tableau').replace(/[\\/:*?"<>|]+/g, '_').trim();
    return (nom || 'tableau') + '.caa';
  }

  function enregistrer() {
    const blob = new Blob([JSON.stringify(T)], { type: 'application/octet-stream' });
    const nom = nomFichier(T.nom);
    const url = URL.createObjectURL(blob);
    const lien = el('a');
    lien.href = url;
    lien.download = nom;
    document.body.append(lien);
    lien.click();
    lien.remove();
    setTimeout(() => URL.revokeObjectURL(url), DELAI_REVOCATION);
    etat(`Enregistré : ${nom} (${Math.round(blob.size / 1024)} Ko) – copiez-le sur la tablette`);
  }

  function dansUnChamp() {
    const e = document.activeElement;
    return !!e && ['INPUT', 'TEXTAREA', 'SELECT'].includes(e.tagName);
  }

  function surTouche(e) {
    if (lecteurTest) {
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
    if (dansUnChamp()) return;
    if (e.ctrlKey && (lettre === 'y' || (lettre === 'z' && e.shiftKey))) {
      e.preventDefault();
      retablir();
    } else if (e.ctrlKey && lettre === 'z') {
      e.preventDefault();
      annuler();
    } else if (e.ctrlKey && lettre === 'c') copier();
    else if (e.ctrlKey && lettre === 'v') coller();
    else if (e.key === 'Delete') vider();
  }

  function tester() {
    if (lecteurTest) return;
    const zone = $('zoneTest');
    zone.hidden = false;
    // A button left focused under the layer would otherwise react to the switch's Enter or Space.
    if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
    lecteurTest = new CAA.Lecteur(zone, T, {
      boutonsSupplementaires: [{ icone: '✖', titre: 'Quitter le test', action: fermerTest, libre: true }],
    });
  }

  function fermerTest() {
    if (lecteurTest) {
      lecteurTest.detruire();
      lecteurTest = null;
    }
    $('zoneTest').hidden = true;
  }

  function brancherFichiers() {
    $('btnNouveau').addEventListener('click', nouveau);
    $('btnDemo').addEventListener('click', chargerDemo);
    $('fichierOuvrir').addEventListener('change', ouvrir);
    $('btnEnregistrer').addEventListener('click', enregistrer);
    $('btnTester').addEventListener('click', tester);
    document.addEventListener('keydown', surTouche);
  }

  /* ---------- 6. Settings dialog ---------- */

  // The space bar's key value is a single blank, which would show as nothing.
  const nomTouche = (touche) => (touche === ' ' ? 'Espace' : touche);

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
    voix.replaceChildren(new Option('Voix française par défaut', ''));
    for (const { name } of CAA.Voix.liste()) voix.append(new Option(name, name, false, name === v.nom));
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
    bouton.classList.add('attente');
    bouton.textContent = TEXTE_ATTENTE;
    document.addEventListener('keydown', ecouteur, true);
    capture = { bouton, ecouteur };
  }

  function brancherReglages() {
    const dialogue = $('dlgReglages');
    $('btnReglages').addEventListener('click', ouvrirReglages);
    dialogue.addEventListener('input', lireReglages);
    dialogue.addEventListener('change', lireReglages);
    // A wait left open past the dialog would swallow the next key typed anywhere in the editor.
    dialogue.addEventListener('close', arreterCapture);
    $('rEssaiVoix').addEventListener('click', () => CAA.Voix.parler(ESSAI_VOIX, T.reglages));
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

  // Hook: the send dialog (launcher mode only) and the donation dialog, with LIEN_DON, are wired here.
  function brancherEnvoiEtDon() {
    $('btnTablette').hidden = !LOCAL;
  }

  /* ---------- 8. Printing ---------- */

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

  /* ---------- 9. Start-up ---------- */

  // The newer of the two drafts that parses, local storage's being the older when undated.
  async function lireBrouillon() {
    const local = { texte: lireStockage(CLE_BROUILLON), date: Number(lireStockage(CLE_DATE_BROUILLON)) || 0 };
    const base = await lireBase();
    const brouillons = [local];
    if (base && typeof base.texte === 'string') brouillons.push({ texte: base.texte, date: Number(base.date) || 0 });
    brouillons.sort((a, b) => b.date - a.date);
    for (const { texte } of brouillons) {
      if (texte === null) continue;
      try {
        return { tableau: JSON.parse(texte) };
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
    brancherImpression();
    const brouillon = await lireBrouillon();
    try {
      if (brouillon) charger(brouillon.tableau, 'Brouillon restauré');
      else charger(CAA.demo(), 'Bienvenue ! Voici un tableau de démonstration.');
    } catch {
      // A draft that is not a board: the demonstration replaces it 600 ms later.
      charger(CAA.demo());
    }
  }

  demarrer();
})();
