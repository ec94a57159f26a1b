// Shared by the browser tests and the benchmark: building a replay.html the way
// the arena does, and starting the machine's own Chromium.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const VIEWER_DIR = path.join(__dirname, '..');
const PLACEHOLDER = '__REPLAY' + '_JSON__';

// The arena's substitution: the replay's JSON replaces the placeholder, with every
// `<` written as \u003c so that no string in it can close the script element.
function embedReplay(jsonText, page = fs.readFileSync(path.join(VIEWER_DIR, 'index.html'), 'utf8')) {
  return page.replace(PLACEHOLDER, () => jsonText.replace(/</g, '\\u003c'));
}

function writeReplayPage(jsonText, directory) {
  fs.mkdirSync(directory, { recursive: true });
  const file = path.join(directory, 'replay.html');
  fs.writeFileSync(file, embedReplay(jsonText));
  return file;
}

// The same game with its ants in the order they were born, as the arena numbers
// them (a hand-made fixture need not).
function inBirthOrder(raw) {
  const copy = structuredClone(raw);
  copy.ants = raw.ants.map((ant, index) => [ant, index]).sort((a, b) => a[0][3] - b[0][3] || a[1] - b[1])
    .map(([ant]) => ant);
  return copy;
}

// The replay of a game as it stood after `turn`, as a page shown the game while
// it is played would have it: nothing of the later turns is there yet. The ants
// must be in birth order (see inBirthOrder).
function replayAt(raw, turn) {
  const later = (t) => t !== null && t > turn;
  const copy = structuredClone(raw);
  copy.turns = turn;
  copy.scores = raw.scores.slice(0, turn + 1);
  copy.hills = raw.hills.map((hill) => (later(hill.razed_turn) ? { ...hill, razed_turn: null, razed_by: null } : hill));
  copy.food = raw.food.filter((item) => item[2] <= turn)
    .map(([row, col, appeared, gone, eater]) => (later(gone) ? [row, col, appeared, null, null] : [row, col, appeared, gone, eater]));
  const born = raw.ants.filter((ant) => ant[3] <= turn);
  if (born.some((ant, index) => ant !== raw.ants[index])) throw new Error('replayAt: the ants are not in birth order');
  copy.ants = born.map(([owner, row, col, bornTurn, moves, died, cause]) => (died === null || died > turn
    ? [owner, row, col, bornTurn, moves.slice(0, turn - bornTurn), null, null]
    : [owner, row, col, bornTurn, moves, died, cause]));
  copy.players = raw.players.map((player) => ({
    ...(later(player.left_turn) ? { ...player, status: 'ok', left_turn: null, reason: null } : player),
    answer_us: player.answer_us.slice(0, turn + 1),
    ...Object.fromEntries(['stderr', 'ignored', 'draw'].filter((key) => player[key])
      .map((key) => [key, player[key].filter(([entryTurn]) => entryTurn <= turn)])),
  }));
  return copy;
}

// Everything the page reads of a model, turn by turn.
function everything(game) {
  const turns = [];
  for (let t = 0; t <= game.turns; t++) {
    turns.push({
      ants: game.antsAt(t), dead: game.deadAt(t), food: game.foodAt(t), hills: game.hillsAt(t), events: game.eventsAt(t),
      players: game.players.map((p) => [game.score(t, p.index), game.antCount(t, p.index), game.hillCount(t, p.index),
        game.statusAt(t, p.index), game.stderrAt(t, p.index), game.ignoredAt(t, p.index), game.drawingsAt(t, p.index)]),
    });
  }
  return { turns, players: game.players, range: [game.minScore, game.maxScore, game.maxAnts] };
}

// Where test artefacts (screenshots, generated pages) go: the build directory when
// CTest runs the tests, else a temporary folder.
function artifactsDir() {
  const dir = process.env.VIEWER_ARTIFACTS_DIR || path.join(os.tmpdir(), 'vorlith-viewer-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    if (!dir) continue;
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // Not in this directory.
    }
  }
  return null;
}

function chromiumPath() {
  if (process.env.CHROMIUM) {
    if (!fs.existsSync(process.env.CHROMIUM)) throw new Error(`CHROMIUM=${process.env.CHROMIUM} does not exist`);
    return process.env.CHROMIUM;
  }
  const found = findOnPath('chromium');
  if (!found) {
    throw new Error('no chromium on PATH: install Debian\'s chromium package (apt-get install chromium) '
      + 'or set CHROMIUM to the browser executable');
  }
  return found;
}

const LAUNCH_FLAGS = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Starts Chromium with a fresh profile of its own; close() also removes it.
async function launchBrowser({ width = 1400, height = 900 } = {}) {
  const { chromium } = require('playwright-core');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlith-viewer-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args: LAUNCH_FLAGS,
    viewport: { width, height },
    deviceScaleFactor: 1,
    timeout: 120000,
  });
  const close = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

// Opens a page, a file or an http address (at an address fragment such as
// '#turn=3', if given), and records every console error and uncaught
// exception in it.
async function openPage(context, file, fragment = '') {
  const page = context.pages()[0] || (await context.newPage());
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.setDefaultTimeout(60000);
  await page.goto(`${/^http:/.test(file) ? '' : 'file://'}${file}${fragment}`);
  return { page, problems };
}

module.exports = {
  VIEWER_DIR, PLACEHOLDER, embedReplay, writeReplayPage, inBirthOrder, replayAt, everything, artifactsDir, chromiumPath,
  launchBrowser, openPage,
};
