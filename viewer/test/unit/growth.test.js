// A replay that grows while it is shown, as when a game is watched while it is
// played: the model extended turn by turn must be the model of the finished
// game decoded at once, and a growth that rewrites the past is refused.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const Replay = require('../../src/replay.js');
const { inBirthOrder, replayAt, everything } = require('../helpers.js');
const { synthesise } = require('../../tools/synth-replay.js');

const fixture = inBirthOrder(JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'small-replay.json'), 'utf8')));

test('a game extended turn by turn, or from any turn to its end, is the game decoded at once', () => {
  const games = [
    ['the hand-made game', fixture],
    // Enough ants and food to outgrow the model's first arrays.
    ['a synthetic game', synthesise({ rows: 30, cols: 36, players: 3, turns: 60, 'ants-per-player': 40, seed: 5 })],
  ];
  for (const [name, raw] of games) {
    const whole = everything(Replay.decode(raw));
    const stepped = Replay.decode(replayAt(raw, 0));
    for (let turn = 1; turn <= raw.turns; turn++) stepped.extend(replayAt(raw, turn));
    // The finished replay adds no turn, only the final standing.
    stepped.extend(raw);
    assert.deepEqual(everything(stepped), whole, `${name}, turn by turn`);
    for (const from of [0, Math.floor(raw.turns / 2), raw.turns - 1]) {
      assert.deepEqual(everything(Replay.decode(replayAt(raw, from)).extend(raw)), whole, `${name}, from turn ${from}`);
    }
  }
});

test('a growth that changes a turn already shown is refused and leaves the model as it was', () => {
  const shown = Replay.decode(replayAt(fixture, 2));
  const before = everything(shown);
  const cases = [
    ['fewer turns', () => replayAt(fixture, 1), /^turns: 1, but 2 turns were already shown/],
    ['another map', (r) => { r.map.rows = 6; r.map.water.push('......'); }, /^map: rows number 6 and cols number 6, but the game shown is on a 5×6 map/],
    ['a player less', (r) => { r.players.pop(); r.scores = r.scores.map((row) => row.slice(0, 2)); }, /^players: 2 players, but the game shown has 3/],
    ['an ant gone', (r) => { r.ants.length = 5; }, /^ants: has 5 entries, fewer than the 9 already shown/],
    ['an ant born in the past', (r) => { r.ants.push([0, 1, 1, 1, '---', null, null]); },
      /^ants\[10\]\[3\] \(born\): a new ant is born at turn 1, but turns up to 2 were already shown/],
    ['a live ant dead in the past', (r) => { Object.assign(r.ants[0], { 4: 'ne', 5: 2, 6: 'battle' }); },
      /^ants\[0\]\[5\] \(died\): an ant still alive dies at turn 2/],
    ['a line of standard error gone', (r) => { r.players[0].stderr.length = 2; },
      /^players\[0\]\.stderr: has 2 lines, fewer than the 3 already shown/],
    ['food eaten in the past', (r) => { Object.assign(r.food[1], { 3: 2, 4: 0 }); },
      /^food\[1\]\[3\] \(gone\): food still on the map goes at turn 2/],
  ];
  for (const [name, change, message] of cases) {
    const raw = structuredClone(fixture);
    const changed = change(raw) || raw;
    assert.throws(() => shown.extend(changed), (error) => error instanceof Replay.ReplayError && message.test(error.message), name);
    assert.deepEqual(everything(shown), before, `${name}: the model is unchanged`);
  }
  assert.deepEqual(everything(shown.extend(fixture)), everything(Replay.decode(fixture)));
});
