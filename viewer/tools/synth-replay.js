#!/usr/bin/env node
// Writes a large synthetic replay.json for measuring the viewer: a map with water
// blobs, players whose hills spawn ants that wander at random, die now and then,
// gather food, raze a few hills and write lines to standard error. It follows
// the replay format exactly; the game itself is not a real one (nothing
// enforces the rules).
//
//   node tools/synth-replay.js [--rows 200] [--cols 200] [--players 8] [--turns 500]
//                              [--ants-per-player 1000] [--seed 1] > replay.json
'use strict';

function options(argv) {
  const out = { rows: 200, cols: 200, players: 8, turns: 500, 'ants-per-player': 1000, seed: 1 };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in out) || !/^\d+$/.test(argv[i + 1] || '')) {
      throw new Error(`usage: synth-replay.js [--rows N] [--cols N] [--players N] [--turns N] [--ants-per-player N] [--seed N] (bad: ${argv[i]})`);
    }
    out[key] = Number(argv[i + 1]);
  }
  return out;
}

// A small seeded generator, so that the same options give the same file.
function generator(seed) {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 4294967296;
  };
}

// What a bot might write to its standard error: a line while loading, then on
// about half of the turns one to three lines. A generator of its own leaves
// the game the same as without it.
function chatter(random, turns) {
  const lines = [[0, 'loaded, thinking about the map']];
  for (let turn = 1; turn <= turns; turn++) {
    if (random() < 0.5) continue;
    const count = 1 + Math.floor(random() * 3);
    for (let i = 0; i < count; i++) lines.push([turn, `turn ${turn}: plan ${i}, ${Math.floor(random() * 1000)} steps searched`]);
  }
  return lines;
}

function synthesise(o) {
  const random = generator(o.seed);
  const pick = (n) => Math.floor(random() * n);
  const { rows, cols, turns } = o;
  const water = new Uint8Array(rows * cols);
  for (let blob = 0; blob < (rows * cols) / 300; blob++) {
    const r0 = pick(rows);
    const c0 = pick(cols);
    const radius = 1 + random() * 3;
    for (let dr = -4; dr <= 4; dr++) {
      for (let dc = -4; dc <= 4; dc++) {
        if (dr * dr + dc * dc <= radius * radius) water[((r0 + dr + rows) % rows) * cols + ((c0 + dc + cols) % cols)] = 1;
      }
    }
  }
  const landCell = () => {
    for (;;) {
      const cell = pick(rows * cols);
      if (!water[cell]) return cell;
    }
  };

  const hills = [];
  for (let p = 0; p < o.players; p++) {
    for (let h = 0; h < 4; h++) {
      const cell = landCell();
      hills.push({ row: Math.floor(cell / cols), col: cell % cols, owner: p, razed_turn: null, razed_by: null });
    }
  }
  const scores = [];
  const score = hills.reduce((acc, hill) => { acc[hill.owner] += 1; return acc; }, new Array(o.players).fill(0));
  scores.push(score.slice());

  const ants = [];
  const live = [];
  const occupied = new Uint8Array(rows * cols);
  const steps = [['n', -1, 0], ['s', 1, 0], ['e', 0, 1], ['w', 0, -1]];
  const spawn = (owner, cell, turn) => {
    const ant = [owner, Math.floor(cell / cols), cell % cols, turn, '', null, null];
    ants.push(ant);
    live.push({ ant, cell, moves: [], heading: pick(4) });
    occupied[cell] = 1;
  };
  hills.forEach((hill) => spawn(hill.owner, hill.row * cols + hill.col, 0));

  const food = [];
  const foodOnMap = [];
  for (let i = 0; i < o.players * 8; i++) {
    const item = [0, 0, 0, null, null];
    const cell = landCell();
    item[0] = Math.floor(cell / cols);
    item[1] = cell % cols;
    food.push(item);
    foodOnMap.push(item);
  }

  for (let turn = 1; turn <= turns; turn++) {
    for (let i = live.length - 1; i >= 0; i--) {
      const one = live[i];
      let letter = '-';
      // A heading of its own spreads the ants over the map instead of crowding the hills.
      const [name, dr, dc] = steps[random() < 0.6 ? one.heading : pick(4)];
      const row = Math.floor(one.cell / cols);
      const target = ((row + dr + rows) % rows) * cols + ((one.cell % cols) + dc + cols) % cols;
      if (random() < 0.8 && !water[target] && !occupied[target]) {
        occupied[one.cell] = 0;
        occupied[target] = 1;
        one.cell = target;
        letter = name;
      }
      one.moves.push(letter);
      if (random() < 0.001) {
        occupied[one.cell] = 0;
        one.ant[4] = one.moves.join('');
        one.ant[5] = turn;
        one.ant[6] = random() < 0.7 ? 'battle' : 'collision';
        live.splice(i, 1);
      }
    }
    for (const hill of hills) {
      if (hill.razed_turn === null && random() < 0.0008 && turn > 50) {
        hill.razed_turn = turn;
        hill.razed_by = (hill.owner + 1 + pick(o.players - 1)) % o.players;
        score[hill.razed_by] += 2;
        score[hill.owner] -= 1;
      }
    }
    for (let i = foodOnMap.length - 1; i >= 0; i--) {
      if (random() < 0.03) {
        foodOnMap[i][3] = turn;
        foodOnMap[i][4] = random() < 0.1 ? -1 : pick(o.players);
        foodOnMap.splice(i, 1);
      }
    }
    const counts = new Array(o.players).fill(0);
    for (const one of live) counts[one.ant[0]] += 1;
    for (const hill of hills) {
      const cell = hill.row * cols + hill.col;
      if (hill.razed_turn === null && !occupied[cell] && counts[hill.owner] < o["ants-per-player"]) {
        spawn(hill.owner, cell, turn);
        counts[hill.owner] += 1;
      }
    }
    for (let i = 0; i < Math.round(o.players * 0.5); i++) {
      const cell = landCell();
      const item = [Math.floor(cell / cols), cell % cols, turn, null, null];
      food.push(item);
      foodOnMap.push(item);
    }
    scores.push(score.slice());
  }
  for (const one of live) one.ant[4] = one.moves.join('');

  const waterRows = [];
  for (let r = 0; r < rows; r++) {
    let line = '';
    for (let c = 0; c < cols; c++) line += water[r * cols + c] ? '%' : '.';
    waterRows.push(line);
  }
  const ranked = score.map((s) => 1 + score.filter((t) => t > s).length);
  return {
    version: 2,
    settings: { loadtime: 3000, turntime: 500, turns, viewradius2: 77, attackradius2: 5, spawnradius2: 1,
      food_rate: 0.5, seed: o.seed },
    map: { rows, cols, water: waterRows },
    turns,
    players: score.map((s, p) => ({
      name: `bot${p}`, command: `bots/bot${p}`, status: 'ok', left_turn: null, reason: null, score: s,
      rank: ranked[p], ignored_orders: 0, answer_us: new Array(turns + 1).fill(1000),
      stderr: chatter(generator(o.seed * 31 + p + 1), turns),
    })),
    scores,
    hills,
    food,
    ants,
  };
}

if (require.main === module) {
  try {
    process.stdout.write(JSON.stringify(synthesise(options(process.argv.slice(2)))));
  } catch (error) {
    console.error(error.message);
    process.exit(2);
  }
}

module.exports = { synthesise };
