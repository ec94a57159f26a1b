// A short game played by the real arena (ARENA names its executable): the
// decoded replay must agree with the arena's own result, keep the game's rules
// at every turn, and its replay.html must play in Chromium.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const Replay = require('../../src/replay.js');
const helpers = require('../helpers.js');

const ARENA = process.env.ARENA;
const TURNS = 80;

function run(args) {
  return execFileSync(ARENA, args, { encoding: 'utf8', timeout: 600000, stdio: ['ignore', 'pipe', 'pipe'] });
}

let folder;
let result;
let game;

test.before(() => {
  assert.ok(ARENA && fs.existsSync(ARENA), 'ARENA must name the arena executable');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlith-viewer-arena-'));
  const map = path.join(work, 'small.map');
  fs.writeFileSync(map, run(['map', 'generate', '--players', '2', '--rows', '20', '--cols', '24', '--seed', '3']));
  folder = path.join(helpers.artifactsDir(), 'arena-game');
  fs.rmSync(folder, { recursive: true, force: true });
  // Generous time limits: a loaded CI machine must not turn a bot into a timeout.
  result = JSON.parse(run(['play', '--map', map, '--out', folder, '--turns', String(TURNS), '--seed', '11',
    '--loadtime', '60000', '--turntime', '30000', '--json', 'gatherer', 'raider']));
  game = Replay.decodeText(fs.readFileSync(path.join(folder, 'replay.json'), 'utf8'));
  fs.rmSync(work, { recursive: true, force: true });
});

test('the decoded last turn agrees with the arena\'s result', () => {
  assert.equal(game.turns, result.turns);
  assert.ok(game.turns > 0);
  result.players.forEach((player, p) => {
    assert.equal(game.players[p].name, player.name);
    assert.equal(game.players[p].status, player.status);
    assert.equal(game.score(game.turns, p), player.score, `score of ${player.name}`);
    assert.equal(game.antCount(game.turns, p), player.ants, `live ants of ${player.name}`);
    assert.equal(game.hillCount(game.turns, p), player.hills, `standing hills of ${player.name}`);
  });
});

test('every decoded turn keeps the rules: one ant per cell, no ant on water, births on own hills', () => {
  const { cols } = game;
  let antsSeen = 0;
  for (let turn = 0; turn <= game.turns; turn++) {
    const cells = new Map();
    for (const ant of game.antsAt(turn)) {
      const cell = ant.row * cols + ant.col;
      assert.equal(game.water[cell], 0, `turn ${turn}: ant ${ant.ant} on water at (${ant.row}, ${ant.col})`);
      assert.ok(!cells.has(cell), `turn ${turn}: ants ${cells.get(cell)} and ${ant.ant} share (${ant.row}, ${ant.col})`);
      cells.set(cell, ant.ant);
      antsSeen += 1;
    }
    // Ants that died in a collision died together, on one cell.
    const collided = new Map();
    for (const dead of game.deadAt(turn)) {
      if (dead.cause !== 'collision') continue;
      const cell = dead.row * cols + dead.col;
      collided.set(cell, (collided.get(cell) || 0) + 1);
    }
    for (const [cell, count] of collided) assert.ok(count >= 2, `turn ${turn}: a lone collision on cell ${cell}`);
  }
  assert.ok(antsSeen > game.turns, 'the game had ants');
  for (let ant = 0; ant < game.ants.count; ant++) {
    if (game.ants.born[ant] === 0) continue;
    const cell = game.ants.startCell[ant];
    assert.ok(game.hills.some((hill) => hill.cell === cell && hill.owner === game.ants.owner[ant]),
      `ant ${ant} was born off its owner's hills`);
  }
});

test('the game\'s replay.html plays to the last turn in Chromium and shows the final scores', async () => {
  const { context, close } = await helpers.launchBrowser();
  try {
    const { page, problems } = await helpers.openPage(context, path.join(folder, 'replay.html'));
    await page.waitForFunction(() => window.viewer && window.viewer.ready);
    await page.selectOption('#speed', '100');
    await page.click('#play');
    await page.waitForFunction(() => window.viewer.turn === window.viewer.turns && !window.viewer.playing, null,
      { timeout: 120000 });
    assert.equal(await page.locator('#turn').innerText(), String(result.turns));
    const scores = await page.$$eval('#players tr', (rows) => rows.map((row) => Number(row.children[3].textContent)));
    assert.deepEqual(scores, result.players.map((player) => player.score));
    await page.screenshot({ path: path.join(helpers.artifactsDir(), 'viewer-arena-game.png') });
    assert.deepEqual(problems, []);
  } finally {
    await close();
  }
});

test('a bot\'s drawings show at their turn in its view, and its ignored orders tell why on their cell', async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlith-viewer-draw-'));
  const map = path.join(work, 'small.map');
  fs.writeFileSync(map, run(['map', 'generate', '--players', '2', '--rows', '20', '--cols', '24', '--seed', '3']));
  const drawing = path.join(helpers.artifactsDir(), 'drawing-game');
  fs.rmSync(drawing, { recursive: true, force: true });
  const bot = `sh ${path.join(__dirname, '..', 'fixtures', 'draw-bot.sh')}`;
  run(['play', '--map', map, '--out', drawing, '--turns', '8', '--loadtime', '60000', '--turntime', '30000', '--json',
    'gatherer', bot]);
  fs.rmSync(work, { recursive: true, force: true });
  const replay = JSON.parse(fs.readFileSync(path.join(drawing, 'replay.json'), 'utf8'));
  const cell = replay.players[1].draw.find(([turn, kind]) => turn === 5 && kind === 'cell');
  const [row, col] = cell.slice(2, 4);
  const order = replay.players[1].ignored.find(([turn]) => turn === 5);
  const ant = order[1].split(' ').slice(1, 3).map(Number);

  const { context, close } = await helpers.launchBrowser();
  try {
    const { page, problems } = await helpers.openPage(context, path.join(drawing, 'replay.html'), '#turn=5&view=1');
    await page.waitForFunction(() => window.viewer && window.viewer.ready);
    const colourAt = () => page.evaluate(([r, c]) => {
      const spot = window.viewer.cellToPixel(r, c);
      return [...document.getElementById('map').getContext('2d').getImageData(spot.canvasX, spot.canvasY, 1, 1).data.slice(0, 3)];
    }, [row, col]);
    const drawn = await colourAt();
    await page.selectOption('#drawings', 'none');
    const bare = await colourAt();
    drawn.forEach((value, i) => assert.ok(Math.abs(value - Math.round(bare[i] * 0.45 + [255, 0, 255][i] * 0.55)) <= 3,
      `(${row}, ${col}) drawn ${drawn}, bare ${bare}`));
    // The drawing order that is none is shown with the reason.
    assert.match(await page.locator('#stderr-lines').innerText(),
      /#draw blob \d+ \d+\s+not drawn: unknown shape "blob": cell, line, circle or text/);
    const spot = await page.evaluate(([r, c]) => window.viewer.cellToPixel(r, c), ant);
    await page.mouse.move(spot.pageX, spot.pageY);
    assert.match(await page.locator('#cell-info').innerText(),
      new RegExp(`order "o ${ant[0]} ${ant[1]} x" ignored: the direction must be n, s, e or w`));
    await page.screenshot({ path: path.join(helpers.artifactsDir(), 'viewer-arena-drawing.png') });
    assert.deepEqual(problems, []);
  } finally {
    await close();
  }
});
