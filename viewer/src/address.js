// The page's address names what it shows, as in `replay.html#turn=60&view=2`,
// so that a link opens the same turn in the same view: `turn` is the shown
// turn, `view` the number of the player whose view is shown (the first player
// is 0) or `all` for the whole map without fog.
const Address = (() => {
  'use strict';

  // What an address asks for: a turn and a view (-1 for all), each null when
  // the address does not name one or names it in a way that cannot be read.
  function parse(hash) {
    const fields = new URLSearchParams(hash.replace(/^#/, ''));
    const count = (text) => (text !== null && /^\d+$/.test(text) ? Number(text) : null);
    const view = fields.get('view');
    return { turn: count(fields.get('turn')), view: view === 'all' ? -1 : count(view) };
  }

  function format({ turn, view }) {
    return `#turn=${turn}&view=${view < 0 ? 'all' : view}`;
  }

  return { parse, format };
})();

if (typeof module === 'object' && module.exports) module.exports = Address;
