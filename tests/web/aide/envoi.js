'use strict';
// The tablet send's outcomes, shared by the tests of its unit (envoi.test.js) and of the editor's dialog
// (editeur-envoi.test.js). The dialog as the user sees it is one line per paragraph ("(classes) text"), list items
// numbered, bold parts between asterisks, the spinner as ◌. An answer of the launcher is { json } (a 200 JSON
// body), { statut, texte } (any other body) or 'coupure' (the connection is refused, as when the launcher has
// stopped).

const ATTENTE = ['(gros) ◌Recherche de la tablette et envoi…', "(aide) Cela peut prendre jusqu'à 30 secondes."];
const AIDE_USB = [
  '1. Branchez la tablette au PC avec son câble USB.',
  '2. *Déverrouillez* la tablette (écran allumé).',
  '3. Sur la tablette, touchez la notification « USB » et choisissez *« Transfert de fichiers »* (ou « MTP »).',
  "4. Ouvrez l'appli *Zelvane CAA* au moins une fois sur la tablette.",
  '5. Cliquez sur *Réessayer*.',
];
const SECOURS = '(aide) Solution de secours : 💾 Enregistrer, puis copiez le fichier .caa sur la tablette.';

const appareil = (nom, autres = {}) => ({
  nom,
  stockage: true,
  appli: true,
  envoye: 'direct',
  autorisee: true,
  ...autres,
});

