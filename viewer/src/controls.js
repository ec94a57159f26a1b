// The page's controls: which turn and whose view are shown, playback, the
// keyboard and the pointer, opening a replay; every change is passed on to the
// map, the chart and the panels.
(() => {
  'use strict';

  const ZOOM_STEP = 1.25;
  // Some browsers refuse a page more than about 100 rewrites of its address in
  // 30 seconds, so while the turn changes quickly (playback, a dragged slider)
  // the address is written at most once in this many milliseconds, and always
  // for the last state.
  const ADDRESS_INTERVAL_MS = 500;
  const SPEEDS = [1, 2, 5, 10, 20, 50, 100];
  const DRAWING_CHOICES = ['viewed', 'all', 'none'];
  const PLAY_ICON = 'M4 2.5v11L13.5 8z';
  const PAUSE_ICON = 'M4 3h3v10H4zM9 3h3v10H9z';

  const $ = (id) => document.getElementById(id);
  const { element } = Panels;

  const app = {
    game: null,
    source: '',
    turn: 0,
    playing: false,
    // A game still being played, followed from the watch server; while
    // `following`, the page moves on to each new turn as it comes.
    live: false,
    following: false,
    showMoves: false,
    // Whose drawings are shown: the viewed player's, every player's, none.
    drawings: 'viewed',
    speed: 10,
    viewPlayer: -1,
    map: null,
    chart: null,
    players: null,
    stderr: null,
  };

  function icon(pathData) {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('viewBox', '0 0 16 16');
    svg.setAttribute('aria-hidden', 'true');
    const shape = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    shape.setAttribute('d', pathData);
    svg.append(shape);
    return svg;
  }

  function showError(message) {
    const box = $('error');
    box.textContent = message;
    box.hidden = false;
  }

  function clearError() {
    $('error').hidden = true;
  }

  function showPicker() {
    $('picker').hidden = false;
    $('app').hidden = true;
  }

  // What is drawn over the map: the moves if asked for, the drawings of the
  // players chosen, and the ignored orders of the viewed player (of every
  // player when the whole map is shown).
  function updateOverlay() {
    const overlay = app.map.overlay;
    const everyone = app.game.players.map((player) => player.index);
    const viewed = app.viewPlayer >= 0 ? [app.viewPlayer] : [];
    overlay.moves = app.showMoves;
    overlay.drawingsOf = app.drawings === 'all' ? everyone : app.drawings === 'viewed' ? viewed : [];
    overlay.ignoredOf = app.viewPlayer >= 0 ? viewed : everyone;
  }

  function drawMap() {
    updateOverlay();
    app.map.show(app.turn, app.viewPlayer);
  }

  function updateTurnControls() {
    const running = app.playing || app.following;
    $('turn').textContent = String(app.turn);
    $('slider').value = String(app.turn);
    $('play').replaceChildren(icon(running ? PAUSE_ICON : PLAY_ICON));
    $('play').setAttribute('aria-label', running ? 'Pause' : 'Play');
    $('follow').hidden = !app.live || app.following;
  }

  let addressTimer = 0;
  let addressDue = false;

  // The address follows the shown turn and view; it is rewritten in place, so
  // that the browser's Back leaves the page instead of stepping through turns.
  function writeAddress() {
    if (addressTimer) {
      addressDue = true;
      return;
    }
    const hash = Address.format({ turn: app.turn, view: app.viewPlayer });
    if (window.location.hash !== hash) window.history.replaceState(null, '', hash);
    addressTimer = setTimeout(() => {
      addressTimer = 0;
      if (addressDue) {
        addressDue = false;
        writeAddress();
      }
    }, ADDRESS_INTERVAL_MS);
  }

  // Shows what an edited address asks for; what it leaves out stays as it is.
  function followAddress() {
    if (!app.game) return;
    const wanted = Address.parse(window.location.hash);
    if (wanted.view !== null && wanted.view !== app.viewPlayer) setViewPlayer(wanted.view);
    if (wanted.turn !== null) {
      pause();
      setTurn(wanted.turn);
    }
  }

  function setTurn(turn) {
    if (!app.game) return;
    app.turn = Math.max(0, Math.min(app.game.turns, Math.round(turn)));
    drawMap();
    updateTurnControls();
    app.players.show(app.turn, app.viewPlayer);
    Panels.showEvents($('events'), $('events-turn'), app.game, app.turn);
    app.stderr.show(app.turn, app.viewPlayer);
    app.chart.draw(app.turn);
    updateCellInfo();
    writeAddress();
  }

  let lastTick = 0;
  let pending = 0;

  function tick(now) {
    if (!app.playing) return;
    // A long gap (a hidden tab) resumes where it stopped instead of jumping ahead.
    pending += (Math.min(now - lastTick, 250) * app.speed) / 1000;
    lastTick = now;
    if (pending >= 1) {
      const steps = Math.floor(pending);
      pending -= steps;
      setTurn(app.turn + steps);
      if (app.turn >= app.game.turns) {
        // A game being played goes on from here as it comes.
        if (app.live) follow();
        else pause();
        return;
      }
    }
    requestAnimationFrame(tick);
  }

  // Plays on from the shown turn; at the last turn a finished game starts
  // again from turn 0, and a game being played is followed.
  function play() {
    if (!app.game || app.playing || app.following) return;
    if (app.turn >= app.game.turns) {
      if (app.live) {
        follow();
        return;
      }
      setTurn(0);
    }
    app.playing = true;
    pending = 0;
    lastTick = performance.now();
    updateTurnControls();
    requestAnimationFrame(tick);
  }

  // Stops where the page is: a game being played goes on without it.
  function pause() {
    app.playing = false;
    app.following = false;
    updateTurnControls();
  }

  function togglePlay() {
    if (app.playing || app.following) pause();
    else play();
  }

  // Shows the newest turn of a game being played and each one after it.
  function follow() {
    if (!app.game || !app.live) return;
    app.playing = false;
    app.following = true;
    setTurn(app.game.turns);
  }

  function step(by) {
    if (by === Infinity && app.live) {
      follow();
      return;
    }
    pause();
    setTurn(app.turn + by);
  }

  function toggleMoves() {
    app.showMoves = !app.showMoves;
    $('moves').setAttribute('aria-pressed', String(app.showMoves));
    redrawOverlay();
  }

  function setDrawings(choice) {
    app.drawings = DRAWING_CHOICES.includes(choice) ? choice : 'viewed';
    $('drawings').value = app.drawings;
    redrawOverlay();
  }

  function redrawOverlay() {
    if (!app.game) return;
    updateOverlay();
    app.map.blit();
    updateCellInfo();
  }

  function setSpeed(speed) {
    app.speed = speed;
    $('speed').value = String(speed);
  }

  function changeSpeed(direction) {
    const index = SPEEDS.indexOf(app.speed);
    setSpeed(SPEEDS[Math.max(0, Math.min(SPEEDS.length - 1, (index < 0 ? 3 : index) + direction))]);
  }

  function setViewPlayer(player) {
    app.viewPlayer = player >= 0 && player < app.game.playerCount ? player : -1;
    $('view-player').value = String(app.viewPlayer);
    drawMap();
    app.players.show(app.turn, app.viewPlayer);
    app.stderr.show(app.turn, app.viewPlayer);
    updateCellInfo();
    writeAddress();
  }

  // Moves to the turn before or after the shown one in which the viewed
  // player's bot wrote to its standard error.
  function jumpToStderr(direction) {
    if (app.viewPlayer < 0) return;
    const turn = direction < 0 ? app.game.stderrTurnBefore(app.turn, app.viewPlayer)
      : app.game.stderrTurnAfter(app.turn, app.viewPlayer);
    if (turn === null) return;
    pause();
    setTurn(turn);
  }

  function zoom(factor, x, y) {
    app.map.zoomBy(factor, x, y);
    updateCellInfo();
  }

  function fitMap() {
    app.map.fit();
  }

  let hoverPoint = null;

  function updateCellInfo() {
    const box = $('cell-info');
    const words = hoverPoint && app.game ? app.map.describeAt(hoverPoint.x, hoverPoint.y) : null;
    box.hidden = words === null;
    if (words !== null) box.textContent = words;
  }

  function describeGame(game) {
    const s = game.settings;
    return `${app.source} · ${game.rows}×${game.cols} map · ${game.playerCount} players · `
      + `${game.turns} turns played (limit ${s.turns}) · seed ${s.seed}`;
  }

  function fillViewSelect(game) {
    const select = $('view-player');
    select.replaceChildren(element('option', '', 'Everything (no fog)'));
    select.firstChild.value = '-1';
    game.players.forEach((player) => {
      const option = element('option', '', `${player.label}'s view`);
      option.value = String(player.index);
      select.append(option);
    });
  }

  // Shows a game from the start, or at the turn and in the view that `shown`
  // names (a turn past the end is the last turn, a view of no such player is
  // the whole map).
  function start(game, source, shown = { turn: null, view: null }) {
    pause();
    clearError();
    app.game = game;
    app.source = source;
    app.turn = 0;
    app.viewPlayer = shown.view !== null && shown.view < game.playerCount ? shown.view : -1;
    app.map = new MapDrawing.MapScreen($('map'), game);
    app.chart = new ScoreChart($('chart'), game);
    app.players = new Panels.PlayerTable($('players'), game);
    app.stderr = new Panels.StderrPanel({
      title: $('stderr-title'), note: $('stderr-note'), lines: $('stderr-lines'),
      previous: $('stderr-previous'), next: $('stderr-next'),
    }, game);
    $('picker').hidden = true;
    $('app').hidden = false;
    $('game-info').textContent = describeGame(game);
    $('turns').textContent = String(game.turns);
    $('slider').max = String(game.turns);
    fillViewSelect(game);
    $('view-player').value = String(app.viewPlayer);
    app.map.resize();
    app.chart.resize();
    setTurn(shown.turn ?? 0);
  }

  // Takes in a later state of the shown game (see extend() in replay.js): the
  // turn count, the slider and the chart follow, and a page showing the last
  // turn moves on to the new last turn.
  function extend(raw) {
    if (!app.game) return;
    const following = app.live ? app.following : app.turn === app.game.turns;
    try {
      app.game.extend(raw);
    } catch (error) {
      if (!(error instanceof Replay.ReplayError)) throw error;
      showError(`${app.source}: ${error.message}`);
      return;
    }
    $('game-info').textContent = describeGame(app.game);
    $('turns').textContent = String(app.game.turns);
    $('slider').max = String(app.game.turns);
    app.chart.drawStatic();
    setTurn(following ? app.game.turns : app.turn);
  }

  function loadText(text, source, shown) {
    let raw;
    try {
      raw = Replay.parseText(text);
    } catch (error) {
      if (!(error instanceof Replay.ReplayError)) throw error;
      showError(`${source}: ${error.message}`);
      if (!app.game) showPicker();
      return;
    }
    loadRaw(raw, source, shown);
  }

  function loadRaw(raw, source, shown) {
    let game;
    try {
      game = Replay.decode(raw);
    } catch (error) {
      if (!(error instanceof Replay.ReplayError)) throw error;
      showError(`${source}: ${error.message}`);
      if (!app.game) showPicker();
      return;
    }
    start(game, source, shown);
  }

  async function openFile(file) {
    if (!file) return;
    try {
      loadText(await file.text(), file.name);
    } catch (error) {
      showError(`${file.name}: could not be read (${error.message})`);
    }
  }

  function bindControls() {
    const click = (id, action) => $(id).addEventListener('click', (event) => {
      action();
      event.currentTarget.blur();
    });
    click('play', togglePlay);
    click('back', () => step(-1));
    click('forward', () => step(1));
    click('first', () => step(-Infinity));
    click('last', () => step(Infinity));
    click('zoom-in', () => zoom(ZOOM_STEP));
    click('zoom-out', () => zoom(1 / ZOOM_STEP));
    click('zoom-fit', fitMap);
    click('follow', follow);
    click('moves', toggleMoves);
    click('stderr-previous', () => jumpToStderr(-1));
    click('stderr-next', () => jumpToStderr(1));
    $('slider').addEventListener('input', (event) => {
      // Read the slider before pausing, which puts the shown turn back on it.
      const turn = Number(event.target.value);
      pause();
      setTurn(turn);
    });
    // A chosen option hands the keyboard back to the shortcuts.
    $('speed').addEventListener('change', (event) => {
      setSpeed(Number(event.target.value));
      event.target.blur();
    });
    $('view-player').addEventListener('change', (event) => {
      setViewPlayer(Number(event.target.value));
      event.target.blur();
    });
    $('drawings').addEventListener('change', (event) => {
      setDrawings(event.target.value);
      event.target.blur();
    });
    for (const id of ['file-input', 'picker-input']) {
      $(id).addEventListener('change', (event) => openFile(event.target.files[0]));
    }
    bindDrop();
    bindMapPointer();
    bindChartPointer();
    window.addEventListener('hashchange', followAddress);
    document.addEventListener('keydown', onKey);
    // A space on a focused button would press it again after our own handling.
    document.addEventListener('keyup', (event) => {
      if (event.key === ' ' && event.target instanceof HTMLButtonElement) event.preventDefault();
    });
    let resizeQueued = false;
    new ResizeObserver(() => {
      if (!app.game || resizeQueued) return;
      resizeQueued = true;
      requestAnimationFrame(() => {
        resizeQueued = false;
        app.map.resize();
        app.chart.resize();
        app.chart.draw(app.turn);
      });
    }).observe($('map-wrap'));
  }

  function bindDrop() {
    const zone = document.body;
    zone.addEventListener('dragover', (event) => {
      event.preventDefault();
      $('drop-zone').classList.add('over');
    });
    zone.addEventListener('dragleave', () => $('drop-zone').classList.remove('over'));
    zone.addEventListener('drop', (event) => {
      event.preventDefault();
      $('drop-zone').classList.remove('over');
      openFile(event.dataTransfer.files[0]);
    });
  }

  function bindMapPointer() {
    const wrap = $('map-wrap');
    const canvas = $('map');
    let drag = null;
    const devicePoint = (event) => app.map.devicePoint(event.clientX, event.clientY);
    canvas.addEventListener('pointerdown', (event) => {
      if (!app.game || event.button !== 0) return;
      drag = devicePoint(event);
      canvas.setPointerCapture(event.pointerId);
      wrap.classList.add('dragging');
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!app.game) return;
      const point = devicePoint(event);
      if (drag) {
        app.map.pan(point.x - drag.x, point.y - drag.y);
        drag = point;
      }
      hoverPoint = point;
      updateCellInfo();
    });
    const endDrag = () => {
      drag = null;
      wrap.classList.remove('dragging');
    };
    canvas.addEventListener('pointerup', endDrag);
    canvas.addEventListener('pointercancel', endDrag);
    canvas.addEventListener('pointerleave', () => {
      hoverPoint = null;
      updateCellInfo();
    });
    canvas.addEventListener('wheel', (event) => {
      if (!app.game) return;
      event.preventDefault();
      const point = devicePoint(event);
      zoom(event.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP, point.x, point.y);
    }, { passive: false });
    canvas.addEventListener('dblclick', fitMap);
  }

  function bindChartPointer() {
    const canvas = $('chart');
    let down = false;
    const seek = (event) => {
      pause();
      setTurn(app.chart.turnAt(event.clientX));
    };
    canvas.addEventListener('pointerdown', (event) => {
      if (!app.game) return;
      down = true;
      canvas.setPointerCapture(event.pointerId);
      seek(event);
    });
    canvas.addEventListener('pointermove', (event) => { if (down) seek(event); });
    canvas.addEventListener('pointerup', () => { down = false; });
  }

  function onKey(event) {
    if (!app.game || event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target;
    if (target instanceof HTMLSelectElement || (target instanceof HTMLInputElement && target.type === 'file')) return;
    // The focused slider moves itself with the arrow keys.
    const onSlider = target === $('slider');
    const stride = event.shiftKey ? 10 : 1;
    const actions = {
      ' ': togglePlay,
      ArrowRight: onSlider ? null : () => step(stride),
      ArrowLeft: onSlider ? null : () => step(-stride),
      ArrowUp: onSlider ? null : () => changeSpeed(1),
      ArrowDown: onSlider ? null : () => changeSpeed(-1),
      Home: onSlider ? null : () => step(-Infinity),
      End: onSlider ? null : () => step(Infinity),
      '+': () => zoom(ZOOM_STEP),
      '=': () => zoom(ZOOM_STEP),
      '-': () => zoom(1 / ZOOM_STEP),
      0: fitMap,
      '[': () => jumpToStderr(-1),
      ']': () => jumpToStderr(1),
      v: () => setViewPlayer(app.viewPlayer + 1 >= app.game.playerCount ? -1 : app.viewPlayer + 1),
      m: toggleMoves,
      d: () => setDrawings(DRAWING_CHOICES[(DRAWING_CHOICES.indexOf(app.drawings) + 1) % DRAWING_CHOICES.length]),
      f: follow,
    };
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  }

  // A small handle for tests and for poking at a replay from the console; a
  // page fed a game while it is played hands each later state to extend().
  window.viewer = {
    get ready() { return app.game !== null; },
    get game() { return app.game; },
    get turn() { return app.turn; },
    get turns() { return app.game ? app.game.turns : 0; },
    get playing() { return app.playing; },
    get following() { return app.following; },
    get live() { return app.live; },
    get viewPlayer() { return app.viewPlayer; },
    get speed() { return app.speed; },
    get zoom() { return app.map ? app.map.view.zoom : 0; },
    get lastDrawMs() { return app.map ? app.map.lastDrawMs : 0; },
    get spriteScale() { return app.map ? app.map.image.scale : 0; },
    scores(turn = app.turn) { return app.game.players.map((p) => app.game.score(turn, p.index)); },
    antCounts(turn = app.turn) { return app.game.players.map((p) => app.game.antCount(turn, p.index)); },
    playerColour: Colours.playerColour,
    setTurn,
    play,
    pause,
    setSpeed,
    setViewPlayer,
    setDrawings,
    toggleMoves,
    follow,
    extend,
    cellToPixel(row, col) { return app.map.cellToPixel(row, col); },
    // Times a redraw of the shown turn, for benchmarks.
    redraw() {
      drawMap();
      return app.map.lastDrawMs;
    },
  };

  function setLiveStatus(text) {
    $('live-status').textContent = text;
    $('live-status').hidden = false;
  }

  // Follows a game while it is played, through the watch server that serves
  // the page; it opens at the last turn so far unless the address names one.
  function followLive(watch) {
    document.title = 'Vorlith live';
    document.querySelector('.topbar h1').textContent = 'Vorlith live';
    // Another replay opened here would take the place of the game followed.
    document.querySelector('.open-file').hidden = true;
    if (watch.list) {
      $('list-link').href = watch.list;
      $('list-link').hidden = false;
    }
    const shown = Address.parse(window.location.hash);
    const open = (raw, source) => loadRaw(raw, source, { turn: shown.turn ?? Infinity, view: shown.view });
    setLiveStatus('connecting');
    Live.follow(watch.watch, 'replay.json', {
      start: (raw) => {
        app.live = true;
        open(raw, 'live game');
        // Opened at a turn of its own address, the page stays there.
        if (shown.turn === null) follow();
      },
      grow: extend,
      end: (raw) => {
        if (app.game) extend(raw);
        else open(raw, 'replay.json');
        app.live = false;
        app.following = false;
        updateTurnControls();
        setLiveStatus(`game over${raw.end_reason ? `: ${raw.end_reason}` : ''}`);
      },
      status: setLiveStatus,
      failed: showError,
    });
  }

  function showGameList(games) {
    document.title = 'Vorlith games';
    document.querySelector('.topbar h1').textContent = 'Vorlith games';
    document.querySelector('.open-file').hidden = true;
    $('game-list').hidden = false;
    GameList.follow(games.games, $('game-rows'), $('game-list-summary'), showError);
  }

  // What the watch server says this page is, or null for a replay. Only its
  // short texts are parsed here; a replay is parsed once, when it is loaded.
  function watchPage(text) {
    if (text.length > 256) return null;
    try {
      const page = JSON.parse(text);
      return page && (typeof page.watch === 'string' || typeof page.games === 'string') ? page : null;
    } catch {
      return null;
    }
  }

  // The embedded data is a replay, or says which page this is when the
  // arena's watch server serves it: a game followed live, or a list of games.
  function boot() {
    bindControls();
    const text = $('replay-data').textContent;
    if (Replay.isPlaceholder(text)) {
      showPicker();
      return;
    }
    const page = watchPage(text);
    if (page && typeof page.watch === 'string') followLive(page);
    else if (page) showGameList(page);
    else loadText(text, 'replay.html', Address.parse(window.location.hash));
  }

  boot();
})();
