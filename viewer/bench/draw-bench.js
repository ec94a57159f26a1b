#!/usr/bin/env node
// Measures the viewer on a large synthetic game in headless Chromium: how long
// the page takes to decode the replay, and how long drawing one turn of the map
// takes, over every turn of the game, fitted and zoomed in, with and without
// fog of war, and how long taking in one more turn of a game that grows
// takes. Each draw is followed by a one-pixel read of the map canvas, which
// makes the browser finish the drawing before the clock stops.
//
//   node bench/draw-bench.js [--rows 200 --cols 200 --players 8 --turns 500 --ants-per-player 1000]
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const helpers = require('../test/helpers.js');
const { synthesise } = require('../tools/synth-replay.js');

function options(argv) {
  const out = { rows: 200, cols: 200, players: 8, turns: 500, 'ants-per-player': 1000, seed: 1 };
  for (let i = 0; i < argv.length; i += 2) out[argv[i].replace(/^--/, '')] = Number(argv[i + 1]);
  return out;
}

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
  return { mean, median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
}

async function main() {
  const settings = options(process.argv.slice(2));
  const replay = synthesise(settings);
  const json = JSON.stringify(replay);
  const dir = path.join(helpers.artifactsDir(), 'bench');
  const file = helpers.writeReplayPage(json, dir);
  const { context, close } = await helpers.launchBrowser({ width: 1600, height: 1000 });
  try {
    const started = Date.now();
    const { page, problems } = await helpers.openPage(context, file);
    await page.waitForFunction(() => window.viewer && window.viewer.ready, null, { timeout: 120000 });
    const loadMs = Date.now() - started;
    const info = await page.evaluate(() => {
      const text = document.getElementById('replay-data').textContent;
      const t0 = performance.now();
      const game = Replay.decodeText(text);
      const decodeMs = performance.now() - t0;
      let live = 0;
      for (let t = 0; t <= game.turns; t++) live = Math.max(live, game.antsAt(t).length);
      return { decodeMs, ants: game.ants.count, maxLive: live, food: game.food.count };
    });
    console.log(`replay: ${settings.rows}×${settings.cols}, ${settings.players} players, ${settings.turns} turns, `
      + `${info.ants} ants (at most ${info.maxLive} alive at once), ${info.food} food, ${(json.length / 1048576).toFixed(1)} MiB`);
    console.log(`page load to first turn drawn: ${loadMs} ms; decoding alone: ${info.decodeMs.toFixed(0)} ms`);

    // A game watched while it is played grows turn by turn: the cost of taking
    // in its last turn, the one with the most ants and food on the map.
    const extendMs = await page.evaluate(([before, after]) => {
      const times = [];
      for (let i = 0; i < 5; i++) {
        const game = Replay.decode(before);
        const t0 = performance.now();
        game.extend(after);
        times.push(performance.now() - t0);
      }
      return times.sort((a, b) => a - b)[2];
    }, [helpers.replayAt(replay, settings.turns - 1), replay]);
    console.log(`growing by the last turn (extend, median of 5): ${extendMs.toFixed(2)} ms`);

    const scenarios = [
      { name: 'fitted, no fog', zoomSteps: 0, player: -1 },
      { name: 'fitted, fog of player 0', zoomSteps: 0, player: 0 },
      { name: 'zoomed in ×4, no fog', zoomSteps: 4, player: -1 },
      { name: 'zoomed in ×4, fog of player 0', zoomSteps: 4, player: 0 },
    ];
    console.log('\nper turn, over every turn of the game (ms)       mean  median    p95     max   whole step');
    for (const scenario of scenarios) {
      const result = await page.evaluate(({ zoomSteps, player }) => {
        document.getElementById('zoom-fit').click();
        for (let i = 0; i < zoomSteps; i++) document.getElementById('zoom-in').click();
        window.viewer.setViewPlayer(player);
        const map = document.getElementById('map').getContext('2d');
        const draw = [];
        const step = [];
        for (let t = 0; t <= window.viewer.turns; t++) {
          const s0 = performance.now();
          window.viewer.setTurn(t);
          map.getImageData(0, 0, 1, 1);
          step.push(performance.now() - s0);
          const d0 = performance.now();
          window.viewer.redraw();
          map.getImageData(0, 0, 1, 1);
          draw.push(performance.now() - d0);
        }
        return { draw, step, scale: window.viewer.spriteScale };
      }, scenario);
      const d = summary(result.draw);
      const s = summary(result.step);
      const label = `${scenario.name} (${result.scale} px/cell image)`.padEnd(46);
      console.log(`${label}${[d.mean, d.median, d.p95, d.max].map((v) => v.toFixed(2).padStart(8)).join('')}`
        + `   ${s.mean.toFixed(2).padStart(6)} mean`);
    }
    console.log('\n"whole step" also updates the player table, the event list, the chart and, with a player\'s'
      + ' view, its standard error lines.');

    // Real playback: the whole game at 50 turns per second, fitted, no fog; the
    // intervals between animation frames show whether any frame was missed.
    const playback = await page.evaluate(() => new Promise((resolve) => {
      document.getElementById('zoom-fit').click();
      window.viewer.setViewPlayer(-1);
      window.viewer.setTurn(0);
      window.viewer.setSpeed(50);
      const intervals = [];
      let last = performance.now();
      const started = last;
      const frame = (now) => {
        intervals.push(now - last);
        last = now;
        if (window.viewer.playing) requestAnimationFrame(frame);
        else resolve({ intervals, seconds: (now - started) / 1000, turn: window.viewer.turn });
      };
      window.viewer.play();
      requestAnimationFrame(frame);
    }));
    const frames = summary(playback.intervals);
    const late = playback.intervals.filter((ms) => ms > 1000 / 60 * 1.5).length;
    console.log(`playback at 50 turns/s: ${playback.turn} turns in ${playback.seconds.toFixed(1)} s, `
      + `${playback.intervals.length} frames, interval mean ${frames.mean.toFixed(1)} ms, p95 ${frames.p95.toFixed(1)} ms, `
      + `max ${frames.max.toFixed(1)} ms, ${late} frames over 25 ms`);
    await page.screenshot({ path: path.join(dir, 'bench.png') });
    if (problems.length) {
      console.error(problems.join('\n'));
      process.exitCode = 1;
    }
  } finally {
    await close();
  }
  fs.rmSync(file, { force: true });
}

main().catch((error) => {
  console.error(error.stack || error.message);
  process.exit(1);
});
