/* Zelvane CAA — code partagé par le mode test de l'éditeur Windows et l'application Android :
   modèle de tableau, synthèse vocale et lecteur. */
(function (global) {
  'use strict';

  /* ---------- Modèle de tableau ---------- */

  const CATEGORIES = {};
  const ACTIONS = {};
  function uid() {}
  function clone(v) { return JSON.parse(JSON.stringify(v)); }
  function defautsReglages() {}
  function nouvellePage() {}
  function nouveauTableau() {}
  function normaliser(t) { return t; }
  function demo() {}

  /* ---------- Voix ---------- */

  const Voix = {};

  /* ---------- Lecteur ---------- */

  const TAG_LIBRE = 'data-caa-libre';
  const CLASSES_SCAN = ['caa-scan', 'caa-scan-groupe'];
  // Les minuteries du navigateur débordent au-delà de 2^31 − 1 ms et se déclenchent alors sans délai.
  const DELAI_MAX = 2147483647;

  // Un réglage numérique rendu entier, tronqué vers zéro ; ce qui n'est pas un nombre compte pour 0.
  function entier(v) {
    const n = Math.trunc(Number(v));
    return Number.isNaN(n) ? 0 : n;
  }

  // Un texte de l'utilisateur (étiquette, nom, texte…) ; une valeur vide donne le texte vide.
  function texte(v) {
    return v ? String(v) : '';
  }

  // Une liste de touches ; un fichier retouché à la main peut donner une seule touche sous forme de texte.
  function touches(v) {
    if (Array.isArray(v)) return v;
    return typeof v === 'string' ? [v] : [];
  }

  function el(tag, classe, contenu) {
    const e = document.createElement(tag);
    if (classe) e.className = classe;
    if (contenu !== undefined) e.textContent = contenu;
    return e;
  }

  // Image d'une case ou d'un mot : l'image l'emporte sur l'emoji.
  function visuel(source, classe) {
    if (source.image) {
      const img = el('img', classe);
      img.src = String(source.image);
      img.alt = '';
      img.draggable = false;
      return img;
    }
    if (source.emoji) return el('span', classe + ' caa-emoji', String(source.emoji));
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
      this._clavier = (e) => this._surTouche(e);
      this._toucher = (e) => this._surToucher(e);
      document.addEventListener('keydown', this._clavier, true);
      racine.addEventListener('pointerdown', this._toucher, true);
      racine.addEventListener('click', this._toucher, true);
      try {
        this.charger(tableau);
      } catch (e) {
        // Un lecteur qui n'a pas pu naître ne doit pas laisser d'écouteur derrière lui.
        this._retirerEcouteurs();
        throw e;
      }
    }

    get r() {
      return this.tableau.reglages;
    }

    charger(tableau) {
      let copie;
      try {
        copie = clone(tableau);
      } catch (e) {
        // undefined, une fonction ou une structure circulaire : ce n'est pas un tableau.
        copie = null;
      }
      const t = normaliser(copie);
      this.tableau = t;
      this.pageId = t.accueil;
      this.historique = [];
      this.phrase = [];
      this.afficher();
    }

    detruire() {
      this._arreterBalayage();
      this._retirerEcouteurs();
      this.racine.replaceChildren();
      Voix.stop();
    }

    _retirerEcouteurs() {
      document.removeEventListener('keydown', this._clavier, true);
      this.racine.removeEventListener('pointerdown', this._toucher, true);
      this.racine.removeEventListener('click', this._toucher, true);
    }

    // La page d'identifiant id, seulement si le tableau la porte en propre (pas « constructor », « __proto__ »…).
    _page(id) {
      const pages = this.tableau.pages;
      return typeof id === 'string' && Object.prototype.hasOwnProperty.call(pages, id) ? pages[id] : null;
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
      racine.replaceChildren();
      racine.classList.add('caa-lecteur');
      const taille = Number(r.tailleTexte);
      racine.style.setProperty('--caa-texte', String(Number.isFinite(taille) && taille > 0 ? taille : 1));
      this.boutonsBarre = [];

      const extras = Array.isArray(this.options.boutonsSupplementaires) ? this.options.boutonsSupplementaires : null;
      if (r.barreMessage) {
        racine.append(this._barre(page, extras || []));
      } else if (extras) {
        const seuls = el('div', 'caa-outils caa-outils-seuls');
        for (const b of extras) {
          const bouton = el('button', 'caa-outil', texte(b.icone) + ' ' + texte(b.titre));
          bouton.type = 'button';
          this._brancherExtra(bouton, b);
          seuls.append(bouton);
          this.boutonsBarre.push(bouton);
        }
        racine.append(seuls);
      }

      racine.append(el('div', 'caa-titre-page', texte(page.nom)));

      const grille = el('div', 'caa-grille');
      grille.style.gridTemplateColumns = `repeat(${page.colonnes}, minmax(0, 1fr))`;
      grille.style.gridTemplateRows = `repeat(${page.lignes}, minmax(0, 1fr))`;
      this.lignes = Array.from({ length: page.lignes }, () => []);
      page.cases.forEach((c, i) => {
        if (!c) {
          grille.append(el('div', 'caa-case caa-vide'));
          return;
        }
        grille.append(this._case(c, r, Math.floor(i / page.colonnes)));
      });
      racine.append(grille);
      this._demarrerBalayage();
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
          puce.append(el('span', 'caa-mot-txt', texte(mot.label)));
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
      ajouter('⌫', 'Effacer', () => { this.phrase.pop(); this.afficher(); });
      ajouter('🗑️', 'Tout effacer', () => { this.phrase = []; this.afficher(); });
      if (this.historique.length > 0) ajouter('⬅️', 'Retour', () => this.retour());
      if (page.id !== this.tableau.accueil) ajouter('🏠', 'Accueil', () => this.allerA(this.tableau.accueil, true));
      for (const x of extras) this._brancherExtra(ajouter(texte(x.icone), texte(x.titre)), x);
      barre.append(outils);
      return barre;
    }

    _brancherExtra(bouton, record) {
      if (record.libre) bouton.setAttribute(TAG_LIBRE, '');
      bouton.addEventListener('click', (e) => {
        if (typeof record.action === 'function') record.action(e);
      });
    }

    _case(c, r, ligne) {
      const cat = (Object.prototype.hasOwnProperty.call(CATEGORIES, c.categorie) && CATEGORIES[c.categorie]) || CATEGORIES.aucune;
      const b = el('button', c.action === 'lien' ? 'caa-case caa-dossier' : 'caa-case');
      b.type = 'button';
      b.style.background = cat.fond;
      b.style.borderColor = cat.bord;
      const v = visuel(c, 'caa-case-img');
      if (v) b.append(v);
      const label = texte(c.label);
      if (r.afficherTexte || !v) b.append(el('span', 'caa-case-txt', label));
      b.setAttribute('aria-label', label || 'case');
      b.addEventListener('click', () => this.activer(c));
      this.lignes[ligne].push(b);
      return b;
    }

    activer(c) {
      const r = this.r;
      const dit = texte(c.texte) || texte(c.label);
      switch (c.action) {
        case 'lien':
          if (c.texte && r.parlerAuToucher) this._dire(texte(c.texte));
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
            this.phrase.push({ label: texte(c.label), texte: dit, image: c.image || null, emoji: texte(c.emoji) });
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

    /* Balayage par contacteur */

    get _balayage() {
      const b = this.r.balayage;
      return b && typeof b === 'object' ? b : {};
    }

    _arreterBalayage() {
      clearInterval(this._minuteur);
      this._minuteur = null;
      this._effacerSurbrillance();
      this.bal = null;
    }

    _effacerSurbrillance() {
      for (const e of this.racine.querySelectorAll('.caa-scan, .caa-scan-groupe')) e.classList.remove(...CLASSES_SCAN);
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
        for (const e of groupe) e.classList.add('caa-scan-groupe');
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
      e.classList.add('caa-scan');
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
      // Le clic de script n'est pas « de confiance » : _surToucher le laisse passer jusqu'à l'élément.
      bal.groupes[bal.g][bal.i].click();
    }

    _antiRebond() {
      const maintenant = Date.now();
      const ecart = maintenant - this.dernierAppui;
      // Une horloge murale remise en arrière ne doit pas rendre le contacteur muet jusqu'à la rattraper.
      if (ecart >= 0 && ecart < entier(this._balayage.antiRebond)) return false;
      this.dernierAppui = maintenant;
      return true;
    }

    _surTouche(e) {
      if (!this.bal || !this.racine.isConnected) return;
      const reglage = this._balayage;
      const valide = touches(reglage.valider).includes(e.key);
      if (!valide && !touches(reglage.suivant).includes(e.key)) return;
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
    CATEGORIES, ACTIONS, Lecteur, Voix, normaliser, nouveauTableau, nouvellePage, defautsReglages, demo, uid, clone,
  };
})(this);
