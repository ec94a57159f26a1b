// The replay page: draws a decoded replay (see replay.js) on a canvas and keeps
// the controls, the player table, the chart and the event list in step with the
// shown turn.
(() => {
  'use strict';

  const PLAYER_COLOURS = ['#ff5c5c', '#4da3ff', '#5ed35e', '#ffa53a', '#d77cff',
    '#3fe0cf', '#ffe14a', '#ff8cc6', '#b6ef5c', '#d9d9d9'];
  const COLOURS = {
    background: '#0d0e11',
    land: '#3e3b31',
    water: '#1d4064',
    food: '#f5e6ac',
    razedRing: '#8e8e8e',
    razedMark: '#d0d0d0',
    razedInside: '#262626',
  };
  // How many turns a dead ant stays on its cell, fading, counting the turn it died.
  const DEAD_SHOWN_TURNS = 3;
  // The map is drawn at a whole number of pixels per cell into an image of at most
  // this many pixels, then scaled onto the screen.
  const MAP_IMAGE_PIXELS = 1.2e6;
  const MAX_SPRITE_SCALE = 24;
  const MAX_ZOOM_CSS = 48;
  const ZOOM_STEP = 1.25;
  const SPEEDS = [1, 2, 5, 10, 20, 50, 100];
  const PLAY_ICON = 'M4 2.5v11L13.5 8z';
  const PAUSE_ICON = 'M4 3h3v10H4zM9 3h3v10H9z';

  const $ = (id) => document.getElementById(id);
  const mod = (value, size) => ((value % size) + size) % size;

  function parseHex(hex) {
    const value = parseInt(hex.slice(1), 16);
    return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
  }

  function toHex([r, g, b]) {
    return `#${[r, g, b].map((v) => Math.round(v).toString(16).padStart(2, '0')).join('')}`;
  }

  // Blends colour a towards colour b by the fraction t.
  function mix(a, b, t) {
    const x = parseHex(a);
    const y = parseHex(b);
    return toHex(x.map((v, i) => v + (y[i] - v) * t));
  }

  // ImageData pixels as one 32-bit word each, in the machine's (little-endian) order.
  function rgbaPixel(r, g, b, a) {
    return ((a << 24) | (b << 16) | (g << 8) | r) >>> 0;
  }

  function pixel(hex) {
    const [r, g, b] = parseHex(hex);
    return rgbaPixel(r, g, b, 255);
  }

  function playerColour(player) {
    return PLAYER_COLOURS[player % PLAYER_COLOURS.length];
  }

  // The shapes drawn in a cell, as pixel offsets within the map image.
  function makeSprites(scale, stride) {
    const shape = (inside) => {
      const offsets = [];
      for (let y = 0; y < scale; y++) {
        for (let x = 0; x < scale; x++) if (scale < 3 || inside(x + 0.5 - scale / 2, y + 0.5 - scale / 2, x, y)) offsets.push(y * stride + x);
      }
      return Int32Array.from(offsets);
    };
    const half = scale / 2;
    const ring = Math.max(1, Math.round(scale / 6));
    const onRing = (x, y) => x < ring || y < ring || x >= scale - ring || y >= scale - ring;
    const cross = (dx, dy) => Math.abs(Math.abs(dx) - Math.abs(dy)) < Math.max(0.75, scale / 9) && Math.abs(dx) < half * 0.8;
    // Small cells show an ant as the whole cell, so that it stays visible; large
    // ones leave room to see the ring of a hill it stands on.
    const antRadius = scale <= 4 ? scale : scale * (scale >= 8 ? 0.34 : 0.42);
    const foodHalf = Math.max(0.5, Math.round(scale * 0.5) / 2);
    return {
      ant: shape((dx, dy) => dx * dx + dy * dy <= antRadius * antRadius),
      dead: shape(cross),
      food: shape((dx, dy) => Math.abs(dx) < foodHalf && Math.abs(dy) < foodHalf),
      hillRing: scale < 4 ? shape(() => true) : shape((dx, dy, x, y) => onRing(x, y)),
      hillInside: scale < 4 ? new Int32Array(0) : shape((dx, dy, x, y) => !onRing(x, y)),
      razedMark: scale < 4 ? new Int32Array(0) : shape((dx, dy, x, y) => !onRing(x, y) && cross(dx, dy)),
    };
  }

  // Draws turns of one game into an offscreen image of `scale` pixels per cell.
  class MapImage {
    constructor(game) {
      this.game = game;
      this.mask = new Uint8Array(game.rows * game.cols);
      this.antAt = new Int32Array(game.rows * game.cols);
      this.canvas = document.createElement('canvas');
      this.context = this.canvas.getContext('2d');
      this.scale = 0;
      // The fog of war is a second image of one pixel per cell, scaled over the map
      // like the map itself: far cheaper than shading the large map image.
      this.fogCanvas = document.createElement('canvas');
      this.fogCanvas.width = game.cols;
      this.fogCanvas.height = game.rows;
      this.fogContext = this.fogCanvas.getContext('2d');
      this.fogImage = this.fogContext.createImageData(game.cols, game.rows);
      this.fogPixels = new Uint32Array(this.fogImage.data.buffer);
      this.fogColour = rgbaPixel(6, 7, 9, 148);
      this.visible = null;
      const players = game.players.map((p) => p.index);
      this.colours = {
        ant: players.map((p) => pixel(playerColour(p))),
        hill: players.map((p) => pixel(mix(playerColour(p), COLOURS.land, 0.15))),
        hillInside: players.map((p) => pixel(mix(playerColour(p), '#000000', 0.62))),
        dead: players.map((p) => Array.from({ length: DEAD_SHOWN_TURNS },
          (_, age) => pixel(mix(playerColour(p), COLOURS.land, 0.2 + 0.25 * age)))),
        food: pixel(COLOURS.food),
        razedRing: pixel(COLOURS.razedRing),
        razedMark: pixel(COLOURS.razedMark),
        razedInside: pixel(COLOURS.razedInside),
      };
    }

    setScale(scale) {
      if (scale === this.scale) return;
      const { rows, cols } = this.game;
      this.scale = scale;
      this.stride = cols * scale;
      this.canvas.width = cols * scale;
      this.canvas.height = rows * scale;
      this.image = this.context.createImageData(this.canvas.width, this.canvas.height);
      this.pixels = new Uint32Array(this.image.data.buffer);
      this.sprites = makeSprites(scale, this.stride);
      this.lit = this.terrain(COLOURS.land, COLOURS.water);
    }

    // The map's land and water at the current scale, with a faint grid once
    // cells are large enough for it to help.
    terrain(land, water) {
      const { rows, cols, water: isWater } = this.game;
      const { scale, stride } = this;
      const out = new Uint32Array(stride * rows * scale);
      const grid = scale >= 6;
      const fill = [pixel(land), pixel(water)];
      const edge = [pixel(mix(land, '#000000', 0.18)), pixel(mix(water, '#000000', 0.18))];
      for (let row = 0; row < rows; row++) {
        const top = row * scale * stride;
        for (let col = 0; col < cols; col++) {
          const kind = isWater[row * cols + col];
          const left = top + col * scale;
          out.fill(fill[kind], left, left + scale);
          if (grid) out[left + scale - 1] = edge[kind];
        }
        for (let y = 1; y < scale; y++) out.copyWithin(top + y * stride, top, top + stride);
        if (grid) {
          const bottom = top + (scale - 1) * stride;
          for (let col = 0; col < cols; col++) out.fill(edge[isWater[row * cols + col]], bottom + col * scale, bottom + (col + 1) * scale);
        }
      }
      return out;
    }

    stamp(offsets, cell, colour) {
      const cols = this.game.cols;
      const row = (cell / cols) | 0;
      const base = row * this.scale * this.stride + (cell - row * cols) * this.scale;
      const pixels = this.pixels;
      for (let i = 0; i < offsets.length; i++) pixels[base + offsets[i]] = colour;
    }

    render(turn, viewPlayer) {
      const game = this.game;
      const { sprites, colours } = this;
      const visible = viewPlayer >= 0 ? game.visibleCells(turn, viewPlayer, this.mask) : null;
      const shown = (cell) => visible === null || visible[cell] === 1;
      this.pixels.set(this.lit);
      if (visible) {
        const fog = this.fogPixels;
        for (let cell = 0; cell < fog.length; cell++) fog[cell] = visible[cell] ? 0 : this.fogColour;
        this.fogContext.putImageData(this.fogImage, 0, 0);
      }

      const food = game.food;
      for (let k = food.start[turn]; k < food.start[turn + 1]; k++) {
        if (shown(food.cells[k])) this.stamp(sprites.food, food.cells[k], colours.food);
      }

      for (const hill of game.hills) {
        if (!shown(hill.cell) && hill.owner !== viewPlayer) continue;
        if (game.hillStanding(hill, turn)) {
          this.stamp(sprites.hillRing, hill.cell, colours.hill[hill.owner]);
          this.stamp(sprites.hillInside, hill.cell, colours.hillInside[hill.owner]);
        } else {
          this.stamp(sprites.hillRing, hill.cell, colours.razedRing);
          this.stamp(sprites.hillInside, hill.cell, colours.razedInside);
          this.stamp(sprites.razedMark, hill.cell, colours.razedMark);
        }
      }

      const ants = game.ants;
      for (let age = DEAD_SHOWN_TURNS - 1; age >= 0; age--) {
        const died = turn - age;
        if (died < 1) continue;
        for (let k = ants.deadStart[died]; k < ants.deadStart[died + 1]; k++) {
          const ant = ants.deadAnt[k];
          const cell = ants.finalCell[ant];
          if (shown(cell)) this.stamp(sprites.dead, cell, colours.dead[ants.owner[ant]][age]);
        }
      }

      this.antAt.fill(-1);
      for (let k = ants.start[turn]; k < ants.start[turn + 1]; k++) {
        const cell = ants.liveCell[k];
        if (!shown(cell)) continue;
        const ant = ants.liveAnt[k];
        this.antAt[cell] = ant;
        this.stamp(sprites.ant, cell, colours.ant[ants.owner[ant]]);
      }
      this.visible = visible;
      this.context.putImageData(this.image, 0, 0);
    }
  }

  // Where the map sits on the screen: the zoom (device pixels per cell) and the
  // cell at the centre of the canvas. The map wraps, so panning never runs out;
  // when the whole map fits, it is shown once, centred.
  class View {
    constructor(game) {
      this.game = game;
      this.width = 1;
      this.height = 1;
      this.fitted = true;
      this.fit();
    }

    fitZoom() {
      return Math.min(this.width / this.game.cols, this.height / this.game.rows);
    }

    fit() {
      this.zoom = this.fitZoom();
      this.centreCol = this.game.cols / 2;
      this.centreRow = this.game.rows / 2;
      this.fitted = true;
    }

    resize(width, height) {
      this.width = width;
      this.height = height;
      if (this.fitted) this.fit();
      else this.zoom = Math.max(this.zoom, this.fitZoom());
    }

    zoomBy(factor, x = this.width / 2, y = this.height / 2, maxZoom) {
      const col = this.centreCol + (x - this.width / 2) / this.zoom;
      const row = this.centreRow + (y - this.height / 2) / this.zoom;
      const zoom = Math.min(Math.max(this.zoom * factor, this.fitZoom()), Math.max(maxZoom, this.fitZoom()));
      this.centreCol = col - (x - this.width / 2) / zoom;
      this.centreRow = row - (y - this.height / 2) / zoom;
      this.zoom = zoom;
      this.fitted = zoom <= this.fitZoom() * 1.0001;
      if (this.fitted) this.fit();
      this.normalise();
    }

    pan(dx, dy) {
      this.centreCol -= dx / this.zoom;
      this.centreRow -= dy / this.zoom;
      this.fitted = false;
      this.normalise();
    }

    normalise() {
      this.centreCol = mod(this.centreCol, this.game.cols);
      this.centreRow = mod(this.centreRow, this.game.rows);
    }

    // One axis of the shown window: how many cells, where they start on the
    // screen, and the first cell (the window may wrap past the map's edge).
    axis(size, screen, centre) {
      const cells = Math.min(size, screen / this.zoom);
      return { cells, offset: screen / 2 - (cells * this.zoom) / 2, first: mod(centre - cells / 2, size) };
    }

    windows() {
      return {
        x: this.axis(this.game.cols, this.width, this.centreCol),
        y: this.axis(this.game.rows, this.height, this.centreRow),
      };
    }

    // The device pixel of the centre of a cell, or null when it is off screen.
    cellCentre(row, col) {
      const { x, y } = this.windows();
      const along = (axis, index, size) => {
        const d = mod(index + 0.5 - axis.first, size);
        return d < axis.cells ? axis.offset + d * this.zoom : null;
      };
      const px = along(x, col, this.game.cols);
      const py = along(y, row, this.game.rows);
      return px === null || py === null ? null : { x: px, y: py };
    }

    cellAt(px, py) {
      const { x, y } = this.windows();
      const dx = (px - x.offset) / this.zoom;
      const dy = (py - y.offset) / this.zoom;
      if (dx < 0 || dy < 0 || dx >= x.cells || dy >= y.cells) return null;
      return { row: Math.floor(mod(y.first + dy, this.game.rows)), col: Math.floor(mod(x.first + dx, this.game.cols)) };
    }

    // The pieces of the map image to copy, split where the window wraps.
    pieces(axis, size) {
      if (axis.first + axis.cells <= size) return [{ from: axis.first, cells: axis.cells, at: 0 }];
      const head = size - axis.first;
      return [{ from: axis.first, cells: head, at: 0 }, { from: 0, cells: axis.cells - head, at: head }];
    }

    draw(context, image) {
      const { x, y } = this.windows();
      const scale = image.scale;
      context.imageSmoothingEnabled = false;
      context.fillStyle = COLOURS.background;
      context.fillRect(0, 0, this.width, this.height);
      for (const across of this.pieces(x, this.game.cols)) {
        for (const down of this.pieces(y, this.game.rows)) {
          const target = [x.offset + across.at * this.zoom, y.offset + down.at * this.zoom,
            across.cells * this.zoom, down.cells * this.zoom];
          context.drawImage(image.canvas,
            across.from * scale, down.from * scale, across.cells * scale, down.cells * scale, ...target);
          if (image.visible) {
            context.drawImage(image.fogCanvas, across.from, down.from, across.cells, down.cells, ...target);
          }
        }
      }
    }
  }

  // Score and ant count per player over the whole game, with the shown turn marked.
  class Chart {
    constructor(canvas, game) {
      this.canvas = canvas;
      this.game = game;
      this.context = canvas.getContext('2d');
      this.cache = document.createElement('canvas');
    }

    resize() {
      const ratio = window.devicePixelRatio || 1;
      const rect = this.canvas.getBoundingClientRect();
      this.ratio = ratio;
      this.width = Math.max(1, Math.round(rect.width));
      this.height = Math.max(1, Math.round(rect.height));
      for (const canvas of [this.canvas, this.cache]) {
        canvas.width = this.width * ratio;
        canvas.height = this.height * ratio;
      }
      this.drawStatic();
    }

    panels() {
      const left = 34;
      const right = this.width - 8;
      const gap = 22;
      const panelHeight = (this.height - 14 - gap - 16) / 2;
      const game = this.game;
      return [
        { title: 'Score', top: 14, height: panelHeight, min: Math.min(0, game.minScore), max: game.maxScore,
          value: (t, p) => game.score(t, p), left, right },
        { title: 'Ants', top: 14 + panelHeight + gap, height: panelHeight, min: 0, max: game.maxAnts,
          value: (t, p) => game.antCount(t, p), left, right },
      ];
    }

    xOf(panel, turn) {
      return panel.left + (panel.right - panel.left) * (this.game.turns === 0 ? 0 : turn / this.game.turns);
    }

    yOf(panel, value) {
      const span = panel.max - panel.min || 1;
      return panel.top + panel.height - ((value - panel.min) / span) * panel.height;
    }

    drawStatic() {
      const context = this.cache.getContext('2d');
      const game = this.game;
      context.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
      context.clearRect(0, 0, this.width, this.height);
      context.font = '11px system-ui, sans-serif';
      for (const panel of this.panels()) {
        context.fillStyle = '#9aa0ab';
        context.textBaseline = 'bottom';
        context.textAlign = 'left';
        context.fillText(panel.title, panel.left, panel.top - 2);
        context.textAlign = 'right';
        context.textBaseline = 'middle';
        context.strokeStyle = '#2c303a';
        context.lineWidth = 1;
        for (const value of [panel.min, panel.max]) {
          const y = Math.round(this.yOf(panel, value)) + 0.5;
          context.fillText(String(value), panel.left - 6, y);
          context.beginPath();
          context.moveTo(panel.left, y);
          context.lineTo(panel.right, y);
          context.stroke();
        }
        // Sample at most one point per pixel so a long game stays cheap to draw.
        const step = Math.max(1, Math.floor(game.turns / (panel.right - panel.left)));
        context.lineWidth = 1.5;
        context.lineJoin = 'round';
        for (let p = game.playerCount - 1; p >= 0; p--) {
          context.strokeStyle = playerColour(p);
          context.beginPath();
          for (let t = 0; t <= game.turns; t += step) {
            const x = this.xOf(panel, t);
            const y = this.yOf(panel, panel.value(t, p));
            if (t === 0) context.moveTo(x, y);
            else context.lineTo(x, y);
          }
          context.lineTo(this.xOf(panel, game.turns), this.yOf(panel, panel.value(game.turns, p)));
          context.stroke();
        }
      }
      // The turn axis, under the lower panel.
      const lower = this.panels()[1];
      context.textBaseline = 'top';
      context.fillStyle = '#9aa0ab';
      const axisY = lower.top + lower.height + 3;
      context.textAlign = 'left';
      context.fillText('turn 0', lower.left, axisY);
      context.textAlign = 'right';
      context.fillText(String(game.turns), lower.right, axisY);
    }

    draw(turn) {
      const context = this.context;
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, this.canvas.width, this.canvas.height);
      context.drawImage(this.cache, 0, 0);
      context.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
      for (const panel of this.panels()) {
        const x = Math.round(this.xOf(panel, turn)) + 0.5;
        context.strokeStyle = 'rgba(255, 255, 255, 0.45)';
        context.lineWidth = 1;
        context.beginPath();
        context.moveTo(x, panel.top);
        context.lineTo(x, panel.top + panel.height);
        context.stroke();
        for (let p = 0; p < this.game.playerCount; p++) {
          context.fillStyle = playerColour(p);
          context.beginPath();
          context.arc(x, this.yOf(panel, panel.value(turn, p)), 2.5, 0, Math.PI * 2);
          context.fill();
        }
      }
    }

    turnAt(clientX) {
      const rect = this.canvas.getBoundingClientRect();
      const panel = this.panels()[0];
      const fraction = (clientX - rect.left - panel.left) / (panel.right - panel.left);
      return Math.round(Math.min(1, Math.max(0, fraction)) * this.game.turns);
    }
  }

  const STATUS_WORDS = {
    playing: 'playing', ok: 'in game', eliminated: 'eliminated', timeout: 'timed out',
    crashed: 'crashed', exited: 'exited', flooded: 'flooded',
  };

  const app = {
    game: null,
    source: '',
    turn: 0,
    playing: false,
    speed: 10,
    viewPlayer: -1,
    lastDrawMs: 0,
    image: null,
    view: null,
    chart: null,
    playerRows: [],
  };

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function icon(pathData) {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('viewBox', '0 0 16 16');
    svg.setAttribute('aria-hidden', 'true');
    const shape = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    shape.setAttribute('d', pathData);
    svg.append(shape);
    return svg;
  }

  function swatch(player) {
    const node = element('span', 'swatch');
    node.style.background = playerColour(player);
    return node;
  }

  function playerLabel(player) {
    const node = element('span', 'who');
    node.append(swatch(player), app.game.players[player].label);
    return node;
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

  function mapCanvas() {
    return $('map');
  }

  function deviceRatio() {
    return window.devicePixelRatio || 1;
  }

  function spriteScale() {
    const game = app.game;
    const limit = Math.max(1, Math.min(MAX_SPRITE_SCALE, Math.floor(Math.sqrt(MAP_IMAGE_PIXELS / (game.rows * game.cols)))));
    return Math.max(1, Math.min(limit, Math.round(app.view.zoom)));
  }

  // Redraws the map image for the shown turn and copies it to the screen.
  function drawMap() {
    const started = performance.now();
    app.image.setScale(spriteScale());
    app.image.render(app.turn, app.viewPlayer);
    blitMap();
    app.lastDrawMs = performance.now() - started;
  }

  // Copies the current map image to the screen (enough for pan and zoom).
  function blitMap() {
    const scale = spriteScale();
    if (scale !== app.image.scale) {
      app.image.setScale(scale);
      app.image.render(app.turn, app.viewPlayer);
    }
    app.view.draw(mapCanvas().getContext('2d'), app.image);
  }

  function resizeMap() {
    const canvas = mapCanvas();
    const rect = canvas.getBoundingClientRect();
    const ratio = deviceRatio();
    canvas.width = Math.max(1, Math.round(rect.width * ratio));
    canvas.height = Math.max(1, Math.round(rect.height * ratio));
    app.view.resize(canvas.width, canvas.height);
    drawMap();
  }

  function buildPlayerTable() {
    const body = $('players');
    body.replaceChildren();
    app.playerRows = app.game.players.map((player) => {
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

  function updatePlayerTable() {
    const { game, turn } = app;
    app.playerRows.forEach(({ row, cells }, p) => {
      const status = game.statusAt(turn, p);
      const info = game.players[p];
      const atEnd = turn === game.turns;
      let words = STATUS_WORDS[status] || status;
      if (atEnd && status === 'playing') words = `rank ${info.rank}`;
      cells.badge.textContent = words;
      cells.badge.className = `status ${status === 'playing' ? 'playing' : status === 'eliminated' ? 'eliminated' : 'out'}`;
      cells.badge.title = info.reason && info.leftTurn !== null && turn >= info.leftTurn
        ? `${info.reason} (left at turn ${info.leftTurn})` : '';
      cells.score.textContent = String(game.score(turn, p));
      cells.ants.textContent = String(game.antCount(turn, p));
      cells.hills.textContent = String(game.hillCount(turn, p));
      row.classList.toggle('viewed', p === app.viewPlayer);
    });
  }

  function updateEvents() {
    const { game, turn } = app;
    const events = game.eventsAt(turn);
    const list = $('events');
    list.replaceChildren();
    $('events-turn').textContent = turn === 0 ? '0 (start)' : String(turn);
    const add = (...parts) => {
      const item = element('li');
      item.append(...parts);
      list.append(item);
    };
    for (const hill of events.razed) {
      add(playerLabel(hill.by), ` razed the hill of `, playerLabel(hill.owner), ` at (${hill.row}, ${hill.col})`);
    }
    for (const loss of events.lost) {
      const causes = [];
      if (loss.battle) causes.push(`${loss.battle} in battle`);
      if (loss.collision) causes.push(`${loss.collision} in collisions`);
      add(playerLabel(loss.player), ` lost ${loss.total} ant${loss.total === 1 ? '' : 's'} (${causes.join(', ')})`);
    }
    for (const left of events.left) {
      add(playerLabel(left.player), ` left the game: ${STATUS_WORDS[left.status] || left.status}${left.reason ? ` (${left.reason})` : ''}`);
    }
    for (const gather of events.gathered) {
      add(playerLabel(gather.player), ` gathered ${gather.count} food`);
    }
    if (events.contested) add(`${events.contested} contested food destroyed`);
    for (const birth of events.born) {
      add(playerLabel(birth.player), ` spawned ${birth.count} ant${birth.count === 1 ? '' : 's'}`);
    }
    if (list.childElementCount === 0) {
      const quiet = element('li', 'quiet', turn === 0 ? 'Start position.' : 'Nothing happened.');
      list.append(quiet);
    }
  }

  function updateTurnControls() {
    $('turn').textContent = String(app.turn);
    $('slider').value = String(app.turn);
    $('play').replaceChildren(icon(app.playing ? PAUSE_ICON : PLAY_ICON));
    $('play').setAttribute('aria-label', app.playing ? 'Pause' : 'Play');
  }

  function setTurn(turn) {
    if (!app.game) return;
    app.turn = Math.max(0, Math.min(app.game.turns, Math.round(turn)));
    drawMap();
    updateTurnControls();
    updatePlayerTable();
    updateEvents();
    app.chart.draw(app.turn);
    updateCellInfo();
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
        pause();
        return;
      }
    }
    requestAnimationFrame(tick);
  }

  function play() {
    if (!app.game || app.playing) return;
    if (app.turn >= app.game.turns) setTurn(0);
    app.playing = true;
    pending = 0;
    lastTick = performance.now();
    updateTurnControls();
    requestAnimationFrame(tick);
  }

  function pause() {
    app.playing = false;
    updateTurnControls();
  }

  function togglePlay() {
    if (app.playing) pause();
    else play();
  }

  function step(by) {
    pause();
    setTurn(app.turn + by);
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
    updatePlayerTable();
    updateCellInfo();
  }

  function zoom(factor, x, y) {
    app.view.zoomBy(factor, x, y, MAX_ZOOM_CSS * deviceRatio());
    blitMap();
    updateCellInfo();
  }

  function fitMap() {
    app.view.fit();
    blitMap();
  }

  let hoverPoint = null;

  function updateCellInfo() {
    const box = $('cell-info');
    if (!hoverPoint || !app.game) {
      box.hidden = true;
      return;
    }
    const cell = app.view.cellAt(hoverPoint.x, hoverPoint.y);
    if (!cell) {
      box.hidden = true;
      return;
    }
    const game = app.game;
    const index = cell.row * game.cols + cell.col;
    const parts = [`(${cell.row}, ${cell.col})`, game.water[index] ? 'water' : 'land'];
    const visible = app.image.visible;
    if (visible && !visible[index]) parts.push('not in view');
    const ant = app.image.antAt[index];
    if (ant >= 0) parts.push(`ant of ${game.players[game.ants.owner[ant]].label}`);
    for (const hill of game.hills) {
      if (hill.cell !== index || (visible && !visible[index] && hill.owner !== app.viewPlayer)) continue;
      const owner = game.players[hill.owner].label;
      parts.push(game.hillStanding(hill, app.turn) ? `hill of ${owner}`
        : `hill of ${owner}, razed by ${game.players[hill.razedBy].label} at turn ${hill.razedTurn}`);
    }
    if (!visible || visible[index]) {
      const { start, cells } = game.food;
      for (let k = start[app.turn]; k < start[app.turn + 1]; k++) if (cells[k] === index) parts.push('food');
    }
    box.textContent = parts.join(' · ');
    box.hidden = false;
  }

  function describeGame(game) {
    const s = game.settings;
    return `${app.source} · ${game.rows}×${game.cols} map · ${game.playerCount} players · `
      + `${game.turns} turns played (limit ${s.turns}) · seed ${s.seed}`;
  }

  function start(game, source) {
    pause();
    clearError();
    app.game = game;
    app.source = source;
    app.turn = 0;
    app.viewPlayer = -1;
    app.image = new MapImage(game);
    app.view = new View(game);
    app.chart = new Chart($('chart'), game);
    $('picker').hidden = true;
    $('app').hidden = false;
    $('game-info').textContent = describeGame(game);
    $('turns').textContent = String(game.turns);
    const slider = $('slider');
    slider.max = String(game.turns);
    const select = $('view-player');
    select.replaceChildren(element('option', '', 'Everything (no fog)'));
    select.firstChild.value = '-1';
    game.players.forEach((player) => {
      const option = element('option', '', `${player.label}'s view`);
      option.value = String(player.index);
      select.append(option);
    });
    buildPlayerTable();
    resizeMap();
    app.chart.resize();
    setTurn(0);
  }

  function loadText(text, source) {
    let game;
    try {
      game = Replay.decodeText(text);
    } catch (error) {
      if (!(error instanceof Replay.ReplayError)) throw error;
      showError(`${source}: ${error.message}`);
      if (!app.game) showPicker();
      return;
    }
    start(game, source);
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
    for (const id of ['file-input', 'picker-input']) {
      $(id).addEventListener('change', (event) => openFile(event.target.files[0]));
    }
    bindDrop();
    bindMapPointer();
    bindChartPointer();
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
        resizeMap();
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
    const canvas = mapCanvas();
    let drag = null;
    const devicePoint = (event) => {
      const rect = canvas.getBoundingClientRect();
      return { x: (event.clientX - rect.left) * deviceRatio(), y: (event.clientY - rect.top) * deviceRatio() };
    };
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
        app.view.pan(point.x - drag.x, point.y - drag.y);
        drag = point;
        blitMap();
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
      v: () => setViewPlayer(app.viewPlayer + 1 >= app.game.playerCount ? -1 : app.viewPlayer + 1),
    };
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  }

  // A small handle for tests and for poking at a replay from the console.
  window.viewer = {
    get ready() { return app.game !== null; },
    get game() { return app.game; },
    get turn() { return app.turn; },
    get turns() { return app.game ? app.game.turns : 0; },
    get playing() { return app.playing; },
    get viewPlayer() { return app.viewPlayer; },
    get speed() { return app.speed; },
    get zoom() { return app.view ? app.view.zoom : 0; },
    get lastDrawMs() { return app.lastDrawMs; },
    get spriteScale() { return app.image ? app.image.scale : 0; },
    scores(turn = app.turn) { return app.game.players.map((p) => app.game.score(turn, p.index)); },
    antCounts(turn = app.turn) { return app.game.players.map((p) => app.game.antCount(turn, p.index)); },
    playerColour,
    setTurn,
    play,
    pause,
    setSpeed,
    setViewPlayer,
    // Where a cell's centre is drawn: in the page (CSS pixels, for mouse events)
    // and in the map canvas (device pixels, for reading the drawn colour).
    cellToPixel(row, col) {
      const centre = app.view.cellCentre(row, col);
      if (!centre) return null;
      const rect = mapCanvas().getBoundingClientRect();
      const ratio = deviceRatio();
      return {
        canvasX: Math.floor(centre.x), canvasY: Math.floor(centre.y),
        pageX: rect.left + centre.x / ratio, pageY: rect.top + centre.y / ratio,
      };
    },
    // Times a redraw of the shown turn, for benchmarks.
    redraw() {
      drawMap();
      return app.lastDrawMs;
    },
  };

  function boot() {
    bindControls();
    const text = $('replay-data').textContent;
    if (Replay.isPlaceholder(text)) {
      showPicker();
      return;
    }
    loadText(text, 'replay.html');
  }

  boot();
})();
