// Decoding of replay.json against a small hand-made game whose every turn was
// worked out on paper: 5×6 map, three players, wrap-around on all four edges,
// a collision, a battle, a razed hill, a player that timed out.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const Replay = require('../../src/replay.js');

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'small-replay.json');
const fixtureText = fs.readFileSync(FIXTURE, 'utf8');
const freshFixture = () => JSON.parse(fixtureText);
const game = Replay.decodeText(fixtureText);

const cellsOf = (items) => items.map((item) => [item.row, item.col]);

test('ant cells at every turn follow the move letters and wrap at all four edges', () => {
  // [ant, row, col] of the live ants, by turn.
  const expected = [
    [[0, 0, 0], [1, 2, 0], [2, 2, 3], [3, 2, 5], [5, 1, 3], [6, 3, 0], [7, 4, 5], [9, 3, 5]],
    // Ant 0 goes north off row 0, ant 1 and ant 6 west off col 0, ant 7 south
    // off row 4, ant 9 east off col 5; ants 6 and 9 swap cells without meeting.
    [[0, 4, 0], [1, 2, 5], [4, 2, 3], [5, 1, 3], [6, 3, 5], [7, 0, 5], [9, 3, 0]],
    [[0, 4, 1], [4, 2, 2], [5, 1, 3], [7, 0, 5], [9, 3, 0]],
    [[0, 4, 2], [4, 2, 1], [5, 2, 3], [7, 0, 5], [8, 0, 0], [9, 4, 0]],
    [[0, 4, 2], [4, 3, 1], [5, 2, 3], [7, 0, 5], [8, 0, 1], [9, 4, 0]],
  ];
  expected.forEach((ants, turn) => {
    const got = game.antsAt(turn).map((a) => [a.ant, a.row, a.col]).sort((x, y) => x[0] - y[0]);
    assert.deepEqual(got, ants, `turn ${turn}`);
  });
  assert.equal(game.antsAt(4).find((a) => a.ant === 9).owner, 1);
});

test('dead ants lie, at the turn they died, on the cell their last move reached', () => {
  const dead = (turn) => game.deadAt(turn).map((d) => [d.ant, d.owner, d.row, d.col, d.cause]);
  assert.deepEqual(dead(0), []);
  assert.deepEqual(dead(1), [[2, 1, 2, 4, 'collision'], [3, 1, 2, 4, 'collision']]);
  assert.deepEqual(dead(2), [[1, 0, 2, 5, 'battle'], [6, 2, 3, 5, 'battle']]);
  assert.deepEqual(dead(3), []);
  assert.ok(!game.antsAt(1).some((a) => a.ant === 2 || a.ant === 3), 'dead ants are not live at their death turn');
});

test('scores, ant counts and hill counts per player per turn', () => {
  const table = (get) => [0, 1, 2, 3, 4].map((t) => [0, 1, 2].map((p) => get(t, p)));
  assert.deepEqual(table((t, p) => game.score(t, p)), [[1, 1, 1], [1, 1, 1], [1, 1, 1], [3, 0, 1], [3, 0, 1]]);
  assert.deepEqual(table((t, p) => game.antCount(t, p)), [[3, 3, 2], [3, 2, 2], [2, 2, 1], [3, 2, 1], [3, 2, 1]]);
  assert.deepEqual(table((t, p) => game.hillCount(t, p)), [[1, 1, 1], [1, 1, 1], [1, 1, 1], [1, 0, 1], [1, 0, 1]]);
  assert.equal(game.maxScore, 3);
  assert.equal(game.maxAnts, 3);
});

test('a hill is standing before the turn it was razed and razed from then on', () => {
  const hill = (turn) => game.hillsAt(turn).find((h) => h.owner === 1);
  assert.deepEqual(hill(2), { row: 2, col: 3, owner: 1, razed: false, razedBy: null });
  assert.deepEqual(hill(3), { row: 2, col: 3, owner: 1, razed: true, razedBy: 0 });
  assert.deepEqual(hill(4), { row: 2, col: 3, owner: 1, razed: true, razedBy: 0 });
  assert.ok(game.hillsAt(4).filter((h) => h.owner !== 1).every((h) => !h.razed));
});

test('food is on the map from the turn it appeared until the turn it was gathered', () => {
  const sorted = (turn) => cellsOf(game.foodAt(turn)).sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  assert.deepEqual(sorted(0), [[0, 2], [3, 3]]);
  assert.deepEqual(sorted(1), [[0, 2], [3, 3]]);
  assert.deepEqual(sorted(2), [[3, 3], [4, 3]]);
  assert.deepEqual(sorted(3), [[1, 5], [3, 3], [4, 3]]);
  assert.deepEqual(sorted(4), [[1, 5], [3, 3]]);
});

