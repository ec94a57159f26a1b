#!/usr/bin/env node
// Writes viewer/index.html from the sources in viewer/src: the template with the
// style sheet and the scripts inlined, so that the page is one file the arena
// can copy into every game folder. `node build.js --check` only tells whether
// the committed index.html is up to date (exit status 1 when it is not).
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const here = __dirname;
const PLACEHOLDER = '__REPLAY' + '_JSON__';

function read(name) {
  return fs.readFileSync(path.join(here, 'src', name), 'utf8').replace(/\s+$/, '');
}

function inlineScript(name) {
  const text = read(name);
  // Inside a script element the text `</script` would end it early.
  if (/<\/script/i.test(text)) throw new Error(`src/${name}: contains "</script", which cannot be inlined`);
  if (text.includes(PLACEHOLDER)) throw new Error(`src/${name}: contains the replay placeholder`);
  return text;
}

function buildPage() {
  const parts = {
    '@@STYLE@@': read('viewer.css'),
    '@@REPLAY_JS@@': inlineScript('replay.js'),
    '@@VIEWER_JS@@': inlineScript('viewer.js'),
  };
  let page = read('template.html');
  for (const [marker, text] of Object.entries(parts)) {
    if (!page.includes(marker)) throw new Error(`src/template.html: marker ${marker} is missing`);
    page = page.replace(marker, () => text);
  }
  const lines = page.split('\n').filter((line) => line.includes(PLACEHOLDER));
  if (lines.length !== 1 || !/<script id="replay-data" type="application\/json">__REPLAY_JSON__<\/script>/.test(lines[0])) {
    throw new Error('src/template.html: needs exactly one line with the placeholder in the replay-data script');
  }
  return `${page}\n`;
}

function main() {
  const target = path.join(here, 'index.html');
  const page = buildPage();
  if (process.argv.includes('--check')) {
    const current = fs.existsSync(target) ? fs.readFileSync(target, 'utf8') : '';
    if (current !== page) {
      console.error('viewer/index.html is not up to date with viewer/src: run `node viewer/build.js` and commit it');
      process.exit(1);
    }
    console.log('viewer/index.html is up to date');
    return;
  }
  fs.writeFileSync(`${target}.tmp`, page);
  fs.renameSync(`${target}.tmp`, target);
  console.log(`wrote ${path.relative(process.cwd(), target) || target}`);
}

if (require.main === module) {
  try {
    main();
  } catch (error) {
    console.error(`build.js: ${error.message}`);
    process.exit(1);
  }
}

module.exports = { buildPage, PLACEHOLDER };
