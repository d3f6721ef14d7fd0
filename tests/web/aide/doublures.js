'use strict';
// Test doubles. installerDoublures is injected into pages before their scripts run: it is serialised into
// the page and must not use anything from the Node side.
//
// Speech: `voix` is the list of voices the fake speechSynthesis offers ({ name, lang, default? });
// the default is a French and an English voice. Every utterance spoken is recorded in
// window.__parole as { texte, lang, rate, pitch, voix } and every cancel in window.__annulations.
//
// Bridge: `pont` absent means no AndroidBridge. Otherwise it maps method names to a behaviour:
//   { retour: value }      returns value on every call
//   { file: [v1, v2…] }    returns the values in turn, then '' (as checkInbox does)
//   { jette: 'message' }   throws
// Every call is recorded in window.__appelsPont as [name, ...arguments]. Tests may change
// window.__pontConfig at run time (for instance push a board into checkInbox.file).
function installerDoublures({ voix, pont }) {
  const voixOffertes = (
    voix || [
      { name: 'Amélie', lang: 'fr-FR' },
      { name: 'Samantha', lang: 'en-US', default: true },
    ]
  ).map((v) => ({ voiceURI: v.name, name: v.name, lang: v.lang, localService: true, default: !!v.default }));

  window.__parole = [];
  window.__annulations = 0;

  class FausseEnonciation extends EventTarget {
    constructor(texte) {
      super();
      this.text = texte === undefined ? '' : String(texte);
      this.lang = '';
      this.rate = 1;
      this.pitch = 1;
      this.volume = 1;
      this.voice = null;
    }
  }
  const synthese = new EventTarget();
  Object.assign(synthese, {
    speaking: false,
    pending: false,
    paused: false,
    getVoices: () => voixOffertes.slice(),
    speak(u) {
      window.__parole.push({
        texte: u.text,
        lang: u.lang,
        rate: u.rate,
        pitch: u.pitch,
        voix: u.voice ? u.voice.name : null,
      });
    },
    cancel() {
      window.__annulations += 1;
    },
    pause() {},
    resume() {},
  });
  Object.defineProperty(window, 'speechSynthesis', { value: synthese, configurable: true });
  Object.defineProperty(window, 'SpeechSynthesisUtterance', {
    value: FausseEnonciation,
    configurable: true,
    writable: true,
  });

  if (!pont) return;
  window.__appelsPont = [];
  window.__pontConfig = JSON.parse(JSON.stringify(pont));
  const faux = {};
  for (const nom of Object.keys(pont)) {
    faux[nom] = (...args) => {
      window.__appelsPont.push([nom, ...args]);
      const c = window.__pontConfig[nom] || {};
      if ('jette' in c) throw new Error(c.jette);
      if (Array.isArray(c.file)) return c.file.length ? c.file.shift() : '';
      return c.retour;
    };
  }
  window.AndroidBridge = faux;
}

// On the Node side: an answer held back until the test gives it, for a mocked route or service to await.
function retenue() {
  let donner;
  const promesse = new Promise((resolve) => {
    donner = resolve;
  });
  return { promesse, donner };
}

module.exports = { installerDoublures, retenue };
