// Decoding of the arena's replay.json: checks the file against the format the
// arena writes and turns it into per-turn indexes, so that the page can draw any
// turn without replaying the game, and adds the turns of a game that is still
// being played as they come. The same file runs inlined in the page (where
// it defines the global `Replay`) and under Node (where it is a CommonJS module).
const Replay = (() => {
  'use strict';

  // Version 2 added each player's standard error lines, version 3 its ignored
  // orders and its drawings.
  const FORMAT_VERSIONS = [1, 2, 3];
  // Written in two parts so that the arena's substitution, which replaces the
  // placeholder in the page, never touches this copy of it.
  const PLACEHOLDER = '__REPLAY' + '_JSON__';

  const CAUSE_NONE = 0;
  const CAUSE_COLLISION = 1;
  const CAUSE_BATTLE = 2;
  const CAUSE_NAMES = ['', 'collision', 'battle'];
  const PLAYER_STATUSES = ['ok', 'eliminated', 'timeout', 'crashed', 'exited', 'flooded', 'memory'];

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

  function checkVersion(raw) {
    requireObject(raw, '');
    if (!FORMAT_VERSIONS.includes(raw.version)) {
      fail('version', `${describe(raw.version)} is not supported; this viewer reads versions ${FORMAT_VERSIONS.join(', ')}`);
    }
    return raw.version;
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

  // The entries of one of a player's lists kept by turn (`stderr`, `ignored`,
  // `draw`) that are new to the model (from `held` on), each decoded by
  // `decodeEntry(entry, path)` after its turn; they come in the order they
  // arrived, so their turns never go down. `nouns` name them in messages.
  function decodeByTurn(rawPlayer, key, nouns, index, turns, held, lastTurn, decodeEntry) {
    const path = `players[${index}].${key}`;
    const entries = rawPlayer[key] === undefined ? [] : requireArray(rawPlayer[key], path);
    if (entries.length < held) fail(path, `has ${entries.length} ${nouns.many}, fewer than the ${held} already shown`);
    let previous = lastTurn;
    return entries.slice(held).map((entry, k) => {
      const at = `${path}[${held + k}]`;
      requireArray(entry, at);
      const turn = requireInt(entry[0], `${at}[0] (turn)`, 0, turns);
      if (turn < previous) fail(`${at}[0] (turn)`, `turn ${turn} after ${nouns.one} of turn ${previous}: ${nouns.many} are in the order they arrived`);
      previous = turn;
      return { turn, item: decodeEntry(entry, at) };
    });
  }

  // A standard error line: [turn, text].
  function decodeStderrLine(entry, at) {
    requireArray(entry, at, 2);
    return requireString(entry[1], `${at}[1] (text)`);
  }

  const ORDER_LINE = /^[ \t]*[oO][ \t]+(-?\d+)[ \t]+(-?\d+)[ \t]+\S+[ \t\r]*$/;

  // An ignored order, [turn, line, reason], or the mark of those a turn had
  // past the ones kept, [turn, null, count]. An order on a cell of the map
  // is marked there.
  function decodeIgnored(entry, at, game) {
    requireArray(entry, at, 3);
    if (entry[1] === null) {
      return { line: null, reason: null, leftOut: requireInt(entry[2], `${at}[2] (count)`, 1), row: null, col: null };
    }
    const line = requireString(entry[1], `${at}[1] (line)`);
    const reason = requireString(entry[2], `${at}[2] (reason)`);
    const order = ORDER_LINE.exec(line);
    const row = order ? Number(order[1]) : -1;
    const col = order ? Number(order[2]) : -1;
    const onMap = row >= 0 && row < game.rows && col >= 0 && col < game.cols;
    return { line, reason, leftOut: 0, row: onMap ? row : null, col: onMap ? col : null };
  }

  const COLOUR = /^(#[0-9a-f]{6}|[a-z]+)$/;

  // The fields of each kind of drawing after its turn and its kind, and how to
  // read them into a drawing.
  const DRAWING_FIELDS = {
    cell: ['row', 'col', 'colour'],
    line: ['row', 'col', 'row2', 'col2', 'colour'],
    circle: ['row', 'col', 'radius', 'colour'],
    text: ['row', 'col', 'text'],
    error: ['line', 'reason'],
    cut: ['count'],
  };

  function decodeDrawingField(name, value, at, game) {
    switch (name) {
      case 'row': case 'row2': return requireInt(value, at, 0, game.rows - 1);
      case 'col': case 'col2': return requireInt(value, at, 0, game.cols - 1);
      case 'radius': {
        const radius = requireNumber(value, at);
        if (radius < 0) fail(at, `a radius of ${radius}`);
        return radius;
      }
      case 'colour':
        if (value !== null && !(typeof value === 'string' && COLOUR.test(value))) {
          fail(at, `expected null, a colour name or #rrggbb, found ${describe(value)}`);
        }
        return value;
      case 'count': return requireInt(value, at, 1);
      default: return requireString(value, at);
    }
  }

  // A drawing: [turn, kind, fields...] with the fields of its kind.
  function decodeDrawing(entry, at, game) {
    const kind = requireString(entry[1], `${at}[1] (kind)`);
    const fields = Object.hasOwn(DRAWING_FIELDS, kind) ? DRAWING_FIELDS[kind] : null;
    if (!fields) fail(`${at}[1] (kind)`, `unknown drawing ${JSON.stringify(kind)}`);
    requireArray(entry, at, 2 + fields.length);
    const drawing = { kind, colour: null };
    fields.forEach((name, k) => {
      drawing[name] = decodeDrawingField(name, entry[2 + k], `${at}[${2 + k}] (${name})`, game);
    });
    return drawing;
  }

  // What a model holds of the lists kept by turn, for each player: `count`
  // entries, the turn of each in `turn` (ascending) and the entries themselves.
  function emptyByTurn() {
    return { count: 0, turn: new Int32Array(16), items: [] };
  }

  function lastTurnOf(held) {
    return held && held.count ? held.turn[held.count - 1] : 0;
  }

  // The first of the `count` entries of the ascending `turns` that is at or after `turn`.
  function firstAtOrAfter(turns, count, turn) {
    let low = 0;
    let high = count;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (turns[middle] < turn) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  // The score rows of the turns from `firstTurn` on, one row of a value per player.
  function decodeScoreRows(raw, turns, playerCount, firstTurn) {
    const rows = requireArray(raw, 'scores', turns + 1);
    const scores = new Float64Array((turns + 1 - firstTurn) * playerCount);
    for (let turn = firstTurn; turn <= turns; turn++) {
      const row = requireArray(rows[turn], `scores[${turn}]`, playerCount);
      row.forEach((score, player) => {
        scores[(turn - firstTurn) * playerCount + player] = requireNumber(score, `scores[${turn}][${player}]`);
      });
    }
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

  // A growing replay only ever adds turns: what a turn already shown holds
  // stays as it was.
  function requireNotShown(turn, path, firstNew, what) {
    if (turn !== null && turn < firstNew) {
      fail(path, `${what} at turn ${turn}, but turns up to ${firstNew - 1} were already shown `
        + 'and a growing replay only adds later turns');
    }
  }

  function decodeCause(value, died, path) {
    if (died === null) {
      if (value !== null && value !== undefined) fail(path, `a live ant has cause ${describe(value)}`);
      return CAUSE_NONE;
    }
    if (value === 'collision') return CAUSE_COLLISION;
    if (value === 'battle') return CAUSE_BATTLE;
    return fail(path, `expected "collision" or "battle", found ${describe(value)}`);
  }

  const NOT_A_MOVE = /[^nsew-]/g;

  // One ant of the replay; `firstNew` is the first turn the model does not hold
  // yet. An ant new to the model is born in it or later; one alive at the last
  // turn the model holds dies in it or later.
  function decodeAnt(item, index, game, firstNew, isNew) {
    const path = `ants[${index}]`;
    const { rows, cols, turns } = game;
    requireArray(item, path, 7);
    const owner = requireInt(item[0], `${path}[0] (owner)`, 0, game.playerCount - 1);
    const row = requireInt(item[1], `${path}[1] (row)`, 0, rows - 1);
    const col = requireInt(item[2], `${path}[2] (col)`, 0, cols - 1);
    const born = requireInt(item[3], `${path}[3] (born)`, 0, turns);
    if (isNew) requireNotShown(born, `${path}[3] (born)`, firstNew, 'a new ant is born');
    const moves = requireString(item[4], `${path}[4] (moves)`);
    const died = optionalInt(item[5], `${path}[5] (died)`, born + 1, turns);
    requireNotShown(died, `${path}[5] (died)`, firstNew, 'an ant still alive dies');
    const cause = decodeCause(item[6], died, `${path}[6] (cause)`);
    const expected = (died === null ? turns : died) - born;
    if (moves.length !== expected) {
      fail(`${path}[4] (moves)`, `has ${moves.length} letters, expected ${expected} (born ${born}, `
        + `${died === null ? `alive at the end of turn ${turns}` : `died ${died}`})`);
    }
    // The letters of the turns held were checked when they came.
    NOT_A_MOVE.lastIndex = isNew ? 0 : Math.max(0, firstNew - 1 - born);
    const bad = NOT_A_MOVE.exec(moves);
    if (bad) fail(`${path}[4] (moves)`, `letter ${bad.index} is ${JSON.stringify(bad[0])}, expected one of n s e w -`);
    return { owner, cell: row * cols + col, born, moves, died: died === null ? -1 : died, cause };
  }

  // One food item; the same rule as for ants: new food appears in a turn not
  // held yet, food still on the map goes in one.
  function decodeFood(item, index, game, firstNew, isNew) {
    const path = `food[${index}]`;
    requireArray(item, path, 5);
    const row = requireInt(item[0], `${path}[0] (row)`, 0, game.rows - 1);
    const col = requireInt(item[1], `${path}[1] (col)`, 0, game.cols - 1);
    const appeared = requireInt(item[2], `${path}[2] (appeared)`, 0, game.turns);
    if (isNew) requireNotShown(appeared, `${path}[2] (appeared)`, firstNew, 'new food appears');
    const gone = optionalInt(item[3], `${path}[3] (gone)`, appeared + 1, game.turns);
    requireNotShown(gone, `${path}[3] (gone)`, firstNew, 'food still on the map goes');
    const eater = optionalInt(item[4], `${path}[4] (eater)`, -1, game.playerCount - 1);
    if ((gone === null) !== (eater === null)) fail(path, 'gone and eater must both be set or both be null');
    return { cell: row * game.cols + col, appeared, gone: gone === null ? -1 : gone, eater: eater === null ? -2 : eater };
  }

  // The items of a replay array that are new to the model (from `count` on),
  // and those the model holds whose end is still open (the indexes `open`).
  function readItems(raw, path, count, open, decodeItem) {
    const items = requireArray(raw, path);
    if (items.length < count) fail(path, `has ${items.length} entries, fewer than the ${count} already shown`);
    return {
      fresh: items.slice(count).map((item, k) => decodeItem(item, count + k, true)),
      open: Array.from(open, (index) => [index, decodeItem(items[index], index, false)]),
    };
  }

  // Room for at least `size` entries: the same array, or a copy at least twice
  // as large, so that the indexes grow turn by turn at an amortised constant cost.
  function withRoom(array, size) {
    if (array.length >= size) return array;
    const bigger = new array.constructor(Math.max(size, 2 * array.length));
    bigger.set(array);
    return bigger;
  }

  // Groups items by a turn from `firstTurn` on: `byTurn[t - firstTurn]` lists
  // the positions (in `turnOf`) of the items of turn t, in order.
  function groupByTurn(turnOf, firstTurn, lastTurn) {
    const byTurn = Array.from({ length: Math.max(0, lastTurn - firstTurn + 1) }, () => []);
    turnOf.forEach((turn, position) => byTurn[turn - firstTurn].push(position));
    return byTurn;
  }

  const NORTH = 'n'.charCodeAt(0);
  const SOUTH = 's'.charCodeAt(0);
  const EAST = 'e'.charCodeAt(0);
  const WEST = 'w'.charCodeAt(0);
  const STAY = '-'.charCodeAt(0);

  // The cell one move away, wrapping at the edges of the map.
  function stepCell(cell, letter, cols, size) {
    switch (letter) {
      case NORTH: return cell >= cols ? cell - cols : cell - cols + size;
      case SOUTH: return cell + cols < size ? cell + cols : cell + cols - size;
      case EAST: return (cell + 1) % cols === 0 ? cell + 1 - cols : cell + 1;
      case WEST: return cell % cols === 0 ? cell - 1 + cols : cell - 1;
      default: return cell;
    }
  }

  function takeByTurn(list, player, entries) {
    const held = list[player] || emptyByTurn();
    held.turn = withRoom(held.turn, held.count + entries.length);
    for (const { turn, item } of entries) {
      held.turn[held.count] = turn;
      held.items[held.count++] = item;
    }
    list[player] = held;
  }

  // The entries of a list kept by turn that belong to a turn.
  function entriesAt(held, turn) {
    const { turn: turns, items, count } = held;
    return items.slice(firstAtOrAfter(turns, count, turn), firstAtOrAfter(turns, count, turn + 1));
  }

  // What the model holds per ant and per food item, and per turn t the slices
  // `start[t] .. start[t + 1]` of the ants alive at t (their cells and numbers),
  // of the ants that died in t (`deadStart`, `deadAnt`) and of the food on the
  // map at t (its cells and numbers). Arrays have room to grow: only the
  // entries below `count` (or the last slice's end) are in use.
  function emptyAnts() {
    return {
      count: 0, owner: new Uint8Array(16), born: new Int32Array(16), died: new Int32Array(16),
      cause: new Uint8Array(16), startCell: new Int32Array(16), finalCell: new Int32Array(16), moves: [],
      start: new Int32Array(2), liveCell: new Int32Array(16), liveAnt: new Int32Array(16),
      deadStart: new Int32Array(2), deadAnt: new Int32Array(16),
    };
  }

  function emptyFood() {
    return {
      count: 0, cell: new Int32Array(16), appeared: new Int32Array(16), gone: new Int32Array(16),
      eater: new Int32Array(16), start: new Int32Array(2), cells: new Int32Array(16), items: new Int32Array(16),
    };
  }

  // A decoded replay. It can grow: extend() takes a later state of the same
  // game and indexes only the turns that are new, so that a page can show a
  // game while it is being played. Every turn t in 0 … turns can be drawn
  // without replaying the game.
  class DecodedReplay {
    constructor(raw) {
      this.version = checkVersion(raw);
      this.settings = decodeSettings(raw.settings);
      const map = decodeMap(raw.map);
      this.rows = map.rows;
      this.cols = map.cols;
      this.water = map.water;
      this.turns = -1;
      this.players = [];
      this.playerCount = 0;
      this.hills = [];
      this.stderr = [];
      this.ignored = [];
      this.drawings = [];
      this.ants = emptyAnts();
      this.food = emptyFood();
      this.scoreTable = new Float64Array(0);
      this.antCountTable = new Int32Array(0);
      this.hillCountTable = new Int32Array(0);
      this.maxScore = 1;
      this.minScore = 0;
      this.maxAnts = 1;
      this.extend(raw);
    }

    // Takes in `raw`, a replay of the same game at the same or a later turn,
    // whose turns already held are unchanged (ants, food and standard error
    // lines are only appended, and an ant or a food item only ends in a new
    // turn). The model is left as it was when `raw` is refused.
    extend(raw) {
      this.takeGrowth(this.readGrowth(raw));
      return this;
    }

    // Reads and checks everything that `raw` adds, without touching the model.
    readGrowth(raw) {
      const version = checkVersion(raw);
      const firstNew = this.turns + 1;
      const turns = requireInt(raw.turns, 'turns', 0);
      if (turns < this.turns) fail('turns', `${turns}, but ${this.turns} turns were already shown`);
      const players = decodePlayers(raw.players, turns);
      if (this.turns >= 0) {
        const map = requireObject(raw.map, 'map');
        if (map.rows !== this.rows || map.cols !== this.cols) {
          fail('map', `rows ${describe(map.rows)} and cols ${describe(map.cols)}, but the game shown is on a `
            + `${this.rows}×${this.cols} map`);
        }
        if (players.length !== this.playerCount) {
          fail('players', `${players.length} players, but the game shown has ${this.playerCount}`);
        }
      }
      const game = { rows: this.rows, cols: this.cols, turns, playerCount: players.length };
      const ants = this.ants;
      const food = this.food;
      const openAnts = firstNew === 0 ? [] : ants.liveAnt.subarray(ants.start[firstNew - 1], ants.start[firstNew]);
      const openFood = firstNew === 0 ? [] : food.items.subarray(food.start[firstNew - 1], food.start[firstNew]);
      const byTurn = (list, key, noun, decodeEntry) => raw.players.map((rawPlayer, p) => {
        const held = list[p];
        return decodeByTurn(requireObject(rawPlayer, `players[${p}]`), key, noun, p, turns, held ? held.count : 0,
          lastTurnOf(held), (entry, at) => decodeEntry(entry, at, game));
      });
      const stderr = byTurn(this.stderr, 'stderr', { one: 'a line', many: 'lines' }, decodeStderrLine);
      const ignored = byTurn(this.ignored, 'ignored', { one: 'an order', many: 'orders' }, decodeIgnored);
      const drawings = byTurn(this.drawings, 'draw', { one: 'a drawing', many: 'drawings' }, decodeDrawing);
      return {
        firstNew,
        version,
        // A game still being played has no end reason yet.
        over: raw.end_reason !== '',
        turns,
        players,
        stderr,
        ignored,
        drawings,
        scores: decodeScoreRows(raw.scores, turns, players.length, firstNew),
        hills: decodeHills(raw.hills, game),
        ants: readItems(raw.ants, 'ants', ants.count, openAnts,
          (item, index, isNew) => decodeAnt(item, index, game, firstNew, isNew)),
        food: readItems(raw.food, 'food', food.count, openFood,
          (item, index, isNew) => decodeFood(item, index, game, firstNew, isNew)),
      };
    }

    takeGrowth(growth) {
      const { firstNew, turns } = growth;
      this.version = growth.version;
      this.over = growth.over;
      this.players = growth.players;
      this.playerCount = growth.players.length;
      growth.stderr.forEach((lines, p) => takeByTurn(this.stderr, p, lines));
      growth.ignored.forEach((orders, p) => takeByTurn(this.ignored, p, orders));
      growth.drawings.forEach((drawings, p) => takeByTurn(this.drawings, p, drawings));
      this.hills = growth.hills;
      this.takeAnts(growth.ants);
      this.takeFood(growth.food);
      const cells = (turns + 1) * this.playerCount;
      this.scoreTable = withRoom(this.scoreTable, cells);
      this.scoreTable.set(growth.scores, firstNew * this.playerCount);
      this.antCountTable = withRoom(this.antCountTable, cells);
      this.hillCountTable = withRoom(this.hillCountTable, cells);
      for (const score of growth.scores) {
        this.maxScore = Math.max(this.maxScore, score);
        this.minScore = Math.min(this.minScore, score);
      }
      const bornIn = groupByTurn(growth.ants.fresh.map((ant) => ant.born), firstNew, turns);
      const appearedIn = groupByTurn(growth.food.fresh.map((item) => item.appeared), firstNew, turns);
      const firstAnt = this.ants.count - growth.ants.fresh.length;
      const firstFood = this.food.count - growth.food.fresh.length;
      for (let turn = firstNew; turn <= turns; turn++) {
        this.indexAnts(turn, bornIn[turn - firstNew].map((k) => firstAnt + k));
        this.indexFood(turn, appearedIn[turn - firstNew].map((k) => firstFood + k));
        this.countTurn(turn);
      }
      this.turns = turns;
    }

    takeAnts({ fresh, open }) {
      const ants = this.ants;
      const count = ants.count + fresh.length;
      for (const key of ['owner', 'born', 'died', 'cause', 'startCell', 'finalCell']) ants[key] = withRoom(ants[key], count);
      fresh.forEach((ant, k) => {
        const i = ants.count + k;
        ants.owner[i] = ant.owner;
        ants.born[i] = ant.born;
        ants.startCell[i] = ant.cell;
        ants.finalCell[i] = ant.cell;
      });
      for (const [i, ant] of [...open, ...fresh.map((ant, k) => [ants.count + k, ant])]) {
        ants.died[i] = ant.died;
        ants.cause[i] = ant.cause;
        ants.moves[i] = ant.moves;
      }
      ants.count = count;
    }

    takeFood({ fresh, open }) {
      const food = this.food;
      const count = food.count + fresh.length;
      for (const key of ['cell', 'appeared', 'gone', 'eater']) food[key] = withRoom(food[key], count);
      fresh.forEach((item, k) => {
        food.cell[food.count + k] = item.cell;
        food.appeared[food.count + k] = item.appeared;
      });
      for (const [i, item] of [...open, ...fresh.map((item, k) => [food.count + k, item])]) {
        food.gone[i] = item.gone;
        food.eater[i] = item.eater;
      }
      food.count = count;
    }

    // The ants alive at a turn are those of the turn before that did not die
    // in it, one move further, and the ants born in it.
    indexAnts(turn, born) {
      const ants = this.ants;
      const from = turn === 0 ? 0 : ants.start[turn - 1];
      const to = ants.start[turn];
      const room = to + (to - from) + born.length;
      ants.liveCell = withRoom(ants.liveCell, room);
      ants.liveAnt = withRoom(ants.liveAnt, room);
      ants.deadAnt = withRoom(ants.deadAnt, ants.deadStart[turn] + (to - from));
      ants.start = withRoom(ants.start, turn + 2);
      ants.deadStart = withRoom(ants.deadStart, turn + 2);
      const { liveCell, liveAnt, deadAnt, finalCell, moves } = ants;
      const size = this.rows * this.cols;
      let live = to;
      let dead = ants.deadStart[turn];
      if (turn > 0) {
        for (let k = from; k < to; k++) {
          const ant = liveAnt[k];
          const cell = stepCell(finalCell[ant], moves[ant].charCodeAt(turn - ants.born[ant] - 1), this.cols, size);
          finalCell[ant] = cell;
          if (ants.died[ant] === turn) {
            deadAnt[dead++] = ant;
          } else {
            liveCell[live] = cell;
            liveAnt[live++] = ant;
          }
        }
      }
      for (const ant of born) {
        liveCell[live] = ants.startCell[ant];
        liveAnt[live++] = ant;
      }
      ants.start[turn + 1] = live;
      ants.deadStart[turn + 1] = dead;
    }

    // The food on the map at a turn is that of the turn before, less what went
    // in it, and what appeared in it.
    indexFood(turn, appeared) {
      const food = this.food;
      const from = turn === 0 ? 0 : food.start[turn - 1];
      const to = food.start[turn];
      const room = to + (to - from) + appeared.length;
      food.cells = withRoom(food.cells, room);
      food.items = withRoom(food.items, room);
      food.start = withRoom(food.start, turn + 2);
      const { cells, items, gone } = food;
      let end = to;
      for (let k = from; k < to; k++) {
        if (gone[items[k]] === turn) continue;
        cells[end] = cells[k];
        items[end++] = items[k];
      }
      for (const item of appeared) {
        cells[end] = food.cell[item];
        items[end++] = item;
      }
      food.start[turn + 1] = end;
    }

    countTurn(turn) {
      const base = turn * this.playerCount;
      const { start, liveAnt, owner } = this.ants;
      this.antCountTable.fill(0, base, base + this.playerCount);
      this.hillCountTable.fill(0, base, base + this.playerCount);
      for (let k = start[turn]; k < start[turn + 1]; k++) this.antCountTable[base + owner[liveAnt[k]]] += 1;
      for (const hill of this.hills) if (this.hillStanding(hill, turn)) this.hillCountTable[base + hill.owner] += 1;
      for (let p = 0; p < this.playerCount; p++) this.maxAnts = Math.max(this.maxAnts, this.antCountTable[base + p]);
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

    // The lines a player's bot wrote to its standard error that arrived in a
    // turn: turn 0 while it loaded, turn t after the arena sent it turn t
    // (while it chose that turn's orders) and before turn t + 1.
    stderrAt(turn, player) {
      this.checkTurn(turn);
      return entriesAt(this.stderr[player], turn);
    }

    // The next turn after `turn` in which the player's bot wrote any line, or null.
    stderrTurnAfter(turn, player) {
      const { turn: turns, count } = this.stderr[player];
      const next = firstAtOrAfter(turns, count, turn + 1);
      return next < count ? turns[next] : null;
    }

    // The last turn before `turn` in which the player's bot wrote any line, or null.
    stderrTurnBefore(turn, player) {
      const { turn: turns, count } = this.stderr[player];
      const first = firstAtOrAfter(turns, count, turn);
      return first > 0 ? turns[first - 1] : null;
    }

    stderrCount(player) {
      return this.stderr[player].count;
    }

    // The orders of a player that the arena ignored in a turn: each with its
    // line, its reason and its cell when it names one on the map, and a last
    // entry with `leftOut` when the turn had more than were kept.
    ignoredAt(turn, player) {
      this.checkTurn(turn);
      return entriesAt(this.ignored[player], turn);
    }

    // What a player's bot drew in a turn (its lines of that turn, as for
    // stderrAt): drawings by `kind` (cell, line, circle, text), the lines
    // that were no drawing order (`error`, with the line and the reason) and
    // how many past the limit were not kept (`cut`, with a count).
    drawingsAt(turn, player) {
      this.checkTurn(turn);
      return entriesAt(this.drawings[player], turn);
    }

    drawingCount(player) {
      return this.drawings[player].count;
    }

    // Calls visit(owner, fromCell, toCell, letter) for every move carried out
    // in a turn: each ant alive before it that did not stay, from its cell
    // before the turn to the cell its move took it to (where it may have died).
    forEachMove(turn, visit) {
      this.checkTurn(turn);
      if (turn === 0) return;
      const { start, liveCell, liveAnt, owner, born, moves } = this.ants;
      const size = this.rows * this.cols;
      for (let k = start[turn - 1]; k < start[turn]; k++) {
        const ant = liveAnt[k];
        const letter = moves[ant].charCodeAt(turn - born[ant] - 1);
        if (letter === STAY) continue;
        visit(owner[ant], liveCell[k], stepCell(liveCell[k], letter, this.cols, size), String.fromCharCode(letter));
      }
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
        const { start, liveAnt, owner } = this.ants;
        for (let k = start[turn]; k < start[turn + 1]; k++) if (this.ants.born[liveAnt[k]] === turn) born[owner[liveAnt[k]]] += 1;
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
    FORMAT_VERSIONS, PLACEHOLDER, CAUSE_NAMES, ReplayError, DecodedReplay,
    isPlaceholder, parseText, decode, decodeText,
  };
})();

if (typeof module === 'object' && module.exports) module.exports = Replay;
