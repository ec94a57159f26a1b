// The records of a live trace that the page cannot take in: each is refused
// with what is wrong and at which turn, so that the page stops following with
// a message instead of showing a game that is not the one played. (A whole
// game's trace, rebuilt into its replay, is in test/arena/watch.test.js.)
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const Live = require('../../src/live.js');
const { inBirthOrder, replayAt } = require('../helpers.js');

const fixture = inBirthOrder(JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'small-replay.json'), 'utf8')));

function started() {
  return new Live.LiveGame(replayAt(fixture, 0));
}

// A turn 1 in which nothing happens: every live ant stays.
function quietTurn(game) {
  const standing = { status: 'ok', left_turn: null, reason: null, score: 1, rank: 1, ignored_orders: 0, answer_us: 100 };
  return {
    turn: 1, scores: [1, 1, 1], moves: '-'.repeat(game.liveAnts.length), died: [], born: [], gone: [], food: [],
    razed: [], players: [standing, standing, standing], stderr: [[2, 1, 'hello']],
    ignored: [[1, 1, 'o 0 0 q', 'the direction must be n, s, e or w']], draw: [[0, 1, 'cut', 3]],
  };
}

test('a quiet turn and the end record are taken in', () => {
  const game = started();
  game.apply(quietTurn(game));
  assert.equal(game.raw.turns, 1);
  assert.ok(game.raw.ants.filter((ant) => ant[3] === 0).every((ant) => ant[4].endsWith('-')));
  assert.deepEqual(game.raw.players[2].stderr.at(-1), [1, 'hello']);
  assert.deepEqual(game.raw.players[1].ignored, [[1, 'o 0 0 q', 'the direction must be n, s, e or w']]);
  assert.deepEqual(game.raw.players[0].draw.at(-1), [1, 'cut', 3]);
  game.apply({ end: 'turn limit reached' });
  assert.equal(game.ended, 'turn limit reached');
});

test('a record that does not fit the game so far is refused with the turn and the reason', () => {
  const cases = [
    ['a turn skipped', (r) => { r.turn = 2; }, /^live trace, turn 2: comes after turn 0$/],
    ['a move letter missing', (r) => { r.moves = r.moves.slice(1); }, /^live trace, turn 1: 7 moves for 8 live ants$/],
    ['no move letters', (r) => { delete r.moves; }, /^live trace, turn 1: no move letters$/],
    ['an ant that never was', (r) => { r.died = [[99, 'battle']]; }, /^live trace, turn 1: no ant 99$/],
    ['a food item that never was', (r) => { r.gone = [[-1, 0]]; }, /^live trace, turn 1: no food item -1$/],
    ['a hill that never was', (r) => { r.razed = [[3, 0]]; }, /^live trace, turn 1: no hill 3$/],
    ['a player too few', (r) => { r.players.pop(); }, /^live trace, turn 1: standings of 3 players expected$/],
    ['a line of no player', (r) => { r.stderr = [[5, 1, 'x']]; }, /^live trace, turn 1: no player 5$/],
    ['an order of no player', (r) => { r.ignored = [[3, 1, 'o', 'x']]; }, /^live trace, turn 1: no player 3$/],
    ['a drawing without its kind', (r) => { r.draw = [[0]]; }, /^live trace, turn 1: draw must be a list of lists$/],
    ['births that are no list', (r) => { r.born = {}; }, /^live trace, turn 1: born must be a list of 3-entry lists$/],
  ];
  for (const [name, change, message] of cases) {
    const game = started();
    const record = quietTurn(game);
    change(record);
    assert.throws(() => game.apply(record), (error) => error instanceof Live.LiveTraceError && message.test(error.message), name);
  }
  assert.throws(() => new Live.LiveGame({ turns: 0 }), /the first record is not a replay/);
  assert.throws(() => Live.records('{"turn":1}\n{"tu\n'), /a record is not valid JSON/);
});
