// A game played by the real arena with --watch (ARENA names its executable),
// followed while it is played: by a page in Chromium, which sees the turns come
// and ends with the game's final scores, and by this test reading the live
// trace, which must rebuild the same game as the replay written at the end.
// One of the bots holds chosen turns until the test lets it go on, so that
// the test knows the game is still being played. A tournament watched the same
// way lists its games and links each to its page.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const Replay = require('../../src/replay.js');
const Live = require('../../src/live.js');
const helpers = require('../helpers.js');

const ARENA = process.env.ARENA;
const TURNS = 40;
const FIRST_GATE = 5;
const GATE_BOT = path.join(__dirname, '..', 'fixtures', 'gate-bot.sh');

let work;
let folder;
let arena;
let exited;
let address;
let browser;

function release(turn) {
  fs.writeFileSync(path.join(folder, 'bot-1', 'work', `release-${turn}`), '');
}

async function until(what, condition, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => { setTimeout(resolve, 20); });
  }
}

// Every record of the live trace so far, read the way the page reads them.
async function recordsSoFar(wantedTurn) {
  const records = [];
  let offset = 0;
  for (;;) {
    const response = await fetch(`${address}live?from=${offset}`);
    assert.equal(response.status, 200);
    records.push(...Live.records(await response.text()));
    offset = Number(response.headers.get('X-Next-Offset'));
    const last = records[records.length - 1];
    if (last && (last.turn ?? last.turns) === wantedTurn) return records;
  }
}