test('events of a turn: losses by cause, razed hills, food, births, players leaving', () => {
  const events = [0, 1, 2, 3, 4].map((t) => game.eventsAt(t));
  assert.deepEqual(events[0], { razed: [], lost: [], gathered: [], contested: 0, born: [], left: [] });
  assert.deepEqual(events[1].lost, [{ player: 1, collision: 2, battle: 0, total: 2 }]);
  assert.deepEqual(events[1].born, [{ player: 1, count: 1 }]);
  assert.deepEqual(events[2].lost, [
    { player: 0, collision: 0, battle: 1, total: 1 },
    { player: 2, collision: 0, battle: 1, total: 1 },
  ]);
  assert.deepEqual(events[2].gathered, [{ player: 0, count: 1 }]);
  assert.deepEqual(events[2].left, [{ player: 2, status: 'timeout', reason: 'no "go" within 500 ms at turn 2' }]);
  assert.deepEqual(events[3].razed, [{ row: 2, col: 3, owner: 1, by: 0 }]);
  assert.deepEqual(events[3].born, [{ player: 0, count: 1 }]);
  assert.equal(events[4].contested, 1);
});

test('a player is shown as out of the game from the turn it left', () => {
  assert.equal(game.statusAt(1, 2), 'playing');
  assert.equal(game.statusAt(2, 2), 'timeout');
  assert.equal(game.statusAt(4, 2), 'timeout');
  assert.equal(game.statusAt(4, 1), 'playing');
  assert.equal(game.players[2].name, '<b>slow</b>');
});

test('players running the same bot are told apart by their number', () => {
  assert.deepEqual(game.players.map((p) => p.label), ['vorlith', 'random', '<b>slow</b>']);
  const raw = freshFixture();
  raw.players[2].name = 'random';
  assert.deepEqual(Replay.decode(raw).players.map((p) => p.label), ['vorlith', 'random #1', 'random #2']);
});

test('a player sees the cells within view radius² of its live ants, across the edges', () => {
  // Player 2's only live ant at turn 4 is on (0, 5); view radius² is 2.
  const mask = game.visibleCells(4, 2);
  const seen = [];
  mask.forEach((v, cell) => { if (v) seen.push([Math.floor(cell / 6), cell % 6]); });
  assert.deepEqual(seen, [[0, 0], [0, 4], [0, 5], [1, 0], [1, 4], [1, 5], [4, 0], [4, 4], [4, 5]]);
  // A reused mask is cleared first: player 1 (ants on (3, 1) and (4, 0)) sees
  // (0, 5) diagonally across both edges but not (2, 5).
  const reused = game.visibleCells(4, 1, new Uint8Array(30).fill(1));
  assert.equal(reused[0 * 6 + 5], 1);
  assert.equal(reused[2 * 6 + 5], 0);
  assert.equal(reused.reduce((a, b) => a + b), 14);
});

test('what a bot wrote to standard error, by the turn it arrived in, and the turns around that have any', () => {
  // [player, turn, lines, previous turn with lines, next turn with lines]
  const cases = [
    [0, 0, ['map 5x6, 3 players'], null, 1],
    [0, 1, ['turn 1: 3 ants', '  ant (0, 0) goes n'], 0, 3],
    [0, 2, [], 1, 3],
    [0, 3, ['raze <b>(2, 3)</b> <img src=x onerror="window.hacked=1">', '#draw circle 1 1 x'], 1, 4],
    // Lines after the game's end carry its last turn.
    [0, 4, ['game over: 3 points'], 3, null],
    [1, 2, [], null, null],
    [2, 0, [], null, 1],
    [2, 4, [], 2, null],
  ];
  for (const [player, turn, lines, before, after] of cases) {
    const where = `player ${player}, turn ${turn}`;
    assert.deepEqual(game.stderrAt(turn, player), lines, where);
    assert.deepEqual([game.stderrTurnBefore(turn, player), game.stderrTurnAfter(turn, player)], [before, after], where);
  }
  assert.deepEqual(game.players.map((p) => game.stderrCount(p.index)), [6, 0, 2]);
});

