'use strict';
// Writes the tablet page's inline script (web/player/index.html) to a .js file, for the type checker, which reads
// no HTML. The lines around it are kept, blank, so that the checker's line numbers are those of the page.
// Usage: node scripts/script-tablette.js OUTPUT.js
const fs = require('node:fs');
const path = require('node:path');

const sortie = process.argv[2];
const page = fs.readFileSync(path.join(__dirname, '..', 'web', 'player', 'index.html'), 'utf8');
const trouve = /<script>([\s\S]*?)<\/script>/.exec(page);
if (!sortie || !trouve) {
  console.error(
    sortie ? 'web/player/index.html : pas de script dans la page' : 'usage : node scripts/script-tablette.js SORTIE.js',
  );
  process.exit(1);
}
const avant = page.slice(0, trouve.index + '<script>'.length).replace(/[^\n]/g, '');
fs.mkdirSync(path.dirname(sortie), { recursive: true });
fs.writeFileSync(sortie, avant + trouve[1]);
