// The page in a real headless Chromium: a replay.html made the way the arena
// makes it, driven through its buttons, slider, selects and keys, checked by
// what it shows (text and the colours drawn on the map canvas).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const helpers = require('../helpers.js');
const { synthesise } = require('../../tools/synth-replay.js');

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'small-replay.json');
const fixtureText = fs.readFileSync(FIXTURE, 'utf8');
const artifacts = helpers.artifactsDir();

let browser;
test.before(async () => { browser = await helpers.launchBrowser(); });
test.after(async () => { if (browser) await browser.close(); });

async function open(file, fragment) {
  const opened = await helpers.openPage(browser.context, file, fragment);
  await opened.page.waitForFunction(() => window.viewer !== undefined);
  return opened;
}

async function closePage({ page }) {
  if (browser.context.pages().length > 1) await page.close();
}

const text = (page, selector) => page.locator(selector).innerText();
const columnTexts = (page, column) => page.$$eval('#players tr', (rows, index) =>
  rows.map((row) => row.children[index].textContent.trim()), column);

// The RGB drawn at the centre of a cell, or null when the cell is off screen.
const cellColour = (page, row, col) => page.evaluate(([r, c]) => {
  const spot = window.viewer.cellToPixel(r, c);
  if (!spot) return null;
  const data = document.getElementById('map').getContext('2d').getImageData(spot.canvasX, spot.canvasY, 1, 1).data;
  return [data[0], data[1], data[2]];
}, [row, col]);

// Clicks the turn slider where the given fraction of the game lies, as a user
// would, and returns the turn the page then shows.
async function clickSlider(page, fraction) {
  const box = await page.locator('#slider').boundingBox();
  const thumb = 16;
  await page.mouse.click(box.x + thumb / 2 + (box.width - thumb) * fraction, box.y + box.height / 2);
  return page.evaluate(() => window.viewer.turn);
}

