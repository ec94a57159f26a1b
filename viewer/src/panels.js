// The panels beside the map, filled from the replay for the shown turn: the
// player table, what happened in the turn, and what the viewed player's bot
// wrote to its standard error. Every text from the replay goes
// in as text, never as markup.
const Panels = (() => {
  'use strict';

  const STATUS_WORDS = {
    playing: 'playing', ok: 'in game', eliminated: 'eliminated', timeout: 'timed out',
    crashed: 'crashed', exited: 'exited', flooded: 'flooded', memory: 'over memory',
  };

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function swatch(player) {
    const node = element('span', 'swatch');
    node.style.background = Colours.playerColour(player);
    return node;
  }

  function playerLabel(game, player) {
    const node = element('span', 'who');
    node.append(swatch(player), game.players[player].label);
    return node;
  }

  // One row per player: status (the final rank at the last turn), score, live
  // ants and standing hills at the shown turn.
  class PlayerTable {
    constructor(body, game) {
      this.game = game;
      body.replaceChildren();
      this.rows = game.players.map((player) => {
        const row = element('tr');
        const cells = {
          swatch: element('td'), name: element('td', 'name', player.label), status: element('td'),
          score: element('td', 'num'), ants: element('td', 'num'), hills: element('td', 'num'),
        };
        cells.swatch.append(swatch(player.index));
        cells.name.title = player.command;
        cells.badge = element('span', 'status');
        cells.status.append(cells.badge);
        row.append(cells.swatch, cells.name, cells.status, cells.score, cells.ants, cells.hills);
        body.append(row);
        return { row, cells };
      });
    }

    show(turn, viewPlayer) {
      const game = this.game;
      this.rows.forEach(({ row, cells }, p) => {
        const status = game.statusAt(turn, p);
        const info = game.players[p];
        let words = STATUS_WORDS[status] || status;
        if (turn === game.turns && status === 'playing' && game.over) words = `rank ${info.rank}`;
        cells.badge.textContent = words;
        cells.badge.className = `status ${status === 'playing' ? 'playing' : status === 'eliminated' ? 'eliminated' : 'out'}`;
        cells.badge.title = info.reason && info.leftTurn !== null && turn >= info.leftTurn
          ? `${info.reason} (left at turn ${info.leftTurn})` : '';
        cells.score.textContent = String(game.score(turn, p));
        cells.ants.textContent = String(game.antCount(turn, p));
        cells.hills.textContent = String(game.hillCount(turn, p));
        row.classList.toggle('viewed', p === viewPlayer);
      });
    }
  }

  // What happened in the resolution of the shown turn.
  function showEvents(list, heading, game, turn) {
    const events = game.eventsAt(turn);
    const who = (player) => playerLabel(game, player);
    list.replaceChildren();
    heading.textContent = turn === 0 ? '0 (start)' : String(turn);
    const add = (...parts) => {
      const item = element('li');
      item.append(...parts);
      list.append(item);
    };
    for (const hill of events.razed) {
      add(who(hill.by), ' razed the hill of ', who(hill.owner), ` at (${hill.row}, ${hill.col})`);
    }
    for (const loss of events.lost) {
      const causes = [];
      if (loss.battle) causes.push(`${loss.battle} in battle`);
      if (loss.collision) causes.push(`${loss.collision} in collisions`);
      add(who(loss.player), ` lost ${loss.total} ant${loss.total === 1 ? '' : 's'} (${causes.join(', ')})`);
    }
    for (const left of events.left) {
      add(who(left.player), ` left the game: ${STATUS_WORDS[left.status] || left.status}${left.reason ? ` (${left.reason})` : ''}`);
    }
    for (const gather of events.gathered) {
      add(who(gather.player), ` gathered ${gather.count} food`);
    }
    if (events.contested) add(`${events.contested} contested food destroyed`);
    for (const birth of events.born) {
      add(who(birth.player), ` spawned ${birth.count} ant${birth.count === 1 ? '' : 's'}`);
    }
    for (const player of game.players) addIgnored(add, game, turn, player.index);
    if (list.childElementCount === 0) {
      list.append(element('li', 'quiet', turn === 0 ? 'Start position.' : 'Nothing happened.'));
    }
  }

  // The orders of a player that the arena ignored in the turn, each with its
  // line as sent and the reason.
  function addIgnored(add, game, turn, player) {
    const orders = game.ignoredAt(turn, player);
    if (orders.length === 0) return;
    const total = orders.reduce((sum, order) => sum + (order.leftOut || 1), 0);
    const details = element('ul', 'ignored');
    for (const order of orders) {
      const item = element('li');
      if (order.leftOut) {
        item.append(element('span', 'quiet', `and ${order.leftOut} more (all are in the bot's game.log)`));
      } else {
        item.append(element('code', '', order.line), ` ${order.reason}`);
      }
      details.append(item);
    }
    add(playerLabel(game, player), ` had ${total} order${total === 1 ? '' : 's'} ignored`, details);
  }

  // What the viewed player's bot wrote to its standard error in the shown turn,
  // with buttons to the turns before and after that have any lines.
  class StderrPanel {
    constructor(parts, game) {
      this.parts = parts;
      this.game = game;
    }

    show(turn, player) {
      const { title, note, lines, previous, next } = this.parts;
      const game = this.game;
      lines.replaceChildren();
      if (player < 0) {
        title.textContent = 'Standard error';
        note.textContent = 'Choose a player\'s view to read what its bot wrote to standard error.';
        previous.disabled = true;
        next.disabled = true;
        return;
      }
      title.replaceChildren('Standard error of ', playerLabel(game, player), ` · turn ${turn}`);
      const said = game.stderrAt(turn, player);
      const drawn = game.drawingsAt(turn, player);
      lines.append(...this.lineItems(said, drawn));
      previous.disabled = game.stderrTurnBefore(turn, player) === null;
      next.disabled = game.stderrTurnAfter(turn, player) === null;
      if (game.version < 2) note.textContent = 'This replay (format version 1) does not record standard error.';
      else if (game.stderrCount(player) === 0) note.textContent = 'This bot wrote nothing to standard error.';
      else if (said.length === 0) note.textContent = `No lines in turn ${turn}.`;
      else note.textContent = '';
      const cut = drawn.reduce((sum, drawing) => sum + (drawing.kind === 'cut' ? drawing.count : 0), 0);
      if (cut) note.textContent = `${cut} more drawing order${cut === 1 ? ' was' : 's were'} not drawn: a turn keeps at most 500.`;
    }

    // The lines as text; a drawing order marked as one, with the reason when
    // it draws nothing.
    lineItems(said, drawn) {
      const reasons = new Map();
      for (const drawing of drawn) {
        if (drawing.kind !== 'error') continue;
        if (!reasons.has(drawing.line)) reasons.set(drawing.line, []);
        reasons.get(drawing.line).push(drawing.reason);
      }
      return said.map((text) => {
        if (!text.startsWith('#draw ')) return element('li', '', text);
        const waiting = reasons.get(text);
        if (!waiting || waiting.length === 0) return element('li', 'drawing', text);
        const item = element('li', 'drawing-error', text);
        item.append(element('span', 'why', `not drawn: ${waiting.shift()}`));
        return item;
      });
    }
  }

  return { element, PlayerTable, showEvents, StderrPanel };
})();
