// What the pages' classic scripts share, for the type checker: each of player.js, zip.js, historique.js, obf.js and
// envoi.js adds one global, which the pages' scripts loaded after it use; the tablet app adds its bridge. The types
// of the board (Tableau, Page, Case, Reglages) are in player.js, that of a history step (Etape) in historique.js,
// those of a file and of what the page does for an exchange (Fichier, Outils) in obf.js, that of a block of the
// send dialog (BlocEnvoi) in envoi.js.

declare var CAA: {
  CATEGORIES: Readonly<Record<string, Readonly<{ nom: string; fond: string; bord: string }>>>;
  ACTIONS: Readonly<Record<string, string>>;
  Lecteur: any;
  Voix: any;
  normaliser(b: any, bilan?: { imagesRetirees?: number }): Tableau;
  nouveauTableau(nom?: string): Tableau;
  nouvellePage(nom?: string, lignes?: number, colonnes?: number): Page;
  defautsReglages(): Reglages;
  demo(): Tableau;
  uid(): string;
  clone<T>(v: T): T;
};

declare var Zip: {
  lire(octets: Uint8Array, pause: () => Promise<void>): Map<string, () => Promise<Uint8Array>>;
  ecrire(fichiers: { nom: string; octets: Uint8Array; compresser: boolean }[]): Promise<Blob>;
};

declare var Historique: {
  figer(t: Tableau, avant: Etape | null): Etape;
  degeler(etape: Etape): Tableau;
  memeEtat(a: Etape, b: Etape): boolean;
  borner(passe: Etape[], futur: Etape[], tableau: Tableau): void;
  poids(passe: Etape[], futur: Etape[], tableau: Tableau): number;
  MAX_ETAPES: number;
  MAX_OCTETS: number;
  OCTETS_CASE: number;
};

declare var OBF: {
  importer(
    fichier: Fichier,
    outils: Outils,
  ): Promise<{ tableau: any; lignes: string[]; licences: Map<string, Record<string, string>> }>;
  exporter(
    tableau: Tableau,
    licences: Map<string, Record<string, string>>,
    outils: Outils,
  ): Promise<{ zip: Blob; perdues: number }>;
};

declare var Envoi: {
  ATTENTE: BlocEnvoi[];
  demander(corps: string, appeler: (adresse: string, init: RequestInit) => Promise<Response>): Promise<any>;
  issue(reponse: any): { etat?: string; blocs: BlocEnvoi[] };
  echec(texte: string, cause?: unknown): { etat?: string; blocs: BlocEnvoi[] };
};

// The tablet app's bridge (absent in a browser) and the player page's hook for the system's back button.
declare var AndroidBridge: any;
declare var caaRetour: () => void;