const playerRgb = async (page, player) => {
  const hex = await page.evaluate((p) => window.viewer.playerColour(p), player);
  const value = parseInt(hex.slice(1), 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
};

test('a generated replay.html plays, steps, seeks and switches the view player', async () => {
  const file = helpers.writeReplayPage(fixtureText, path.join(artifacts, 'small'));
  const opened = await open(file);
  const { page, problems } = opened;
  await page.waitForFunction(() => window.viewer.ready);
  // The generated page's leading comment must not drop the browser into quirks mode.
  assert.equal(await page.evaluate(() => document.compatMode), 'CSS1Compat');

  // The names come through the embedding as text, not as markup.
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.deepEqual(await columnTexts(page, 1), ['vorlith', 'random', '<b>slow</b>']);
  assert.equal(await text(page, '#turn'), '0');
  assert.equal(await text(page, '#turns'), '4');
  assert.deepEqual(await columnTexts(page, 3), ['1', '1', '1']);

  await page.click('#play');
  await page.waitForFunction(() => window.viewer.turn === 4 && !window.viewer.playing);
  assert.equal(await text(page, '#turn'), '4');
  assert.deepEqual(await columnTexts(page, 3), ['3', '0', '1']);
  assert.deepEqual(await columnTexts(page, 4), ['3', '2', '1']);
  assert.deepEqual(await columnTexts(page, 2), ['rank 1', 'rank 3', 'timed out']);

  await page.click('#back');
  assert.equal(await text(page, '#turn'), '3');
  assert.match(await text(page, '#events'), /vorlith razed the hill of random at \(2, 3\)/);

  await page.keyboard.press('ArrowLeft');
  assert.equal(await text(page, '#turn'), '2');
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowRight');
  assert.equal(await text(page, '#turn'), '1');
  assert.match(await text(page, '#events'), /random lost 2 ants \(2 in collisions\)/);
  // Ant 0 went north off row 0 onto row 4 at turn 1.
  assert.deepEqual(await cellColour(page, 4, 0), await playerRgb(page, 0));

  assert.equal(await clickSlider(page, 0.5), 2);
  assert.equal(await text(page, '#turn'), '2');
  assert.deepEqual(await cellColour(page, 4, 1), await playerRgb(page, 0));
  assert.match(await text(page, '#events'), /<b>slow<\/b> left the game: timed out/);

  await page.selectOption('#speed', '1');
  await page.keyboard.press(' ');
  assert.equal(await page.evaluate(() => window.viewer.playing), true);
  await page.keyboard.press(' ');
  assert.equal(await page.evaluate(() => window.viewer.playing), false);

  // Player 2 sees only around its ant on (0, 5) at turn 4: player 0's ant on
  // (2, 3) disappears in the fog, and comes back with the fog off again.
  await page.keyboard.press('End');
  assert.equal(await text(page, '#turn'), '4');
  await page.selectOption('#view-player', '2');
  assert.equal(await page.evaluate(() => window.viewer.viewPlayer), 2);
  assert.deepEqual(await cellColour(page, 0, 5), await playerRgb(page, 2));
  assert.notDeepEqual(await cellColour(page, 2, 3), await playerRgb(page, 0));
  assert.equal(await page.locator('#players tr.viewed').count(), 1);
  await page.screenshot({ path: path.join(artifacts, 'viewer-small-fog.png') });
  await page.keyboard.press('v');
  assert.equal(await page.evaluate(() => window.viewer.viewPlayer), -1);
  assert.deepEqual(await cellColour(page, 2, 3), await playerRgb(page, 0));

  await page.screenshot({ path: path.join(artifacts, 'viewer-small.png') });
  assert.deepEqual(problems, []);
  await closePage(opened);
});

test('the viewed player\'s standard error: the lines of the shown turn, as text, and the turns that have any', async () => {
  const file = helpers.writeReplayPage(fixtureText, path.join(artifacts, 'stderr'));
  const opened = await open(file);
  const { page, problems } = opened;
  await page.waitForFunction(() => window.viewer.ready);
  const lines = () => page.$$eval('#stderr-lines li', (items) => items.map((item) => item.textContent));
  const panel = async () => [await text(page, '#turn'), await page.locator('#stderr-title').textContent(), await lines()];
  const disabled = (id) => page.locator(id).isDisabled();

  await page.keyboard.press('ArrowRight');
  assert.match(await text(page, '#stderr-note'), /Choose a player's view/);
  await page.selectOption('#view-player', '0');
  assert.deepEqual(await panel(), ['1', 'Standard error of vorlith · turn 1', ['turn 1: 3 ants', '  ant (0, 0) goes n']]);

  await page.click('#stderr-next');
  assert.deepEqual(await panel(), ['3', 'Standard error of vorlith · turn 3', ['raze <b>(2, 3)</b> <img src=x onerror="window.hacked=1">',
    '#draw circle 1 1 xnot drawn: RADIUS must be a number from 0 to 1000, got "x"']]);
  assert.equal(await text(page, '#stderr-note'), '2 more drawing orders were not drawn: a turn keeps at most 500.');
  assert.equal(await page.locator('#stderr-lines img, #stderr-lines b').count(), 0);
  await page.keyboard.press(']');
  assert.deepEqual(await panel(), ['4', 'Standard error of vorlith · turn 4', ['game over: 3 points']]);
  assert.equal(await disabled('#stderr-next'), true);
  await page.keyboard.press('[');
  await page.click('#stderr-previous');
  assert.deepEqual(await panel(), ['1', 'Standard error of vorlith · turn 1', ['turn 1: 3 ants', '  ant (0, 0) goes n']]);
  await page.screenshot({ path: path.join(artifacts, 'viewer-stderr.png') });

  await page.selectOption('#view-player', '1');
  assert.deepEqual(await lines(), []);
  assert.equal(await text(page, '#stderr-note'), 'This bot wrote nothing to standard error.');
  assert.deepEqual([await disabled('#stderr-previous'), await disabled('#stderr-next')], [true, true]);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.deepEqual(problems, []);
  await closePage(opened);
});

// The RGB of a colour drawn over another with the given opacity.
const blend = (under, over, alpha) => under.map((value, i) => Math.round(value * (1 - alpha) + over[i] * alpha));
const near = (got, want, what) => assert.ok(got.every((value, i) => Math.abs(value - want[i]) <= 3),
  `${what}: drawn ${got}, expected about ${want}`);
const hexRgb = (hex) => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));

