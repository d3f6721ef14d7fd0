/* Zelvane CAA — éditeur de tableaux.

   Contents (each section ends with the function that wires its handlers):
   1. Constants and state
   2. Guarded helpers: storage, element builder
   3. Workspace: status line, draft, loading, pages list, page bar, editing grid (selection, Delete,
      drag and drop), board and page names, resizing, home page, deleting and adding pages, heartbeat
   4. Cell panel: rendreProps, the selected cell, copy / paste / clear, image pipeline
   5. Files, shortcuts and test mode: new, demonstration, open, save, file name, keyboard, test layer
   6. Settings dialog
   7. Tablet send and donation
   8. Start-up */
/* global CAA */
(function () {
  'use strict';

  /* ---------- 1. Constants and state ---------- */

  const CLE_BROUILLON = 'caa-editeur-brouillon';
  const LIEN_DON = 'https://A-METTRE-ICI';
  const DELAI_BROUILLON = 600;
  const DELAI_ETAT = 3500;
  const PERIODE_PING = 20000;
  const DELAI_REVOCATION = 5000;
  const TAILLE_PHOTO = 400;
  const TYPE_CASE = 'text/caa-case';

  // Launcher mode: served by our own launcher on the loopback address, whatever the port.
  const LOCAL = location.protocol === 'http:'
    && (location.hostname === '127.0.0.1' || location.hostname === 'localhost');

  let T = null;
  let pageId = null;
  let sel = -1;
  let pressePapier = null;
  let lecteurTest = null;
  let minuteurBrouillon = null;
  let minuteurEtat = null;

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

  function ecrireBrouillon() {
    minuteurBrouillon = null;
    if (!ecrireStockage(CLE_BROUILLON, JSON.stringify(T))) {
      etat('⚠ Brouillon trop gros pour la sauvegarde auto : pensez à enregistrer (.caa)');
    }
  }

  function modifie() {
    clearTimeout(minuteurBrouillon);
    minuteurBrouillon = setTimeout(ecrireBrouillon, DELAI_BROUILLON);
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
      modifie();
    });
    $('nomPage').addEventListener('input', (e) => {
      page().nom = e.target.value || 'Page';
      rendrePages();
      modifie();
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
    if (LOCAL) setInterval(battreCoeur, PERIODE_PING);
  }

  /* ---------- 4. Cell panel ---------- */

  // Hook: the form of a selected cell (sel ≥ 0) is built here; until it exists every state shows the guide.
  function rendreProps() {
    const panneau = $('proprietes');
    panneau.replaceChildren(
      el('h2', '', 'Case'),
      el('p', 'aide', 'Cliquez sur une case de la grille pour lui donner un texte, une image, une couleur et une action.'),
      el('hr'),
      el('h2', '', 'Raccourcis'),
    );
    const raccourcis = el('p', 'aide');
    ['Ctrl+S : enregistrer', 'Suppr : vider la case sélectionnée', 'Ctrl+C / Ctrl+V : copier / coller une case', 'Échap : quitter le test']
      .forEach((ligne, k) => {
        if (k > 0) raccourcis.append(el('br'));
        raccourcis.append(ligne);
      });
    panneau.append(raccourcis);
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

  function copier() {
    const c = caseCourante(false);
    if (!c) return;
    pressePapier = CAA.clone(c);
    etat('Case copiée');
    rendreProps();
  }

  function coller() {
    if (!pressePapier || sel < 0 || sel >= page().cases.length) return;
    page().cases[sel] = CAA.clone(pressePapier);
    apresEditionCases();
  }

  function vider() {
    if (sel < 0 || sel >= page().cases.length) return;
    viderCase(sel);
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
    if (e.ctrlKey && lettre === 'c') copier();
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

  // Hook: btnReglages and dlgReglages are wired here.

  /* ---------- 7. Tablet send and donation ---------- */

  // Hook: the send dialog (launcher mode only) and the donation dialog, with LIEN_DON, are wired here.
  function brancherEnvoiEtDon() {
    $('btnTablette').hidden = !LOCAL;
  }

  /* ---------- 8. Start-up ---------- */

  function lireBrouillon() {
    const texte = lireStockage(CLE_BROUILLON);
    if (texte === null) return null;
    try {
      return { tableau: JSON.parse(texte) };
    } catch {
      return null;
    }
  }

  function demarrer() {
    brancherEspace();
    brancherFichiers();
    brancherEnvoiEtDon();
    const brouillon = lireBrouillon();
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
