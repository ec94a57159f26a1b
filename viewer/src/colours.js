// The colours of the page: one per player (the map, the chart and the tables
// all use the same), and the blending of two colours.
const Colours = (() => {
  'use strict';

  const PLAYER_COLOURS = ['#ff5c5c', '#4da3ff', '#5ed35e', '#ffa53a', '#d77cff',
    '#3fe0cf', '#ffe14a', '#ff8cc6', '#b6ef5c', '#d9d9d9'];

  function parseHex(hex) {
    const value = parseInt(hex.slice(1), 16);
    return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
  }

  function toHex([r, g, b]) {
    return `#${[r, g, b].map((v) => Math.round(v).toString(16).padStart(2, '0')).join('')}`;
  }

  // Blends colour a towards colour b by the fraction t.
  function mix(a, b, t) {
    const x = parseHex(a);
    const y = parseHex(b);
    return toHex(x.map((v, i) => v + (y[i] - v) * t));
  }

  function playerColour(player) {
    return PLAYER_COLOURS[player % PLAYER_COLOURS.length];
  }

  return { parseHex, mix, playerColour };
})();