// One row per outcome of a send; `etat` is the status line it leaves ('' = none). Every row is played against the
// send's unit in Node; those marked `page` are played in the editor's dialog too, enough to show each kind of block
// and piece drawn, the status line set or not, and a real answer and a real network failure read by the page.
const ISSUES = [
  {
    trace: 'A: one tablet copied directly and authorised',
    page: true,
    reponse: { json: { appareils: [appareil('Galaxy Tab A')] } },
    etat: 'Envoyé sur la tablette',
    lignes: [
      '(gros ok) ✅ Tableau envoyé sur « Galaxy Tab A »',
      "Il s'affiche tout seul sur la tablette dans quelques secondes (appli ouverte), ou à la prochaine ouverture de l'appli.",
    ],
  },
  {
    trace: 'A: only the direct tablet is named when another got the file in its downloads',
    reponse: {
      json: {
        appareils: [
          appareil('Tab bleue', { appli: false, envoye: 'telechargements', autorisee: false }),
          appareil('Tab rouge'),
        ],
      },
    },
    etat: 'Envoyé sur la tablette',
    lignes: [
      '(gros ok) ✅ Tableau envoyé sur « Tab rouge »',
      "Il s'affiche tout seul sur la tablette dans quelques secondes (appli ouverte), ou à la prochaine ouverture de l'appli.",
    ],
  },
  {
    trace: 'B: two direct tablets, one not authorised, both named',
    page: true,
    reponse: {
      json: {
        appareils: [
          appareil('Tab 1'),
          appareil('Tab 2', { autorisee: false }),
          appareil('Disque', { stockage: false, envoye: '' }),
        ],
      },
    },
    etat: 'Déposé sur la tablette',
    lignes: [
      '(gros ok) ✅ Fichier déposé sur « Tab 1 », « Tab 2 »',
      '(gros ko) ⚠ Une étape à faire une seule fois sur la tablette :',
      "1. Ouvrez l'appli *Zelvane CAA*.",
      "2. Touchez *« Autoriser »* puis activez *« Autoriser l'accès pour gérer tous les fichiers »*.",
      "3. Revenez dans l'appli : le tableau s'affiche aussitôt.",
      "(aide) Si l'écran d'autorisation n'apparaît pas : appui long sur ⚙ › « Réception par câble USB ».",
    ],
  },
  {
    trace: 'C: the file landed in the downloads of the tablets without the app',
    reponse: {
      json: {
        appareils: [
          appareil('Tab A', { stockage: false, envoye: '' }),
          appareil('Tab B', { appli: false, envoye: 'telechargements', autorisee: false }),
        ],
      },
    },
    etat: '',
    lignes: [
      '(gros ok) 📥 Fichier copié dans les *Téléchargements* de « Tab B »',
      "L'appli Zelvane CAA n'a pas encore été ouverte sur cette tablette. Ouvrez-la une fois puis cliquez sur *Réessayer* : ensuite l'envoi sera automatique.",
      '(aide) Ou bien, sur la tablette : appui long sur ⚙ › Importer › Téléchargements.',
    ],
  },
  {
    trace: 'D: a locked tablet, every device named',
    reponse: {
      json: {
        appareils: [
          appareil('Tab verrouillée', { stockage: false, appli: false, envoye: '', autorisee: false }),
          appareil('Tab 2', { envoye: '' }),
        ],
      },
    },
    etat: '',
    lignes: [
      '(gros ko) 🔒 Tablette détectée (« Tab verrouillée », « Tab 2 ») mais pas accessible',
      'Elle est sans doute verrouillée ou en mode « recharge uniquement ».',
      ...AIDE_USB,
    ],
  },
  {
    trace: 'E: a tablet with storage where nothing could be copied',
    reponse: { json: { appareils: [appareil('Tab pleine', { envoye: '' })] } },
    etat: '',
    lignes: ['(gros ko) ⚠ Envoi impossible vers « Tab pleine »', ...AIDE_USB],
  },
  {
    trace: 'F: no device',
    page: true,
    reponse: { json: { appareils: [] } },
    etat: '',
    lignes: ['(gros ko) 🔌 Aucune tablette trouvée', ...AIDE_USB],
  },
  {
    trace: 'F: an answer without a device list',
    reponse: { json: {} },
    etat: '',
    lignes: ['(gros ko) 🔌 Aucune tablette trouvée', ...AIDE_USB],
  },
  {
    trace: "failure: the endpoint's error text, word for word",
    reponse: { json: { erreur: 'tableau invalide' } },
    etat: '',
    lignes: ['(gros ko) ⚠ tableau invalide', ...AIDE_USB, SECOURS],
  },
  {
    trace: 'failure: an error text wins over a device list',
    reponse: { json: { erreur: 'la recherche de tablette a échoué (exit status 1)', appareils: [appareil('Tab')] } },
    etat: '',
    lignes: ['(gros ko) ⚠ la recherche de tablette a échoué (exit status 1)', ...AIDE_USB, SECOURS],
  },
  {
    trace: 'failure: PowerShell cannot run on this computer, no cable steps',
    page: true,
    reponse: {
      json: { erreur: "Windows PowerShell n'a pas pu être lancé (powershell.exe introuvable)", cause: 'powershell' },
    },
    etat: '',
    lignes: [
      "(gros ko) ⚠ Windows PowerShell n'a pas pu être lancé (powershell.exe introuvable)",
      "L'envoi passe par Windows PowerShell, qui manque ou ne démarre pas sur cet ordinateur : le câble et la tablette n'y sont pour rien.",
      SECOURS,
    ],
  },
  {
    trace: 'failure: an answer that is not JSON, whatever its status',
    page: true,
    reponse: { statut: 404, texte: '404 page not found\n' },
    etat: '',
    lignes: ['(gros ko) ⚠ Réponse illisible du programme Zelvane CAA (HTTP 404)', ...AIDE_USB, SECOURS],
  },
  {
    trace: 'failure: JSON that is no object',
    reponse: { json: null },
    etat: '',
    lignes: ['(gros ko) ⚠ Réponse illisible du programme Zelvane CAA (HTTP 200)', ...AIDE_USB, SECOURS],
  },
  {
    trace: 'failure: the launcher has stopped (connection refused)',
    page: true,
    reponse: 'coupure',
    etat: '',
    lignes: ['(gros ko) ⚠ Le programme Zelvane CAA ne répond pas (a-t-il été fermé ?)', ...AIDE_USB, SECOURS],
  },
];

module.exports = { ATTENTE, AIDE_USB, SECOURS, appareil, ISSUES };