test.before(async () => {
  assert.ok(ARENA && fs.existsSync(ARENA), 'ARENA must name the arena executable');
  browser = await helpers.launchBrowser();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlith-viewer-watch-'));
  const map = path.join(work, 'small.map');
  fs.writeFileSync(map, execFileSync(ARENA, ['map', 'generate', '--players', '2', '--rows', '20', '--cols', '24', '--seed', '3']));
  folder = path.join(helpers.artifactsDir(), 'watched-game');
  fs.rmSync(folder, { recursive: true, force: true });
  // Generous time limits: the held turns must not become timeouts.
  // The bots run unconfined: the test lets the holding bot go on through its
  // folder, which a confined bot has on a disk of its own while it plays.
  arena = spawn(ARENA, ['play', '--watch', '--map', map, '--out', folder, '--turns', String(TURNS), '--seed', '5',
    '--loadtime', '120000', '--turntime', '120000', '--no-sandbox', '--json', 'gatherer',
    `sh ${GATE_BOT} ${FIRST_GATE} ${TURNS}`],
  { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  let output = '';
  arena.stdout.on('data', (data) => { output += data; });
  arena.stderr.on('data', (data) => { errors += data; });
  exited = new Promise((resolve) => { arena.on('exit', (code) => resolve({ code, output, errors })); });
  address = await until('the watch address', () => (/watch at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(errors) || [])[1]);
});

test.after(async () => {
  if (arena.exitCode === null) arena.kill();
  if (browser) await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

test('a page follows the game while it is played and ends with the scores of result.json', async () => {
  const { page, problems } = await helpers.openPage(browser.context, address);
  const shownTurn = () => page.evaluate(() => Number(document.getElementById('turn').textContent));
  // Held at the first gate: the page shows the turn before it.
  await until('the page at the turn before the first gate', async () => (await shownTurn()) === FIRST_GATE - 1);
  assert.equal(arena.exitCode, null, 'the game is still being played');
  assert.equal(await page.locator('#follow').isVisible(), false, 'a page that follows needs no button to follow');

  // Space pauses in place: the game goes on, the page stays at its turn.
  await page.keyboard.press(' ');
  assert.equal(await page.evaluate(() => window.viewer.following), false);
  release(FIRST_GATE);
  await until('the turns after the first gate', async () => (await page.locator('#turns').innerText()) === String(TURNS - 1));
  assert.equal(await shownTurn(), FIRST_GATE - 1);
  // Space again plays on from there, at the page's speed, and follows the
  // game once it has caught up.
  await page.selectOption('#speed', '2');
  await page.keyboard.press(' ');
  await until('a turn played on from the pause', async () => (await shownTurn()) === FIRST_GATE);
  assert.equal(await page.evaluate(() => window.viewer.playing), true);
  await page.keyboard.press(' ');
  const paused = await shownTurn();
  assert.ok(paused >= FIRST_GATE && paused < TURNS - 1, `paused at turn ${paused}`);
  // The button goes back to the newest turn and follows from there.
  await page.click('#follow');
  assert.equal(arena.exitCode, null, 'the game is still being played');
  assert.match(await page.locator('#live-status').innerText(), /^live/);

  // What the held bot wrote in the shown turn, in the live page.
  await page.selectOption('#view-player', '1');
  assert.deepEqual(await page.$$eval('#stderr-lines li', (items) => items.map((item) => item.textContent)),
    [`thinking about turn ${TURNS - 1}`]);

  assert.equal(await page.evaluate(() => window.viewer.following), true);
  assert.equal(await page.locator('#follow').isVisible(), false);

  const records = await recordsSoFar(TURNS - 1);
  release(TURNS);
  const { code, output } = await exited;
  assert.equal(code, 0);
  const result = JSON.parse(output);
  await until('the end of the game in the page', async () => /game over/.test(await page.locator('#live-status').innerText()));
  assert.equal(await shownTurn(), result.turns);
  const scores = await page.$$eval('#players tr', (rows) => rows.map((row) => Number(row.children[3].textContent)));
  assert.deepEqual(scores, result.players.map((player) => player.score));
  assert.ok(!fs.existsSync(path.join(folder, 'live.jsonl.tmp')), 'the live trace is gone once the replay is there');
  assert.deepEqual(problems, []);

  // The trace, taken in turn by turn as the page does, is the replay.
  const final = JSON.parse(fs.readFileSync(path.join(folder, 'replay.json'), 'utf8'));
  const live = new Live.LiveGame(records[0]);
  const followed = Replay.decode(live.raw);
  for (const record of records.slice(1)) {
    live.apply(record);
    followed.extend(live.raw);
  }
  assert.equal(followed.turns, TURNS - 1);
  followed.extend(final);
  assert.deepEqual(helpers.everything(followed), helpers.everything(Replay.decode(final)));
  assert.deepEqual(followed.stderrAt(12, 1), ['thinking about turn 12']);
});

test('a tournament\'s page lists its games while they are played and links each to its page', async () => {
  const games = path.join(helpers.artifactsDir(), 'watched-tournament');
  fs.rmSync(games, { recursive: true, force: true });
  const map = path.join(work, 'small.map');
  const tournament = spawn(ARENA, ['tournament', '--watch', '--map', map, '--games', '2', '--jobs', '2', '--out', games,
    '--turns', '12', '--loadtime', '120000', '--turntime', '120000', '--no-sandbox', 'gatherer',
    `sh ${GATE_BOT} ${FIRST_GATE}`],
  { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  tournament.stderr.on('data', (data) => { errors += data; });
  const ended = new Promise((resolve) => { tournament.on('exit', resolve); });
  try {
    const list = await until('the watch address', () => (/watch at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(errors) || [])[1]);
    const { page, problems } = await helpers.openPage(browser.context, list);
    const rows = () => page.$$eval('#game-rows tr', (trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent)));
    // Both games are held by the bot that waits, one seat each.
    await until('both games playing', async () => {
      const shown = await rows();
      return shown.length === 2 && shown.every(([, state, turn]) => state === 'playing' && turn === `${FIRST_GATE - 1} / 12`);
    });
    // A bot has one colour in every row, whatever its seat.
    const colours = await page.$$eval('#game-rows .player-score', (entries) => entries.map((entry) =>
      [entry.textContent.split(' ')[0], entry.querySelector('.swatch').style.background]));
    assert.equal(new Set(colours.map(([name]) => name)).size, 2);
    assert.equal(new Set(colours.map(([name, colour]) => `${name} ${colour}`)).size, 2, JSON.stringify(colours));
    // One game goes on to its end while the other is still held.
    fs.writeFileSync(path.join(games, 'game-002', 'bot-0', 'work', `release-${FIRST_GATE}`), '');
    await until('the second game over', async () => (await rows())[1][1] === 'over');
    const result = JSON.parse(fs.readFileSync(path.join(games, 'game-002', 'result.json'), 'utf8'));
    const [name, , , scores] = (await rows())[1];
    assert.equal(name, 'game-002');
    assert.equal(scores, result.players.map((player) => `${player.name} ${player.score}`).join(''));
    assert.equal((await rows())[0][1], 'playing');
    // Each row links to its game's page, which holds the finished game.
    await page.click('text=game-002');
    await page.waitForFunction(() => /game over/.test(document.getElementById('live-status').textContent));
    assert.equal(await page.locator('#turn').innerText(), String(result.turns));
    fs.writeFileSync(path.join(games, 'game-001', 'bot-1', 'work', `release-${FIRST_GATE}`), '');
    assert.equal(await ended, 0);
    assert.deepEqual(problems, []);
  } finally {
    if (tournament.exitCode === null) tournament.kill();
  }
});
