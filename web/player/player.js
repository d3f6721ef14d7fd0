(function (global) {
  'use strict';
  global.CAA = {};
})(this);
