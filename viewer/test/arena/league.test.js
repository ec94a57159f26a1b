// A league played by the real arena (ARENA names its executable) and its page
// in Chromium: the table with a row per bot, a bot's page with its rating
// plotted over its games, and a game of its recent ones opening its replay.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const helpers = require('../helpers.js');

const ARENA = process.env.ARENA;
const BOTS = ['random', 'gatherer', 'raider'];

let work;
let server;
let address;
let browser;

function arena(args) {
  return execFileSync(ARENA, args, { encoding: 'utf8', timeout: 600000, stdio: ['ignore', 'pipe', 'pipe'] });
}

test.before(async () => {
  assert.ok(ARENA && fs.existsSync(ARENA), 'ARENA must name the arena executable');
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlith-viewer-league-'));
  const map = path.join(work, 'small.map');
  fs.writeFileSync(map, arena(['map', 'generate', '--players', '2', '--rows', '20', '--cols', '24', '--seed', '3']));
  const league = path.join(work, 'league');
  arena(['league', 'new', league, '--map', map, '--turns', '40', '--loadtime', '60000', '--turntime', '30000']);
  arena(['league', 'add', league, ...BOTS]);
  // Two runs, each ending with a fit of all its games, so that every bot's
  // rating history has a point from each, however the fits during a run fell.
  arena(['league', 'run', league, '--games', '4', '--jobs', '3']);
  arena(['league', 'run', league, '--games', '5', '--jobs', '3']);
  server = spawn(ARENA, ['league', 'serve', league], { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  server.stderr.on('data', (data) => { errors += data; });
  const end = Date.now() + 60000;
  while (!address) {
    address = (/page at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(errors) || [])[1];
    if (Date.now() > end) throw new Error(`no address from arena league serve: ${errors}`);
    await new Promise((resolve) => { setTimeout(resolve, 20); });
  }
  browser = await helpers.launchBrowser();
});

test.after(async () => {
  if (server && server.exitCode === null) server.kill();
  if (browser) await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

test('the table has a row per bot, best first, and /league.json is show --json', async () => {
  const { page, problems } = await helpers.openPage(browser.context, address);
  await page.waitForSelector('#table tbody tr');
  const rows = await page.$$eval('#table tbody tr', (trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent)));
  const shown = JSON.parse(arena(['league', 'show', path.join(work, 'league'), '--json']));
  assert.deepEqual(rows.map((row) => row[1]), shown.bots.map((bot) => bot.name));
  assert.deepEqual(rows.map((row) => Number(row[3])), shown.bots.map((bot) => bot.games));
  assert.match(rows[0][2], /^[+-]\d+ ± \d+$/);
  const served = await (await fetch(`${address}league.json`)).json();
  assert.deepEqual(served, shown);
  assert.deepEqual(problems, []);
});

test('a bot\'s page plots its rating and links a recent game to its replay', async () => {
  const { page, problems } = await helpers.openPage(browser.context, address);
  await page.waitForSelector('#table tbody tr a');
  // The table is drawn again every two seconds: links are followed by their addresses.
  const bot = await page.$eval('#table tbody tr:first-child a', (a) => a.getAttribute('href'));
  assert.match(bot, /^\/bot\/[^/]+$/);
  await page.goto(new URL(bot, address).href);
  await page.waitForSelector('#plot polyline.rating');
  const points = await page.$eval('#plot polyline.rating', (line) => line.getAttribute('points').trim().split(/\s+/).length);
  assert.ok(points >= 2, `the rating line has ${points} points`);
  const against = await page.$$eval('#against tbody tr', (trs) => trs.length);
  assert.equal(against, BOTS.length - 1);
  const replay = page.locator('#recent tbody tr a', { hasText: 'replay' }).first();
  const href = await replay.getAttribute('href');
  assert.match(href, /^\/game-\d+\/replay\.html$/);
  await page.goto(new URL(href, address).href);
  await page.waitForFunction(() => Number(document.getElementById('turn').textContent) >= 0);
  assert.deepEqual(problems, []);
});
