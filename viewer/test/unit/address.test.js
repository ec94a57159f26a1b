// Reading the page's address: only whole turn and player numbers, or `all`,
// are taken; anything else leaves that part of the page as it is.
const test = require('node:test');
const assert = require('node:assert/strict');
const Address = require('../../src/address.js');

test('an address names a turn and a view, or leaves them out', () => {
  const cases = [
    ['#turn=60&view=2', { turn: 60, view: 2 }],
    ['#view=all&turn=0', { turn: 0, view: -1 }],
    ['#turn=60', { turn: 60, view: null }],
    ['', { turn: null, view: null }],
    ['#turn=1.5&view=-1', { turn: null, view: null }],
    ['#turn=&view=everything', { turn: null, view: null }],
    ['#turn=1e3&view=0x1', { turn: null, view: null }],
    ['#zoom=3&turn=007', { turn: 7, view: null }],
  ];
  for (const [hash, wanted] of cases) assert.deepEqual(Address.parse(hash), wanted, hash);
  // What the page writes reads back as what it shows.
  assert.equal(Address.format({ turn: 60, view: -1 }), '#turn=60&view=all');
  for (const state of [{ turn: 0, view: -1 }, { turn: 60, view: 2 }]) {
    assert.deepEqual(Address.parse(Address.format(state)), state);
  }
});
