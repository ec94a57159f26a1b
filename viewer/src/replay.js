// Decoding of the arena's replay.json: checks the file against the format the
// arena writes and turns it into per-turn indexes, so that the page can draw any
// turn without replaying the game. The same file runs inlined in the page (where
// it defines the global `Replay`) and under Node (where it is a CommonJS module).
const Replay = (() => {
  'use strict';

  const FORMAT_VERSION = 1;
  // Written in two parts so that the arena's substitution, which replaces the
  // placeholder in the page, never touches this copy of it.
  const PLACEHOLDER = '__REPLAY' + '_JSON__';

  const CAUSE_NONE = 0;
  const CAUSE_COLLISION = 1;
  const CAUSE_BATTLE = 2;
  const CAUSE_NAMES = ['', 'collision', 'battle'];
  const PLAYER_STATUSES = ['ok', 'eliminated', 'timeout', 'crashed', 'exited', 'flooded'];

  class ReplayError extends Error {
    constructor(message) {
      super(message);
      this.name = 'ReplayError';
    }
  }

  function fail(path, problem) {
    throw new ReplayError(path ? `${path}: ${problem}` : problem);
  }

  function describe(value) {
    if (value === null) return 'null';
    if (Array.isArray(value)) return 'an array';
    if (typeof value === 'string') return `the string ${JSON.stringify(value.slice(0, 40))}`;
    if (typeof value === 'object') return 'an object';
    return `${typeof value} ${String(value)}`;
  }

  function requireObject(value, path) {
    if (value === null || typeof value !== 'object' || Array.isArray(value)) {
      fail(path, `expected an object, found ${describe(value)}`);
    }
    return value;
  }

  function requireArray(value, path, length) {
    if (!Array.isArray(value)) fail(path, `expected an array, found ${describe(value)}`);
    if (length !== undefined && value.length !== length) {
      fail(path, `expected ${length} entries, found ${value.length}`);
    }
    return value;
  }

  function requireInt(value, path, min, max) {
    if (!Number.isInteger(value)) fail(path, `expected an integer, found ${describe(value)}`);
    if (min !== undefined && value < min) fail(path, `${value} is below ${min}`);
    if (max !== undefined && value > max) fail(path, `${value} is above ${max}`);
    return value;
  }

  function requireNumber(value, path) {
    if (typeof value !== 'number' || !Number.isFinite(value)) {
      fail(path, `expected a number, found ${describe(value)}`);
    }
    return value;
  }

  function requireString(value, path) {
    if (typeof value !== 'string') fail(path, `expected a string, found ${describe(value)}`);
    return value;
  }

  function optionalInt(value, path, min, max) {
    return value === null ? null : requireInt(value, path, min, max);
  }

  function optionalString(value, path) {
    return value === null || value === undefined ? null : requireString(value, path);
  }

  function isPlaceholder(text) {
    return text.trim() === PLACEHOLDER;
  }

  // Parses the text of a replay; a syntax error names the line and column.
  function parseText(text) {
    try {
      return JSON.parse(text);
    } catch (error) {
      const match = /position (\d+)/.exec(error.message);
      if (match) {
        const offset = Number(match[1]);
        const before = text.slice(0, offset);
        const line = before.split('\n').length;
        const column = offset - before.lastIndexOf('\n');
        throw new ReplayError(`line ${line}, column ${column}: not valid JSON (${error.message})`);
      }
      throw new ReplayError(`not valid JSON (${error.message})`);
    }
  }

  function decodeMap(raw) {
    const map = requireObject(raw, 'map');
    const rows = requireInt(map.rows, 'map.rows', 1);
    const cols = requireInt(map.cols, 'map.cols', 1);
    const lines = requireArray(map.water, 'map.water', rows);
    const water = new Uint8Array(rows * cols);
    lines.forEach((line, row) => {
      const path = `map.water[${row}]`;
      requireString(line, path);
      if (line.length !== cols) fail(path, `has ${line.length} cells, expected ${cols}`);
      for (let col = 0; col < cols; col++) {
        const ch = line.charCodeAt(col);
        if (ch === 37 /* % */) water[row * cols + col] = 1;
        else if (ch !== 46 /* . */) fail(path, `cell ${col} is ${JSON.stringify(line[col])}, expected "%" or "."`);
      }
    });
    return { rows, cols, water };
  }

  function decodeSettings(raw) {
    const settings = requireObject(raw, 'settings');
    const out = {};
    for (const key of ['loadtime', 'turntime', 'turns', 'viewradius2', 'attackradius2', 'spawnradius2']) {
      out[key] = requireInt(settings[key], `settings.${key}`, 0);
    }
    out.food_rate = requireNumber(settings.food_rate, 'settings.food_rate');
    out.seed = requireNumber(settings.seed, 'settings.seed');
    return out;
  }

  function decodePlayers(raw, turns) {
    const players = requireArray(raw, 'players');
    if (players.length === 0) fail('players', 'no player');
    return labelPlayers(players.map((rawPlayer, index) => {
      const path = `players[${index}]`;
      const player = requireObject(rawPlayer, path);
      const status = requireString(player.status, `${path}.status`);
      if (!PLAYER_STATUSES.includes(status)) {
        fail(`${path}.status`, `unknown status ${JSON.stringify(status)}`);
      }
      const answers = player.answer_us === undefined ? [] : requireArray(player.answer_us, `${path}.answer_us`);
      return {
        index,
        name: requireString(player.name, `${path}.name`),
        command: optionalString(player.command, `${path}.command`) || '',
        status,
        leftTurn: optionalInt(player.left_turn ?? null, `${path}.left_turn`, 0, turns),
        reason: optionalString(player.reason, `${path}.reason`),
        score: requireNumber(player.score, `${path}.score`),
        rank: requireInt(player.rank, `${path}.rank`, 1),
        ignoredOrders: player.ignored_orders === undefined ? 0
          : requireInt(player.ignored_orders, `${path}.ignored_orders`, 0),
        answerUs: answers,
      };
    }));
  }

  // Several seats often run the same bot: their names then get the player number.
  function labelPlayers(players) {
    const count = new Map();
    for (const player of players) count.set(player.name, (count.get(player.name) || 0) + 1);
    for (const player of players) player.label = count.get(player.name) > 1 ? `${player.name} #${player.index}` : player.name;
    return players;
  }

  function decodeScores(raw, turns, playerCount) {
    const rows = requireArray(raw, 'scores', turns + 1);
    const scores = new Float64Array((turns + 1) * playerCount);
    rows.forEach((row, turn) => {
      requireArray(row, `scores[${turn}]`, playerCount);
      row.forEach((score, player) => {
        scores[turn * playerCount + player] = requireNumber(score, `scores[${turn}][${player}]`);
      });
    });
    return scores;
  }

  function decodeHills(raw, game) {
    return requireArray(raw, 'hills').map((rawHill, index) => {
      const path = `hills[${index}]`;
      const hill = requireObject(rawHill, path);
      const row = requireInt(hill.row, `${path}.row`, 0, game.rows - 1);
      const col = requireInt(hill.col, `${path}.col`, 0, game.cols - 1);
      const razedTurn = optionalInt(hill.razed_turn ?? null, `${path}.razed_turn`, 1, game.turns);
      const razedBy = optionalInt(hill.razed_by ?? null, `${path}.razed_by`, 0, game.playerCount - 1);
      if ((razedTurn === null) !== (razedBy === null)) {
        fail(path, 'razed_turn and razed_by must both be set or both be null');
      }
      return {
        index, row, col, cell: row * game.cols + col,
        owner: requireInt(hill.owner, `${path}.owner`, 0, game.playerCount - 1),
        razedTurn, razedBy,
      };
    });
  }

  // Buckets items by the turns they exist in: `firstTurn[i] .. lastTurn[i]`
  // (inclusive). Returns the start offsets per turn and the item order.
  function bucketByTurn(count, turns, firstTurn, lastTurn) {
    const start = new Int32Array(turns + 2);
    for (let i = 0; i < count; i++) {
      if (lastTurn[i] < firstTurn[i]) continue;
      start[firstTurn[i] + 1] += 1;
      if (lastTurn[i] + 2 <= turns + 1) start[lastTurn[i] + 2] -= 1;
    }
    // First the running difference gives the count per turn, then the prefix sum
    // of the counts gives the offsets.
    for (let t = 1; t <= turns + 1; t++) start[t] += start[t - 1];
    for (let t = 1; t <= turns + 1; t++) start[t] += start[t - 1];
    return start;
  }

  function decodeFood(raw, game) {
    const items = requireArray(raw, 'food');
    const count = items.length;
    const cell = new Int32Array(count);
    const appeared = new Int32Array(count);
    const gone = new Int32Array(count);
    const eater = new Int32Array(count);
    items.forEach((item, index) => {
      const path = `food[${index}]`;
      requireArray(item, path, 5);
      const row = requireInt(item[0], `${path}[0] (row)`, 0, game.rows - 1);
      const col = requireInt(item[1], `${path}[1] (col)`, 0, game.cols - 1);
      cell[index] = row * game.cols + col;
      appeared[index] = requireInt(item[2], `${path}[2] (appeared)`, 0, game.turns);
      const goneTurn = optionalInt(item[3], `${path}[3] (gone)`, appeared[index] + 1, game.turns);
      gone[index] = goneTurn === null ? -1 : goneTurn;
      const eaterValue = optionalInt(item[4], `${path}[4] (eater)`, -1, game.playerCount - 1);
      if ((goneTurn === null) !== (eaterValue === null)) {
        fail(path, 'gone and eater must both be set or both be null');
      }
      eater[index] = eaterValue === null ? -2 : eaterValue;
    });
    const lastTurn = new Int32Array(count);
    for (let i = 0; i < count; i++) lastTurn[i] = gone[i] < 0 ? game.turns : gone[i] - 1;
    const start = bucketByTurn(count, game.turns, appeared, lastTurn);
    const cells = new Int32Array(start[game.turns + 1]);
    const cursor = start.slice(0, game.turns + 1);
    for (let i = 0; i < count; i++) {
      for (let t = appeared[i]; t <= lastTurn[i]; t++) cells[cursor[t]++] = cell[i];
    }
    return { count, cell, appeared, gone, eater, start, cells };
  }

  const STEP_ROW = { n: -1, s: 1, e: 0, w: 0, '-': 0 };
  const STEP_COL = { n: 0, s: 0, e: 1, w: -1, '-': 0 };

  function decodeCause(value, died, path) {
    if (died === null) {
      if (value !== null && value !== undefined) fail(path, `a live ant has cause ${describe(value)}`);
      return CAUSE_NONE;
    }
    if (value === 'collision') return CAUSE_COLLISION;
    if (value === 'battle') return CAUSE_BATTLE;
    return fail(path, `expected "collision" or "battle", found ${describe(value)}`);
  }

  // Replays every ant's moves once and files its cell under every turn it is
  // alive, so that the live ants of a turn are one contiguous slice.
  function decodeAnts(raw, game) {
    const items = requireArray(raw, 'ants');
    const count = items.length;
    const { rows, cols, turns } = game;
    const owner = new Uint8Array(count);
    const born = new Int32Array(count);
    const died = new Int32Array(count);
    const cause = new Uint8Array(count);
    const startCell = new Int32Array(count);
    const finalCell = new Int32Array(count);
    const lastAlive = new Int32Array(count);
    const moves = new Array(count);
    items.forEach((item, index) => {
      const path = `ants[${index}]`;
      requireArray(item, path, 7);
      owner[index] = requireInt(item[0], `${path}[0] (owner)`, 0, game.playerCount - 1);
      const row = requireInt(item[1], `${path}[1] (row)`, 0, rows - 1);
      const col = requireInt(item[2], `${path}[2] (col)`, 0, cols - 1);
      startCell[index] = row * cols + col;
      born[index] = requireInt(item[3], `${path}[3] (born)`, 0, turns);
      const text = requireString(item[4], `${path}[4] (moves)`);
      const diedTurn = optionalInt(item[5], `${path}[5] (died)`, born[index] + 1, turns);
      died[index] = diedTurn === null ? -1 : diedTurn;
      cause[index] = decodeCause(item[6], diedTurn, `${path}[6] (cause)`);
      const expected = (diedTurn === null ? turns : diedTurn) - born[index];
      if (text.length !== expected) {
        fail(`${path}[4] (moves)`, `has ${text.length} letters, expected ${expected} (born ${born[index]}, `
          + `${diedTurn === null ? `alive at the end of turn ${turns}` : `died ${diedTurn}`})`);
      }
      for (let k = 0; k < text.length; k++) {
        if (STEP_ROW[text[k]] === undefined) {
          fail(`${path}[4] (moves)`, `letter ${k} is ${JSON.stringify(text[k])}, expected one of n s e w -`);
        }
      }
      moves[index] = text;
      lastAlive[index] = diedTurn === null ? turns : diedTurn - 1;
    });

    const start = bucketByTurn(count, turns, born, lastAlive);
    const liveCell = new Int32Array(start[turns + 1]);
    const liveAnt = new Int32Array(start[turns + 1]);
    const cursor = start.slice(0, turns + 1);
    for (let i = 0; i < count; i++) {
      let row = Math.floor(startCell[i] / cols);
      let col = startCell[i] - row * cols;
      const text = moves[i];
      for (let t = born[i]; ; t++) {
        if (t <= lastAlive[i]) {
          const slot = cursor[t]++;
          liveCell[slot] = row * cols + col;
          liveAnt[slot] = i;
        }
        const k = t - born[i];
        if (k >= text.length) break;
        const letter = text[k];
        row = (row + STEP_ROW[letter] + rows) % rows;
        col = (col + STEP_COL[letter] + cols) % cols;
      }
      finalCell[i] = row * cols + col;
    }

    // Ants that died, grouped by the turn they died in.
    const deadStart = new Int32Array(turns + 2);
    for (let i = 0; i < count; i++) if (died[i] >= 0) deadStart[died[i] + 1] += 1;
    for (let t = 1; t <= turns + 1; t++) deadStart[t] += deadStart[t - 1];
    const deadAnt = new Int32Array(deadStart[turns + 1]);
    const deadCursor = deadStart.slice(0, turns + 1);
    for (let i = 0; i < count; i++) if (died[i] >= 0) deadAnt[deadCursor[died[i]]++] = i;

    return { count, owner, born, died, cause, startCell, finalCell, moves, start, liveCell, liveAnt, deadStart, deadAnt };
  }

  class DecodedReplay {
    constructor(raw) {
      requireObject(raw, '');
      if (raw.version !== FORMAT_VERSION) {
        fail('version', `${describe(raw.version)} is not supported; this viewer reads version ${FORMAT_VERSION}`);
      }
      this.settings = decodeSettings(raw.settings);
      const map = decodeMap(raw.map);
      this.rows = map.rows;
      this.cols = map.cols;
      this.water = map.water;
      this.turns = requireInt(raw.turns, 'turns', 0);
      this.players = decodePlayers(raw.players, this.turns);
      this.playerCount = this.players.length;
      this.scoreTable = decodeScores(raw.scores, this.turns, this.playerCount);
      this.hills = decodeHills(raw.hills, this);
      this.food = decodeFood(raw.food, this);
      this.ants = decodeAnts(raw.ants, this);
      this.antCountTable = this.countPerTurn((t, add) => {
        const { start, liveAnt, owner } = this.ants;
        for (let k = start[t]; k < start[t + 1]; k++) add(owner[liveAnt[k]]);
      });
      this.hillCountTable = this.countPerTurn((t, add) => {
        for (const hill of this.hills) if (this.hillStanding(hill, t)) add(hill.owner);
      });
      this.maxScore = this.scoreTable.reduce((a, b) => Math.max(a, b), 1);
      this.minScore = this.scoreTable.reduce((a, b) => Math.min(a, b), 0);
      this.maxAnts = this.antCountTable.reduce((a, b) => Math.max(a, b), 1);
    }

    countPerTurn(visit) {
      const table = new Int32Array((this.turns + 1) * this.playerCount);
      for (let t = 0; t <= this.turns; t++) {
        const base = t * this.playerCount;
        visit(t, (player) => { table[base + player] += 1; });
      }
      return table;
    }

    checkTurn(turn) {
      if (!Number.isInteger(turn) || turn < 0 || turn > this.turns) {
        throw new RangeError(`turn ${turn} is outside 0 … ${this.turns}`);
      }
    }

    score(turn, player) {
      return this.scoreTable[turn * this.playerCount + player];
    }

    antCount(turn, player) {
      return this.antCountTable[turn * this.playerCount + player];
    }

    hillCount(turn, player) {
      return this.hillCountTable[turn * this.playerCount + player];
    }

    hillStanding(hill, turn) {
      return hill.razedTurn === null || turn < hill.razedTurn;
    }

    rowOf(cell) {
      return Math.floor(cell / this.cols);
    }

    colOf(cell) {
      return cell % this.cols;
    }

    // The live ants at a turn, as plain objects (for tests and the cell inspector;
    // drawing reads the typed arrays directly).
    antsAt(turn) {
      this.checkTurn(turn);
      const { start, liveCell, liveAnt, owner } = this.ants;
      const out = [];
      for (let k = start[turn]; k < start[turn + 1]; k++) {
        const cell = liveCell[k];
        out.push({ ant: liveAnt[k], owner: owner[liveAnt[k]], row: this.rowOf(cell), col: this.colOf(cell) });
      }
      return out;
    }

    // The ants that died in the resolution of a turn, on the cells where they died.
    deadAt(turn) {
      this.checkTurn(turn);
      const { deadStart, deadAnt, owner, finalCell, cause } = this.ants;
      const out = [];
      for (let k = deadStart[turn]; k < deadStart[turn + 1]; k++) {
        const ant = deadAnt[k];
        out.push({
          ant, owner: owner[ant], row: this.rowOf(finalCell[ant]), col: this.colOf(finalCell[ant]),
          cause: CAUSE_NAMES[cause[ant]],
        });
      }
      return out;
    }

    foodAt(turn) {
      this.checkTurn(turn);
      const { start, cells } = this.food;
      const out = [];
      for (let k = start[turn]; k < start[turn + 1]; k++) out.push({ row: this.rowOf(cells[k]), col: this.colOf(cells[k]) });
      return out;
    }

    hillsAt(turn) {
      this.checkTurn(turn);
      return this.hills.map((hill) => ({
        row: hill.row, col: hill.col, owner: hill.owner,
        razed: !this.hillStanding(hill, turn),
        razedBy: this.hillStanding(hill, turn) ? null : hill.razedBy,
      }));
    }

    // Marks in `mask` (one byte per cell) the cells a player sees at a turn: those
    // within view radius² of one of its live ants, the shorter way round the map.
    visibleCells(turn, player, mask = new Uint8Array(this.rows * this.cols)) {
      this.checkTurn(turn);
      const view = this.viewOffsets();
      mask.fill(0);
      const { start, liveCell, liveAnt, owner } = this.ants;
      const { rowBase, colBase, reach, dr, dc } = view;
      for (let k = start[turn]; k < start[turn + 1]; k++) {
        if (owner[liveAnt[k]] !== player) continue;
        const row = Math.floor(liveCell[k] / this.cols) + reach;
        const col = liveCell[k] % this.cols + reach;
        for (let o = 0; o < dr.length; o++) mask[rowBase[row + dr[o]] + colBase[col + dc[o]]] = 1;
      }
      return mask;
    }

    // The cell offsets of the view disc and lookup tables that wrap a shifted row
    // or column back onto the map without a division per cell.
    viewOffsets() {
      if (this.viewCache) return this.viewCache;
      const radius2 = this.settings.viewradius2;
      const reach = Math.floor(Math.sqrt(radius2));
      const dr = [];
      const dc = [];
      for (let r = -reach; r <= reach; r++) {
        for (let c = -reach; c <= reach; c++) {
          if (r * r + c * c <= radius2) { dr.push(r); dc.push(c); }
        }
      }
      const wrap = (value, size) => ((value % size) + size) % size;
      const rowBase = new Int32Array(this.rows + 2 * reach);
      for (let i = 0; i < rowBase.length; i++) rowBase[i] = wrap(i - reach, this.rows) * this.cols;
      const colBase = new Int32Array(this.cols + 2 * reach);
      for (let i = 0; i < colBase.length; i++) colBase[i] = wrap(i - reach, this.cols);
      this.viewCache = { reach, dr: Int32Array.from(dr), dc: Int32Array.from(dc), rowBase, colBase };
      return this.viewCache;
    }

    // What a player is doing at a turn: still playing, out of the game (and why),
    // or eliminated (no live ant and no standing hill).
    statusAt(turn, player) {
      const info = this.players[player];
      if (info.leftTurn !== null && turn >= info.leftTurn) return info.status;
      if (this.antCount(turn, player) === 0 && this.hillCount(turn, player) === 0) return 'eliminated';
      if (turn === this.turns && info.status !== 'ok') return info.status;
      return 'playing';
    }

    // What happened in the resolution of a turn.
    eventsAt(turn) {
      this.checkTurn(turn);
      const lost = this.players.map(() => ({ collision: 0, battle: 0 }));
      for (const dead of this.deadAt(turn)) lost[dead.owner][dead.cause] += 1;
      const gathered = new Array(this.playerCount).fill(0);
      let contested = 0;
      const { gone, eater } = this.food;
      for (let i = 0; i < this.food.count; i++) {
        if (gone[i] !== turn) continue;
        if (eater[i] >= 0) gathered[eater[i]] += 1;
        else contested += 1;
      }
      const born = new Array(this.playerCount).fill(0);
      if (turn > 0) {
        for (let i = 0; i < this.ants.count; i++) if (this.ants.born[i] === turn) born[this.ants.owner[i]] += 1;
      }
      return {
        razed: this.hills.filter((hill) => hill.razedTurn === turn)
          .map((hill) => ({ row: hill.row, col: hill.col, owner: hill.owner, by: hill.razedBy })),
        lost: lost.map((causes, player) => ({ player, ...causes, total: causes.collision + causes.battle }))
          .filter((entry) => entry.total > 0),
        gathered: gathered.map((count, player) => ({ player, count })).filter((entry) => entry.count > 0),
        contested,
        born: born.map((count, player) => ({ player, count })).filter((entry) => entry.count > 0),
        left: this.players.filter((info) => info.leftTurn === turn)
          .map((info) => ({ player: info.index, status: info.status, reason: info.reason })),
      };
    }
  }

  function decode(raw) {
    return new DecodedReplay(raw);
  }

  function decodeText(text) {
    return decode(parseText(text));
  }

  return {
    FORMAT_VERSION, PLACEHOLDER, CAUSE_NAMES, ReplayError, DecodedReplay,
    isPlaceholder, parseText, decode, decodeText,
  };
})();

if (typeof module === 'object' && module.exports) module.exports = Replay;
