'use strict';
// The accessibility engine axe-core run on a page as it stands, with the rules of WCAG 2.1 levels A and AA.
const axe = require('axe-core');

const NORMES = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// The violations as trace lines "rule ×count: target, target…", sorted by rule.
// `ecarts`: [{ regle, cible }] — a node matching the CSS selector `cible` is not reported for the rule
// `regle` (every other rule still checks it).
async function violations(page, ecarts = []) {
  // Evaluated through the debugging protocol, which the pages' content security policy does not govern.
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axe.source);
  await page.evaluate(({ normes, ecarts }) => {
    window.__axe = null;
    const garde = (regle, n) => !ecarts.some((e) => {
      if (e.regle !== regle) return false;
      const noeud = document.querySelector(n.target.at(-1));
      return noeud !== null && noeud.matches(e.cible);
    });
    window.axe.run(document, { runOnly: { type: 'tag', values: normes }, resultTypes: ['violations'] }).then((r) => {
      window.__axe = r.violations
        .map((v) => ({ id: v.id, noeuds: v.nodes.filter((n) => garde(v.id, n)) }))
        .filter((v) => v.noeuds.length > 0)
        .map((v) => `${v.id} ×${v.noeuds.length}: ${v.noeuds.map((n) => n.target.join(' ')).join(', ')}`)
        .sort();
    }, (e) => { window.__axe = [`axe: ${e.message}`]; });
  }, { normes: NORMES, ecarts });
  // The tests pause the page's clock and axe waits on its timers: page time is moved on until it is done.
  for (;;) {
    const r = await page.evaluate(() => window.__axe);
    if (r) return r;
    await page.clock.runFor(20);
  }
}

module.exports = { violations, NORMES };
