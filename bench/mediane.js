'use strict';
// The median the benchmarks print: the middle value, or the mean of the two middle values for an even count.
function mediane(valeurs) {
  const v = [...valeurs].sort((a, b) => a - b);
  const m = v.length >> 1;
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

module.exports = { mediane };