test('ignored orders and drawings are kept by turn, an order on the map with its cell', () => {
  assert.deepEqual(game.ignoredAt(1, 1), [
    { line: 'o 2 5 x', reason: 'the direction must be n, s, e or w', leftOut: 0, row: 2, col: 5 }]);
  assert.deepEqual(game.ignoredAt(3, 1).map((order) => [order.line, order.row, order.leftOut]),
    [['o 9 9 n', null, 0], ['<i>hi</i>', null, 0], [null, null, 3]]);
  assert.deepEqual(game.ignoredAt(2, 1), []);
  assert.deepEqual(game.ignoredAt(1, 0), []);
  assert.deepEqual(game.drawingsAt(1, 0).map((d) => d.kind), ['cell', 'line', 'circle', 'text']);
  assert.deepEqual(game.drawingsAt(1, 0)[1], { kind: 'line', colour: null, row: 4, col: 0, row2: 0, col2: 5 });
  assert.deepEqual(game.drawingsAt(1, 0)[2], { kind: 'circle', colour: 'gold', row: 2, col: 2, radius: 1.5 });
  assert.deepEqual(game.drawingsAt(3, 0), [
    { kind: 'error', colour: null, line: '#draw circle 1 1 x', reason: 'RADIUS must be a number from 0 to 1000, got "x"' },
    { kind: 'cut', colour: null, count: 2 }]);
  assert.deepEqual(game.players.map((p) => game.drawingCount(p.index)), [6, 0, 0]);
});

test('the moves of a turn: from the cell before it to the cell the move reached, staying ants left out', () => {
  const moves = (turn) => {
    const seen = [];
    game.forEachMove(turn, (owner, from, to, letter) => seen.push([owner, from, to, letter]));
    return seen;
  };
  assert.deepEqual(moves(0), []);
  // Ant 0 goes north off row 0 onto row 4; ants 2 and 3 of player 1 collide on (2, 4).
  assert.deepEqual(moves(1).filter(([owner]) => owner !== 2),
    [[0, 0, 24, 'n'], [0, 12, 17, 'w'], [1, 15, 16, 'e'], [1, 17, 16, 'w'], [1, 23, 18, 'e']]);
  assert.deepEqual(moves(4), [[1, 13, 19, 's'], [0, 0, 1, 'e']]);
});

test('a version 1 replay, which has no standard error, reads as a game with no lines', () => {
  const raw = freshFixture();
  raw.version = 1;
  raw.players.forEach((player) => { delete player.stderr; });
  const old = Replay.decode(raw);
  assert.equal(old.version, 1);
  assert.deepEqual(old.players.map((p) => [old.stderrCount(p.index), old.stderrTurnAfter(0, p.index)]), [[0, null], [0, null], [0, null]]);
  assert.deepEqual(old.antsAt(4), game.antsAt(4));
});

test('a game that ended before its first turn decodes to its start position', () => {
  const raw = freshFixture();
  raw.turns = 0;
  raw.scores = [[1, 1, 1]];
  raw.hills.forEach((hill) => { hill.razed_turn = null; hill.razed_by = null; });
  raw.food = raw.food.filter((item) => item[2] === 0).map(([row, col]) => [row, col, 0, null, null]);
  raw.ants = raw.ants.filter((ant) => ant[3] === 0).map(([owner, row, col]) => [owner, row, col, 0, '', null, null]);
  raw.players[2].left_turn = 0;
  raw.players.forEach((player) => {
    for (const key of ['stderr', 'ignored', 'draw']) if (player[key]) player[key] = player[key].filter(([turn]) => turn === 0);
  });
  const start = Replay.decode(raw);
  assert.equal(start.antsAt(0).length, 8);
  assert.deepEqual([0, 1, 2].map((p) => start.statusAt(0, p)), ['playing', 'playing', 'timeout']);
  assert.deepEqual(start.eventsAt(0).left, [{ player: 2, status: 'timeout', reason: 'no "go" within 500 ms at turn 2' }]);
});

test('a turn outside the game is refused', () => {
  assert.throws(() => game.antsAt(5), RangeError);
  assert.throws(() => game.antsAt(-1), RangeError);
});

test('the page placeholder is recognised only when it was left in place', () => {
  assert.equal(Replay.isPlaceholder(` ${Replay.PLACEHOLDER}\n`), true);
  assert.equal(Replay.isPlaceholder(fixtureText), false);
});

