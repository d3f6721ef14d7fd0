// @ts-check
/* Zelvane CAA — the editor's tablet send: the launcher's answer read, and each outcome put in words for its dialog.

   Envoi.demander(corps, appeler): posts the board's text to the launcher through `appeler` (fetch) and gives its
   answer as an object; rejects with the French text the dialog shows (its `cause` tells a PowerShell that cannot
   run). Envoi.issue(reponse): the device report turned into one outcome, { etat, blocs }: the status line, if any,
   and the dialog's content. Envoi.echec(texte, cause): the outcome of a failed send. Envoi.ATTENTE: the dialog's
   content while a send runs. No state of its own. */

/**
 * A block of the send dialog: a paragraph or an ordered list. A piece is a plain string (device names and error
 * texts among them, so they always go in as text), { gras } for bold or { rond } for the spinner.
 * @typedef {string | { gras: string } | { rond: boolean }} MorceauEnvoi
 * @typedef {{ classe?: string, texte: MorceauEnvoi[] } | { liste: MorceauEnvoi[][] }} BlocEnvoi
 */

(function (/** @type {typeof globalThis} */ global) {
  'use strict';

  const gras = (texte) => ({ gras: texte });
  const ROND = { rond: true };

  const AIDE_USB = [
    ['Branchez la tablette au PC avec son câble USB.'],
    [gras('Déverrouillez'), ' la tablette (écran allumé).'],
    [
      'Sur la tablette, touchez la notification « USB » et choisissez ',
      gras('« Transfert de fichiers »'),
      ' (ou « MTP »).',
    ],
    ["Ouvrez l'appli ", gras('Zelvane CAA'), ' au moins une fois sur la tablette.'],
    ['Cliquez sur ', gras('Réessayer'), '.'],
  ];

  const ETAPES_AUTORISATION = [
    ["Ouvrez l'appli ", gras('Zelvane CAA'), '.'],
    [
      'Touchez ',
      gras('« Autoriser »'),
      ' puis activez ',
      gras("« Autoriser l'accès pour gérer tous les fichiers »"),
      '.',
    ],
    ["Revenez dans l'appli : le tableau s'affiche aussitôt."],
  ];

  // The send dialog's content is a list of blocks: a paragraph { classe, texte } or an ordered list { liste }.
  const ATTENTE = [
    { classe: 'gros', texte: [ROND, 'Recherche de la tablette et envoi…'] },
    { classe: 'aide', texte: ["Cela peut prendre jusqu'à 30 secondes."] },
  ];

  const nomsAppareils = (liste) => liste.map((a) => `« ${a.nom} »`).join(', ');

  // The device report turned into one outcome (the first case that holds wins) and its status line, if any.
  function issue(reponse) {
    const appareils = Array.isArray(reponse.appareils) ? reponse.appareils : [];
    const directs = appareils.filter((a) => a.envoye === 'direct');
    const telechargements = appareils.filter((a) => a.envoye === 'telechargements');
    const usb = { liste: AIDE_USB };
    if (directs.length > 0 && directs.every((a) => a.autorisee === true)) {
      return {
        etat: 'Envoyé sur la tablette',
        blocs: [
          { classe: 'gros ok', texte: ['✅ Tableau envoyé sur ' + nomsAppareils(directs)] },
          {
            texte: [
              "Il s'affiche tout seul sur la tablette dans quelques secondes (appli ouverte), ou à la prochaine ouverture de l'appli.",
            ],
          },
        ],
      };
    }
    if (directs.length > 0) {
      return {
        etat: 'Déposé sur la tablette',
        blocs: [
          { classe: 'gros ok', texte: ['✅ Fichier déposé sur ' + nomsAppareils(directs)] },
          { classe: 'gros ko', texte: ['⚠ Une étape à faire une seule fois sur la tablette :'] },
          { liste: ETAPES_AUTORISATION },
          {
            classe: 'aide',
            texte: ["Si l'écran d'autorisation n'apparaît pas : appui long sur ⚙ › « Réception par câble USB »."],
          },
        ],
      };
    }
    if (telechargements.length > 0) {
      return {
        blocs: [
          {
            classe: 'gros ok',
            texte: ['📥 Fichier copié dans les ', gras('Téléchargements'), ' de ' + nomsAppareils(telechargements)],
          },
          {
            texte: [
              "L'appli Zelvane CAA n'a pas encore été ouverte sur cette tablette. Ouvrez-la une fois puis cliquez sur ",
              gras('Réessayer'),
              " : ensuite l'envoi sera automatique.",
            ],
          },
          { classe: 'aide', texte: ['Ou bien, sur la tablette : appui long sur ⚙ › Importer › Téléchargements.'] },
        ],
      };
    }
    if (appareils.some((a) => a.stockage === false)) {
      return {
        blocs: [
          { classe: 'gros ko', texte: ['🔒 Tablette détectée (' + nomsAppareils(appareils) + ') mais pas accessible'] },
          { texte: ['Elle est sans doute verrouillée ou en mode « recharge uniquement ».'] },
          usb,
        ],
      };
    }
    if (appareils.length > 0) {
      return { blocs: [{ classe: 'gros ko', texte: ['⚠ Envoi impossible vers ' + nomsAppareils(appareils)] }, usb] };
    }
    return { blocs: [{ classe: 'gros ko', texte: ['🔌 Aucune tablette trouvée'] }, usb] };
  }

  // When PowerShell cannot run, no tablet can be reached from this computer: the cable steps would mislead.
  function echec(texte, cause) {
    const aide =
      cause === 'powershell'
        ? {
            texte: [
              "L'envoi passe par Windows PowerShell, qui manque ou ne démarre pas sur cet ordinateur : le câble et la tablette n'y sont pour rien.",
            ],
          }
        : { liste: AIDE_USB };
    return {
      blocs: [
        { classe: 'gros ko', texte: ['⚠ ' + texte] },
        aide,
        {
          classe: 'aide',
          texte: ['Solution de secours : 💾 Enregistrer, puis copiez le fichier .caa sur la tablette.'],
        },
      ],
    };
  }

  // The launcher's answer as an object; any failure is raised with the French text the dialog shows.
  // The HTTP status says nothing more: the launcher answers every send with a JSON object.
  /** @param {(adresse: string, init: RequestInit) => Promise<Response>} appeler */
  async function demander(corps, appeler) {
    let reponse;
    try {
      reponse = await appeler('/envoyer-tablette', { method: 'POST', body: corps, cache: 'no-store' });
    } catch {
      throw new Error('Le programme Zelvane CAA ne répond pas (a-t-il été fermé ?)');
    }
    // Text that is not JSON is reported like JSON that is no object, with the status telling what answered.
    const r = await reponse.json().catch(() => null);
    if (r === null || typeof r !== 'object')
      throw new Error(`Réponse illisible du programme Zelvane CAA (HTTP ${reponse.status})`);
    if (r.erreur) throw new Error(String(r.erreur), { cause: r.cause });
    return r;
  }

  global.Envoi = { ATTENTE, demander, issue, echec };
})(this);