// The RGB at a point between the centres of two cells (f of the way), or null.
const colourBetween = (page, from, to, f) => page.evaluate(([a, b, share]) => {
  const p = window.viewer.cellToPixel(...a);
  const q = window.viewer.cellToPixel(...b);
  const x = Math.round(p.canvasX + (q.canvasX - p.canvasX) * share);
  const y = Math.round(p.canvasY + (q.canvasY - p.canvasY) * share);
  const data = document.getElementById('map').getContext('2d').getImageData(x, y, 1, 1).data;
  return [data[0], data[1], data[2]];
}, [from, to, f]);

test('a bot\'s drawings at their turn, the moves as arrows, and the ignored orders marked and told', async () => {
  const file = helpers.writeReplayPage(fixtureText, path.join(artifacts, 'drawings'));
  const opened = await open(file, '#turn=1&view=0');
  const { page, problems } = opened;
  await page.waitForFunction(() => window.viewer.ready);

  // Vorlith filled (3, 0) with #ff00ff at turn 1; the cell shows through.
  const drawn = await cellColour(page, 3, 0);
  await page.selectOption('#drawings', 'none');
  const bare = await cellColour(page, 3, 0);
  near(drawn, blend(bare, hexRgb('#ff00ff'), 0.55), 'the drawn cell');
  // Every bot's drawings, also without a player's view; none at turn 2.
  await page.selectOption('#view-player', '-1');
  await page.keyboard.press('d');
  assert.equal(await page.inputValue('#drawings'), 'viewed');
  assert.deepEqual(await cellColour(page, 3, 0), bare);
  await page.selectOption('#drawings', 'all');
  near(await cellColour(page, 3, 0), drawn, 'every bot\'s drawings');
  await page.keyboard.press('ArrowRight');
  const atTurnTwo = await cellColour(page, 3, 0);
  await page.selectOption('#drawings', 'none');
  assert.deepEqual(await cellColour(page, 3, 0), atTurnTwo, 'nothing is drawn at turn 2');
  await page.keyboard.press('ArrowLeft');

  // Ant 2 of random moved east from (2, 3) at turn 1: with the moves shown,
  // an arrow crosses into (2, 4).
  const before = await colourBetween(page, [2, 3], [2, 4], 0.5);
  await page.keyboard.press('m');
  assert.equal(await page.getAttribute('#moves', 'aria-pressed'), 'true');
  const arrow = await page.evaluate(() => window.viewer.playerColour(1));
  near(await colourBetween(page, [2, 3], [2, 4], 0.5), blend(hexRgb(arrow), [255, 255, 255], 0.35), 'the arrow');
  await page.click('#moves');
  assert.deepEqual(await colourBetween(page, [2, 3], [2, 4], 0.5), before);

  // Random's order "o 2 5 x" was ignored at turn 1: the turn's panel lists
  // it, and hovering its cell tells why.
  assert.match(await text(page, '#events'), /random had 1 order ignored\s+o 2 5 x the direction must be n, s, e or w/);
  const spot = await page.evaluate(() => window.viewer.cellToPixel(2, 5));
  await page.mouse.move(spot.pageX, spot.pageY);
  assert.match(await text(page, '#cell-info'), /^\(2, 5\) · land · .*random's order "o 2 5 x" ignored: the direction must be n, s, e or w$/);
  await page.keyboard.press('ArrowRight');
  assert.doesNotMatch(await text(page, '#cell-info'), /ignored/);
  // At turn 3, orders off the map or no orders at all are listed only, with
  // the count of those not kept.
  await page.keyboard.press('ArrowRight');
  assert.match(await text(page, '#events'), /random had 5 orders ignored\s+o 9 9 n no ant of yours on \(9, 9\)\s+<i>hi<\/i> not an order\s+and 3 more/);
  assert.equal(await page.locator('#events i').count(), 0);
  await page.screenshot({ path: path.join(artifacts, 'viewer-drawings.png') });
  assert.deepEqual(problems, []);
  await closePage(opened);
});

test('without an embedded replay the page offers a file picker, and reports a bad file', async () => {
  const opened = await open(path.join(helpers.VIEWER_DIR, 'index.html'));
  const { page, problems } = opened;
  assert.equal(await page.locator('#picker').isVisible(), true);
  assert.equal(await page.evaluate(() => window.viewer.ready), false);

  await page.setInputFiles('#picker-input', FIXTURE);
  await page.waitForFunction(() => window.viewer.ready);
  assert.equal(await page.locator('#picker').isVisible(), false);
  assert.equal(await text(page, '#turns'), '4');
  assert.match(await text(page, '#game-info'), /small-replay\.json · 5×6 map · 3 players/);

  const broken = JSON.parse(fixtureText);
  broken.ants[0][4] = 'ne';
  const brokenFile = path.join(artifacts, 'broken.json');
  fs.writeFileSync(brokenFile, JSON.stringify(broken));
  await page.setInputFiles('#file-input', brokenFile);
  await page.locator('#error').waitFor({ state: 'visible' });
  assert.match(await text(page, '#error'), /^broken\.json: ants\[0\]\[4\] \(moves\): has 2 letters, expected 4/);
  // The game already open stays usable.
  assert.equal(await text(page, '#turns'), '4');
  assert.deepEqual(problems, []);
  await closePage(opened);
});

test('the address opens a turn and a view, follows the controls, and moves the page when edited', async () => {
  const replay = synthesise({ rows: 40, cols: 50, players: 3, turns: 100, 'ants-per-player': 30, seed: 3 });
  const file = helpers.writeReplayPage(JSON.stringify(replay), path.join(artifacts, 'address'));
  const opened = await open(file, '#turn=60&view=1');
  const { page, problems } = opened;
  await page.waitForFunction(() => window.viewer.ready);
  const shown = async () => [await text(page, '#turn'), await page.inputValue('#view-player'),
    await page.locator('#players tr.viewed td.name').allInnerTexts()];
  const address = (hash) => page.waitForFunction((h) => window.location.hash === h, hash);
  const history = await page.evaluate(() => window.history.length);

  assert.deepEqual(await shown(), ['60', '1', ['bot1']]);
  await page.keyboard.press('ArrowRight');
  await address('#turn=61&view=1');
  await page.selectOption('#view-player', '-1');
  await address('#turn=61&view=all');
  // Playback rewrites the address in passing and ends on the last turn.
  await page.selectOption('#speed', '100');
  await page.click('#play');
  await page.waitForFunction(() => !window.viewer.playing);
  await address('#turn=100&view=all');

  await page.evaluate(() => { window.location.hash = '#turn=7&view=2'; });
  await page.waitForFunction(() => window.viewer.turn === 7);
  assert.deepEqual(await shown(), ['7', '2', ['bot2']]);
  // A view of no such player is the whole map, a turn past the end the last turn.
  await page.evaluate(() => { window.location.hash = '#turn=999&view=9'; });
  await page.waitForFunction(() => window.viewer.turn === 100);
  assert.deepEqual(await shown(), ['100', '-1', []]);
  await address('#turn=100&view=all');
  assert.equal(await page.evaluate(() => window.history.length), history + 2, 'only the two edits made history');
  assert.deepEqual(problems, []);
  await closePage(opened);
});

test('a game that grows while it is shown: the slider follows, a page at the last turn moves on', async () => {
  const whole = helpers.inBirthOrder(JSON.parse(fixtureText));
  const file = helpers.writeReplayPage(JSON.stringify(helpers.replayAt(whole, 2)), path.join(artifacts, 'growing'));
  const opened = await open(file);
  const { page, problems } = opened;
  await page.waitForFunction(() => window.viewer.ready);
  await page.keyboard.press('End');
  const extend = (raw) => page.evaluate((r) => window.viewer.extend(r), raw);

  await extend(helpers.replayAt(whole, 3));
  assert.deepEqual([await text(page, '#turn'), await text(page, '#turns')], ['3', '3']);
  assert.equal(await page.locator('#slider').getAttribute('max'), '3');
  assert.match(await text(page, '#events'), /vorlith razed the hill of random/);

  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await extend(whole);
  assert.deepEqual([await text(page, '#turn'), await text(page, '#turns')], ['1', '4']);
  assert.equal(await clickSlider(page, 1), 4);
  assert.deepEqual(await columnTexts(page, 2), ['rank 1', 'rank 3', 'timed out']);
  assert.deepEqual(problems, []);
  await closePage(opened);
});

test('on a larger map, zoomed in and panned across the edge, ants are drawn on their cells', async () => {
  const replay = synthesise({ rows: 90, cols: 120, players: 4, turns: 120, 'ants-per-player': 150, seed: 7 });
  const file = helpers.writeReplayPage(JSON.stringify(replay), path.join(artifacts, 'larger'));
  const opened = await open(file);
  const { page, problems } = opened;
  await page.waitForFunction(() => window.viewer.ready);

  const turn = await clickSlider(page, 0.8);
  assert.ok(turn > 80 && turn < 110, `the slider went to turn ${turn}`);
  await page.click('#zoom-in');
  await page.click('#zoom-in');
  await page.click('#zoom-in');
  // Drag the map so that its top-left corner comes to the middle of the view:
  // the shown window then wraps on both axes.
  const box = await page.locator('#map').boundingBox();
  const zoom = await page.evaluate(() => window.viewer.zoom);
  let left = { x: (replay.map.cols / 2) * zoom, y: (replay.map.rows / 2) * zoom };
  while (left.x > 0 || left.y > 0) {
    const dx = Math.min(left.x, 200);
    const dy = Math.min(left.y, 200);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + dx, box.y + box.height / 2 + dy, { steps: 4 });
    await page.mouse.up();
    left = { x: left.x - dx, y: left.y - dy };
  }
  const corner = await page.evaluate(() => window.viewer.cellToPixel(0, 0));
  assert.ok(corner, 'cell (0, 0) is on screen after the pan');

  const ants = await page.evaluate((t) => window.viewer.game.antsAt(t), turn);
  let checked = 0;
  const wrapped = { row: false, col: false };
  for (const ant of ants) {
    const spot = await page.evaluate(([r, c]) => window.viewer.cellToPixel(r, c), [ant.row, ant.col]);
    if (!spot) continue;
    assert.deepEqual(await cellColour(page, ant.row, ant.col), await playerRgb(page, ant.owner),
      `ant ${ant.ant} of player ${ant.owner} on (${ant.row}, ${ant.col})`);
    if (spot.pageX < corner.pageX) wrapped.col = true;
    if (spot.pageY < corner.pageY) wrapped.row = true;
    checked += 1;
  }
  assert.ok(checked >= 20, `only ${checked} ants on screen`);
  assert.deepEqual(wrapped, { row: true, col: true }, 'ants seen on both sides of the map edges');

  await page.click('#play');
  await page.waitForFunction(() => window.viewer.turn === window.viewer.turns);
  await page.screenshot({ path: path.join(artifacts, 'viewer-larger.png') });
  assert.deepEqual(problems, []);
  await closePage(opened);
});

test('on a small screen the standard error panel is in sight with its whole title', async () => {
  const raw = JSON.parse(fixtureText);
  raw.players[0].name = 'a-bot-with-a-rather-long-name-v12';
  const file = helpers.writeReplayPage(JSON.stringify(raw), path.join(artifacts, 'small-screen'));
  const small = await helpers.launchBrowser({ width: 1024, height: 768 });
  try {
    const { page, problems } = await helpers.openPage(small.context, file, '#turn=1&view=0');
    await page.waitForFunction(() => window.viewer && window.viewer.ready);
    const title = await page.evaluate(() => {
      const heading = document.getElementById('stderr-title');
      const lines = document.getElementById('stderr-lines').getBoundingClientRect();
      return { cut: heading.scrollWidth > heading.clientWidth, text: heading.innerText, linesBottom: lines.bottom };
    });
    assert.equal(title.cut, false);
    assert.match(title.text, /a-bot-with-a-rather-long-name-v12 · turn 1$/i);
    assert.ok(title.linesBottom <= 768, `the lines end at ${title.linesBottom}, below the fold`);
    await page.screenshot({ path: path.join(artifacts, 'viewer-small-screen.png') });
    assert.deepEqual(problems, []);
  } finally {
    await small.close();
  }
});
