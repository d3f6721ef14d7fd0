'use strict';
// The accessibility engine axe-core run on a page as it stands, with the rules of WCAG 2.1 levels A and AA;
// the contrast ratio of two colours.
const axe = require('axe-core');

const NORMES = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// The violations as trace lines "rule ×count: target, target…", sorted by rule.
// `ecarts`: [{ regle, cible }] — a node matching the CSS selector `cible` is not reported for the rule
// `regle` (every other rule still checks it).
// Evaluated through the debugging protocol, which the pages' content security policy does not govern.
async function injecter(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axe.source);
}

async function violations(page, ecarts = []) {
  await injecter(page);
  await page.evaluate(
    ({ normes, ecarts }) => {
      window.__axe = null;
      const garde = (regle, n) =>
        !ecarts.some((e) => {
          if (e.regle !== regle) return false;
          const noeud = document.querySelector(n.target.at(-1));
          return noeud !== null && noeud.matches(e.cible);
        });
      window.axe.run(document, { runOnly: { type: 'tag', values: normes }, resultTypes: ['violations'] }).then(
        (r) => {
          window.__axe = r.violations
            .map((v) => ({ id: v.id, noeuds: v.nodes.filter((n) => garde(v.id, n)) }))
            .filter((v) => v.noeuds.length > 0)
            .map((v) => `${v.id} ×${v.noeuds.length}: ${v.noeuds.map((n) => n.target.join(' ')).join(', ')}`)
            .sort();
        },
        (e) => {
          window.__axe = [`axe: ${e.message}`];
        },
      );
    },
    { normes: NORMES, ecarts },
  );
  // The tests pause the page's clock and axe waits on its timers: page time is moved on until it is done.
  for (;;) {
    const r = await page.evaluate(() => window.__axe);
    if (r) return r;
    await page.clock.runFor(20);
  }
}

// Role and accessible name of the first element matching each selector, as the engine computes them:
// "role « name »", or null when nothing matches.
async function rolesEtNoms(page, selecteurs) {
  await injecter(page);
  return page.evaluate((liste) => {
    window.axe.setup(document);
    try {
      return liste.map((s) => {
        const e = document.querySelector(s);
        return e ? `${window.axe.commons.aria.getRole(e)} « ${window.axe.commons.text.accessibleText(e)} »` : null;
      });
    } finally {
      window.axe.teardown();
    }
  }, selecteurs);
}

// Shown controls whose accessible name holds no letter (an icon or an emoji alone), as "selector « name »".
async function controlesSansMot(page) {
  await injecter(page);
  return page.evaluate(() => {
    window.axe.setup(document);
    try {
      // An open modal dialog, or an inert part, leaves the rest of the page out of reach, and without a name.
      const portee = document.querySelector('dialog:modal') || document;
      const controles = portee.querySelectorAll(
        'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"]',
      );
      return [...controles]
        .filter((e) => e.checkVisibility() && !e.closest('[inert]'))
        .map((e) => [e, window.axe.commons.text.accessibleText(e)])
        .filter(([, nom]) => !/\p{L}/u.test(nom))
        .map(
          ([e, nom]) =>
            `${e.id ? `#${e.id}` : e.tagName.toLowerCase() + (e.className ? `.${e.className}` : '')} « ${nom} »`,
        );
    } finally {
      window.axe.teardown();
    }
  });
}

// WCAG contrast ratio of two "rgb(r, g, b)" colours.
function contraste(a, b) {
  const luminance = (c) => {
    const [r, g, v] = c
      .match(/\d+(\.\d+)?/g)
      .slice(0, 3)
      .map((x) => {
        const s = Number(x) / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
    return 0.2126 * r + 0.7152 * g + 0.0722 * v;
  };
  const [h, l] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (h + 0.05) / (l + 0.05);
}

module.exports = { violations, rolesEtNoms, controlesSansMot, contraste, NORMES };
