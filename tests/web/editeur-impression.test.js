'use strict';
// Printing: one landscape sheet per board page, home page first, its name as title, the credit line at the foot,
// read back from Chromium's PDF output with poppler's tools.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { CAPTURES } = require('./aide/navigateur');
const { tableauEssai, environnementEditeur } = require('./aide/editeur');

const env = environnementEditeur();

// Prints through the header button (the browser's dialog replaced by a counter) and returns the PDF's path.
async function imprimer(page, nom) {
  await page.evaluate(() => {
    window.__impressions = 0;
    window.print = () => {
      window.__impressions++;
    };
  });
  await page.click('#btnImprimer');
  assert.equal(await page.evaluate(() => window.__impressions), 1);
  const fichier = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'impression-')), `${nom}.pdf`);
  fs.writeFileSync(fichier, await page.pdf({ preferCSSPageSize: true, printBackground: false }));
  return fichier;
}

// Per sheet: its first line of text (the title), whether the credit line is at its foot, and landscape or not.
function feuilles(pdf) {
  const infos = execFileSync('pdfinfo', ['-l', '1000', pdf], { encoding: 'utf8' });
  const tailles = [...infos.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)/gm)].map(
    (m) => Number(m[1]) > Number(m[2]),
  );
  return tailles.map((paysage, k) => {
    const texte = execFileSync('pdftotext', ['-f', String(k + 1), '-l', String(k + 1), '-layout', pdf, '-'], {
      encoding: 'utf8',
    });
    const lignes = texte
      .split('\n')
      .map((l) => l.trim())
      .filter(Boolean);
    return { titre: lignes[0], credit: lignes.at(-1).startsWith('Pictogrammes : Sergio Palao'), paysage };
  });
}

test('one sheet per page, home page first, landscape, title and credit on each, no editor chrome', async (t) => {
  const page = await env.ouvrir({ brouillon: JSON.stringify({ ...tableauEssai(), accueil: 'pB' }) });
  await t.test('board of two pages whose home is the second', async () => {
    const pdf = await imprimer(page, 'essai');
    assert.deepEqual(feuilles(pdf), [
      { titre: 'Suite', credit: true, paysage: true },
      { titre: 'Accueil', credit: true, paysage: true },
    ]);
    const texte = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
    for (const chrome of ['Nouvelle page', 'Enregistrer', 'Raccourcis', '➜'])
      assert.ok(!texte.includes(chrome), chrome);
    assert.match(texte, /pomme/);
  });

  await t.test('demonstration board, sheets rendered for a look', async () => {
    page.reponses.push(true);
    await page.click('#btnDemo');
    const nombre = await page.evaluate(() => document.querySelectorAll('#listePages li').length);
    const pdf = await imprimer(page, 'demo');
    const sortie = feuilles(pdf);
    assert.equal(sortie.length, nombre);
    assert.ok(sortie.every((f) => f.credit && f.paysage));
    fs.mkdirSync(CAPTURES, { recursive: true });
    execFileSync('pdftoppm', ['-png', '-r', '50', pdf, path.join(CAPTURES, 'impression-demo')]);
  });
});
