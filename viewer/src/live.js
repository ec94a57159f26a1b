// Following a game while it is played. The arena's watch server hands out the
// game's live trace (arena/README.md): its first record is the replay after
// the load, each later one what a turn changed, the last one the end. LiveGame
// keeps one replay object up to date from those records, at a cost in
// proportion to what each turn changed; follow() fetches them as they come and
// hands the replay to the page at most once per animation frame, so that a
// page that falls behind takes in everything it missed at once and draws only
// where that leaves it. The same file runs inlined in the page (the global
// `Live`) and under Node (a CommonJS module).
const Live = (() => {
  'use strict';

  class LiveTraceError extends Error {
    constructor(message) {
      super(message);
      this.name = 'LiveTraceError';
    }
  }

  function fail(turn, problem) {
    throw new LiveTraceError(`live trace, turn ${turn}: ${problem}`);
  }

  // The entries of a record's list, each a list of `width` entries (of at
  // least two when no width is given: a drawing's length is its kind's).
  function list(record, key, width) {
    const items = record[key];
    const fits = (item) => Array.isArray(item) && (width === undefined ? item.length >= 2 : item.length === width);
    if (!Array.isArray(items) || !items.every(fits)) {
      fail(record.turn, width === undefined ? `${key} must be a list of lists` : `${key} must be a list of ${width}-entry lists`);
    }
    return items;
  }

  function index(turn, value, length, what) {
    if (!Number.isInteger(value) || value < 0 || value >= length) fail(turn, `no ${what} ${JSON.stringify(value)}`);
    return value;
  }

  const STANDING = ['status', 'left_turn', 'reason', 'score', 'rank', 'ignored_orders'];

  // The replay of a game being played, grown one turn record at a time.
  class LiveGame {
    // `start` is the first record: the replay after the load.
    constructor(start) {
      if (start === null || typeof start !== 'object' || !Array.isArray(start.ants) || !Array.isArray(start.players)) {
        throw new LiveTraceError('live trace: the first record is not a replay');
      }
      this.raw = start;
      // The ants alive after the last turn, by number, in order: each turn
      // record has one move letter for each of them.
      this.liveAnts = [];
      start.ants.forEach((ant, number) => { if (ant[5] === null) this.liveAnts.push(number); });
      // The reason the game ended, once the end record has come.
      this.ended = null;
    }

    apply(record) {
      if (typeof record.end === 'string') {
        this.ended = record.end;
        return;
      }
      const raw = this.raw;
      const turn = record.turn;
      if (turn !== raw.turns + 1) fail(turn, `comes after turn ${raw.turns}`);
      if (typeof record.moves !== 'string') fail(turn, 'no move letters');
      if (record.moves.length !== this.liveAnts.length) {
        fail(turn, `${record.moves.length} moves for ${this.liveAnts.length} live ants`);
      }
      if (!Array.isArray(record.players) || record.players.length !== raw.players.length) {
        fail(turn, `standings of ${raw.players.length} players expected`);
      }
      this.liveAnts.forEach((number, k) => { raw.ants[number][4] += record.moves[k]; });
      const died = list(record, 'died', 2);
      if (died.length > 0) {
        for (const [number, cause] of died) {
          const ant = raw.ants[index(turn, number, raw.ants.length, 'ant')];
          ant[5] = turn;
          ant[6] = cause;
        }
        this.liveAnts = this.liveAnts.filter((number) => raw.ants[number][5] === null);
      }
      for (const [owner, row, col] of list(record, 'born', 3)) {
        this.liveAnts.push(raw.ants.length);
        raw.ants.push([owner, row, col, turn, '', null, null]);
      }
      for (const [number, eater] of list(record, 'gone', 2)) {
        const item = raw.food[index(turn, number, raw.food.length, 'food item')];
        item[3] = turn;
        item[4] = eater;
      }
      for (const [row, col] of list(record, 'food', 2)) raw.food.push([row, col, turn, null, null]);
      for (const [number, by] of list(record, 'razed', 2)) {
        Object.assign(raw.hills[index(turn, number, raw.hills.length, 'hill')], { razed_turn: turn, razed_by: by });
      }
      record.players.forEach((standing, p) => {
        const player = raw.players[p];
        for (const key of STANDING) player[key] = standing[key];
        player.answer_us.push(standing.answer_us);
      });
      const append = (key, entries) => {
        for (const [p, ...entry] of entries) {
          const player = raw.players[index(turn, p, raw.players.length, 'player')];
          (player[key] || (player[key] = [])).push(entry);
        }
      };
      if (record.stderr !== undefined) append('stderr', list(record, 'stderr', 3));
      if (record.ignored !== undefined) append('ignored', list(record, 'ignored', 4));
      if (record.draw !== undefined) append('draw', list(record, 'draw'));
      raw.scores.push(record.scores);
      raw.turns = turn;
    }
  }

  // The records in a piece of the trace: whole lines of JSON.
  function records(text) {
    return text.split('\n').filter((line) => line !== '').map((line) => {
      try {
        return JSON.parse(line);
      } catch (error) {
        throw new LiveTraceError(`live trace: a record is not valid JSON (${error.message})`);
      }
    });
  }

  const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

  // Follows the game whose trace the watch server hands out at `feed` (an
  // address relative to the page) and whose replay is at `replay`:
  //   show.start(raw)   the game as it first stands (a replay object);
  //   show.grow(raw)    the same object, later, at most once per frame;
  //   show.end(raw)     the finished game's replay.json, once;
  //   show.status(text) where the following stands, for the page to tell;
  //   show.failed(text) the trace cannot be followed any further.
  async function follow(feed, replay, show) {
    let game = null;
    let started = false;
    let frame = 0;
    let offset = 0;
    const hand = () => {
      frame = 0;
      if (!started) {
        started = true;
        show.start(game.raw);
      } else {
        show.grow(game.raw);
      }
    };
    for (;;) {
      let response;
      let text;
      try {
        response = await fetch(`${feed}?from=${offset}`, { cache: 'no-store' });
        text = await response.text();
      } catch (error) {
        show.status('connection lost, trying again');
        await sleep(1000);
        continue;
      }
      if (!response.ok) {
        show.failed(`${feed}: ${response.status} ${text.trim()}`);
        return;
      }
      const state = response.headers.get('X-Game-State');
      try {
        for (const record of records(text)) {
          if (game === null) game = new LiveGame(record);
          else game.apply(record);
        }
      } catch (error) {
        if (!(error instanceof LiveTraceError)) throw error;
        show.failed(error.message);
        return;
      }
      offset = Number(response.headers.get('X-Next-Offset'));
      if (game !== null && frame === 0) frame = requestAnimationFrame(hand);
      if (state === 'over' || (game !== null && game.ended !== null)) break;
      if (state === 'waiting') {
        show.status('waiting for the game (it shows here once it writes a live trace or ends)');
        await sleep(1000);
      } else if (game !== null) {
        show.status(`live · turn ${game.raw.turns}`);
      }
    }
    // The finished replay holds every turn the trace held, and more.
    if (frame !== 0) cancelAnimationFrame(frame);
    show.status('game over, loading its replay');
    try {
      const response = await fetch(replay, { cache: 'no-store' });
      if (!response.ok) throw new Error(`${response.status} ${(await response.text()).trim()}`);
      show.end(await response.json());
    } catch (error) {
      show.failed(`${replay}: ${error.message}`);
    }
  }

  return { LiveGame, LiveTraceError, records, follow };
})();

if (typeof module === 'object' && module.exports) module.exports = Live;
