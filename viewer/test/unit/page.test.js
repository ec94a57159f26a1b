// The committed page: generated from src/, ready for the arena's substitution.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { buildPage } = require('../../build.js');
const { embedReplay, PLACEHOLDER } = require('../helpers.js');

const page = fs.readFileSync(path.join(__dirname, '..', '..', 'index.html'), 'utf8');

test('index.html is the page build.js makes from src/ (run `node viewer/build.js` after a change)', () => {
  assert.ok(page === buildPage(), 'viewer/index.html is out of date: run `node viewer/build.js` and commit it');
});

test('exactly one line holds the placeholder, inside the replay-data script', () => {
  const lines = page.split('\n').filter((line) => line.includes(PLACEHOLDER));
  assert.deepEqual(lines, [`<script id="replay-data" type="application/json">${PLACEHOLDER}</script>`]);
});

test('a replay embedded with every "<" escaped reads back as the same JSON', () => {
  const replay = { players: [{ name: '</script><script>alert(1)</script>', reason: '$& and $1 <!--' }] };
  const embedded = embedReplay(JSON.stringify(replay), page);
  const match = /<script id="replay-data" type="application\/json">(.*)<\/script>/.exec(embedded);
  assert.ok(match, 'the replay-data script is still closed by its own tag');
  assert.deepEqual(JSON.parse(match[1]), replay);
  assert.equal((embedded.match(/<\/script>/g) || []).length, (page.match(/<\/script>/g) || []).length);
});
