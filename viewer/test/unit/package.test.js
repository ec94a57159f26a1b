// The lock file is what CI installs from with `npm ci`: it must only ever point
// at the npm registry (a mirror or a tarball URL would break a fresh machine).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

test('package-lock.json fetches nothing from outside the npm registry', () => {
  const lock = JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', 'package-lock.json'), 'utf8'));
  const outside = Object.entries(lock.packages || {})
    .filter(([, entry]) => entry.resolved && !entry.resolved.startsWith('https://registry.npmjs.org/'))
    .map(([name, entry]) => `${name}: ${entry.resolved}`);
  assert.deepEqual(outside, []);
  assert.ok(lock.packages['node_modules/playwright-core'], 'playwright-core is locked');
});
