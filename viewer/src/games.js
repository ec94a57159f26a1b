// The list of the games in a folder of games (a tournament), as the arena's
// watch server describes them: one row per game with its state, its turn and
// each player's score (in the colour of its bot), linking to the game's own
// page, refreshed every second until every game is over.
const GameList = (() => {
  'use strict';

  const REFRESH_MS = 1000;
  const STATES = { waiting: 'waiting', playing: 'playing', over: 'over' };

  // Each bot keeps one colour on every row, whatever its seat: bots get the
  // players' colours in the order they are first met in the list, which the
  // server keeps, so that a refresh gives every bot the colour it had.
  const botColours = new Map();

  function botColour(name) {
    if (!botColours.has(name)) botColours.set(name, Colours.playerColour(botColours.size));
    return botColours.get(name);
  }

  function row(game) {
    const { element } = Panels;
    const link = element('a', '', game.folder);
    link.href = `${encodeURIComponent(game.folder)}/`;
    const name = element('td');
    name.append(link);
    const turn = game.state === 'waiting' ? '' : game.turns ? `${game.turn} / ${game.turns}` : String(game.turn);
    const players = element('td', 'players-scores');
    game.players.forEach((player) => {
      const entry = element('span', 'player-score');
      const swatch = element('span', 'swatch');
      swatch.style.background = botColour(player.name);
      entry.append(swatch, `${player.name} ${player.score}`);
      if (game.state === 'over') entry.title = `rank ${player.rank}, ${player.status}`;
      players.append(entry);
    });
    const tr = element('tr', `game-${game.state}`);
    tr.append(name, element('td', '', STATES[game.state] || game.state), element('td', 'num', turn), players);
    return tr;
  }

  function show(body, summary, list) {
    body.replaceChildren(...list.games.map(row));
    const counts = { waiting: 0, playing: 0, over: 0 };
    for (const game of list.games) counts[game.state] = (counts[game.state] || 0) + 1;
    summary.textContent = `${list.games.length} games: ${counts.over} over, ${counts.playing} playing, `
      + `${counts.waiting} waiting${list.finished ? ' · all played' : ''}`;
  }

  // Shows the list the server hands out at `address` (relative to the page)
  // in the table body `body`, and a count of the games in `summary`.
  async function follow(address, body, summary, onError) {
    for (;;) {
      let list;
      try {
        const response = await fetch(address, { cache: 'no-store' });
        if (!response.ok) throw new Error(`${response.status} ${(await response.text()).trim()}`);
        list = await response.json();
      } catch (error) {
        onError(`${address}: ${error.message}`);
        await new Promise((resolve) => { setTimeout(resolve, REFRESH_MS); });
        continue;
      }
      show(body, summary, list);
      if (list.finished) return;
      await new Promise((resolve) => { setTimeout(resolve, REFRESH_MS); });
    }
  }

  return { follow };
})();