test('a malformed replay is refused with the field and what is wrong', () => {
  const cases = [
    ['wrong version', (r) => { r.version = 4; }, /^version: number 4 is not supported; this viewer reads versions 1, 2, 3/],
    ['moves too short', (r) => { r.ants[0][4] = 'ne'; }, /^ants\[0\]\[4\] \(moves\): has 2 letters, expected 4 \(born 0, alive/],
    ['dead ant moves too long', (r) => { r.ants[1][4] = 'w--'; }, /^ants\[1\]\[4\] \(moves\): has 3 letters, expected 2 \(born 0, died 2\)/],
    ['bad move letter', (r) => { r.ants[0][4] = 'nex-'; }, /letter 2 is "x"/],
    ['death before birth', (r) => { r.ants[8][5] = 3; r.ants[8][6] = 'battle'; r.ants[8][4] = ''; }, /^ants\[8\]\[5\] \(died\): 3 is below 4/],
    ['dead ant without cause', (r) => { r.ants[1][6] = null; }, /^ants\[1\]\[6\] \(cause\): expected "collision" or "battle"/],
    ['ant off the map', (r) => { r.ants[0][1] = 5; }, /^ants\[0\]\[1\] \(row\): 5 is above 4/],
    ['unknown owner', (r) => { r.ants[0][0] = 3; }, /^ants\[0\]\[0\] \(owner\): 3 is above 2/],
    ['short water row', (r) => { r.map.water[3] = '.....'; }, /^map\.water\[3\]: has 5 cells, expected 6/],
    ['bad map cell', (r) => { r.map.water[1] = '.#....'; }, /^map\.water\[1\]: cell 1 is "#"/],
    ['missing score row', (r) => { r.scores.pop(); }, /^scores: expected 5 entries, found 4/],
    ['short score row', (r) => { r.scores[2] = [1, 1]; }, /^scores\[2\]: expected 3 entries, found 2/],
    ['food gone before it appeared', (r) => { r.food[2][3] = 2; }, /^food\[2\]\[3\] \(gone\): 2 is below 3/],
    ['food gone without eater', (r) => { r.food[0][4] = null; }, /^food\[0\]: gone and eater/],
    ['razed hill without razer', (r) => { r.hills[1].razed_by = null; }, /^hills\[1\]: razed_turn and razed_by/],
    ['unknown status', (r) => { r.players[1].status = 'lost'; }, /^players\[1\]\.status: unknown status "lost"/],
    ['ants not a list', (r) => { r.ants = {}; }, /^ants: expected an array, found an object/],
    ['stderr not a list', (r) => { r.players[0].stderr = 'hi'; }, /^players\[0\]\.stderr: expected an array, found the string "hi"/],
    ['stderr line without its text', (r) => { r.players[0].stderr[1] = [1]; }, /^players\[0\]\.stderr\[1\]: expected 2 entries, found 1/],
    ['stderr line out of order', (r) => { r.players[2].stderr.reverse(); }, /^players\[2\]\.stderr\[1\]\[0\] \(turn\): turn 1 after a line of turn 2/],
    ['stderr line after the game', (r) => { r.players[2].stderr.push([5, 'late']); }, /^players\[2\]\.stderr\[2\]\[0\] \(turn\): 5 is above 4/],
    ['ignored order without a reason', (r) => { r.players[1].ignored[0].pop(); }, /^players\[1\]\.ignored\[0\]: expected 3 entries, found 2/],
    ['a mark that counts nothing', (r) => { r.players[1].ignored[3][2] = 0; }, /^players\[1\]\.ignored\[3\]\[2\] \(count\): 0 is below 1/],
    ['ignored orders out of order', (r) => { r.players[1].ignored.reverse(); }, /^players\[1\]\.ignored\[3\]\[0\] \(turn\): turn 1 after an order of turn 3/],
    ['an unknown drawing', (r) => { r.players[0].draw[0][1] = 'star'; }, /^players\[0\]\.draw\[0\]\[1\] \(kind\): unknown drawing "star"/],
    ['a drawing of a kind that is no own field', (r) => { r.players[0].draw[0][1] = 'toString'; }, /unknown drawing "toString"/],
    ['a drawing off the map', (r) => { r.players[0].draw[1][4] = 5; }, /^players\[0\]\.draw\[1\]\[4\] \(row2\): 5 is above 4/],
    ['a colour that is none', (r) => { r.players[0].draw[0][4] = 'red;x'; }, /^players\[0\]\.draw\[0\]\[4\] \(colour\): expected null, a colour name or #rrggbb/],
    ['a circle of a negative radius', (r) => { r.players[0].draw[2][4] = -1; }, /\(radius\): a radius of -1/],
    ['a drawing with a field too many', (r) => { r.players[0].draw[0].push(1); }, /^players\[0\]\.draw\[0\]: expected 5 entries, found 6/],
  ];
  for (const [name, mutate, message] of cases) {
    const raw = freshFixture();
    mutate(raw);
    assert.throws(() => Replay.decode(raw), (error) => error instanceof Replay.ReplayError && message.test(error.message),
      name);
  }
});

test('a file that is not JSON is refused with its line and column', () => {
  assert.throws(() => Replay.decodeText('{\n  "version": 1,\n  oops\n}'),
    (error) => error instanceof Replay.ReplayError && /^line 3, column 3: not valid JSON/.test(error.message));
});
