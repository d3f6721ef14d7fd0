(function () {
  'use strict';
  const LIEN_DON = 'https://A-METTRE-ICI';
})();
