// The map of the page: each turn is drawn into an offscreen image at a whole
// number of pixels per cell (sprites stamped into its pixels, the terrain copied
// from a cached buffer), which panning and zooming only copy onto the screen.
const MapDrawing = (() => {
  'use strict';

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

  const { mix, parseHex, playerColour } = Colours;
  const mod = (value, size) => ((value % size) + size) % size;

  // ImageData pixels as one 32-bit word each, in the machine's (little-endian) order.
  function rgbaPixel(r, g, b, a) {
    return ((a << 24) | (b << 16) | (g << 8) | r) >>> 0;
  }

  function pixel(hex) {
    const [r, g, b] = parseHex(hex);
    return rgbaPixel(r, g, b, 255);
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

    // The device pixel of the centre of a cell in the copy of the map that
    // starts at the window's first cell, which may lie past the window's end;
    // the copies one map away on each side (`spanX`, `spanY` apart) hold
    // whatever of a shape crosses the map's edges. `clip` is the window.
    placement() {
      const { x, y } = this.windows();
      return {
        x: (col) => x.offset + mod(col + 0.5 - x.first, this.game.cols) * this.zoom,
        y: (row) => y.offset + mod(row + 0.5 - y.first, this.game.rows) * this.zoom,
        spanX: this.game.cols * this.zoom,
        spanY: this.game.rows * this.zoom,
        clip: [x.offset, y.offset, x.cells * this.zoom, y.cells * this.zoom],
      };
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


  // What is drawn over the map image, in screen pixels so that it stays sharp
  // at any zoom: the moves of the shown turn as arrows, what the bots drew,
  // and marks on the cells of ignored orders. The page chooses whose.
  // Unlike any player's colour, and dashed, unlike a hill's ring.
  const IGNORED_COLOUR = '#ffffff';
  const DRAWN_FILL_ALPHA = 0.55;

  // Text drawn on the map: legible when cells are small, never huge.
  function textSize(zoom) {
    return Math.min(16 * deviceRatio(), Math.max(11 * deviceRatio(), zoom * 0.5));
  }

  class Overlay {
    constructor(game) {
      this.game = game;
      this.moves = false;
      this.drawingsOf = [];
      this.ignoredOf = [];
    }

    draw(context, view, turn, visible) {
      if (!this.moves && this.drawingsOf.length === 0 && this.ignoredOf.length === 0) return;
      const place = view.placement();
      context.save();
      context.beginPath();
      context.rect(...place.clip);
      context.clip();
      context.lineCap = 'round';
      context.lineJoin = 'round';
      if (this.moves) this.drawMoves(context, view, turn, visible);
      for (const player of this.drawingsOf) this.drawDrawings(context, place, view.zoom, turn, player);
      for (const player of this.ignoredOf) this.drawIgnored(context, view, turn, player);
      context.restore();
    }

    // One arrow per move, from the centre of the cell the ant left to most of
    // the way to the next; out of the viewed player's sight, none.
    drawMoves(context, view, turn, visible) {
      const zoom = view.zoom;
      const { cols } = this.game;
      const paths = this.game.players.map(() => new Path2D());
      const direction = { n: [0, -1], s: [0, 1], e: [1, 0], w: [-1, 0] };
      const head = Math.max(2, zoom * 0.22);
      this.game.forEachMove(turn, (owner, from, to, letter) => {
        if (visible && !visible[to] && !visible[from]) return;
        const start = view.cellCentre((from / cols) | 0, from % cols);
        if (!start) return;
        const [dx, dy] = direction[letter];
        const tipX = start.x + dx * zoom * 0.8;
        const tipY = start.y + dy * zoom * 0.8;
        const path = paths[owner];
        path.moveTo(start.x, start.y);
        path.lineTo(tipX, tipY);
        path.moveTo(tipX - dx * head - dy * head, tipY - dy * head + dx * head);
        path.lineTo(tipX, tipY);
        path.lineTo(tipX - dx * head + dy * head, tipY - dy * head - dx * head);
      });
      context.lineWidth = Math.min(3 * deviceRatio(), Math.max(1, zoom * 0.1));
      paths.forEach((path, owner) => {
        context.strokeStyle = mix(playerColour(owner), '#ffffff', 0.35);
        context.stroke(path);
      });
    }

    drawDrawings(context, place, zoom, turn, player) {
      const base = playerColour(player);
      context.lineWidth = Math.min(4, Math.max(1.5, zoom * 0.12)) * deviceRatio();
      for (const drawing of this.game.drawingsAt(turn, player)) {
        if (drawing.kind === 'error' || drawing.kind === 'cut') continue;
        const colour = drawing.colour || base;
        const x = place.x(drawing.col);
        const y = place.y(drawing.row);
        const reach = this.reachOf(drawing, zoom);
        const [left, top, width, height] = place.clip;
        // Every copy of the shape that reaches into the window.
        for (const sx of [-place.spanX, 0, place.spanX]) {
          if (x + sx + reach < left || x + sx - reach > left + width) continue;
          for (const sy of [-place.spanY, 0, place.spanY]) {
            if (y + sy + reach < top || y + sy - reach > top + height) continue;
            this.drawShape(context, drawing, colour, x + sx, y + sy, zoom);
          }
        }
      }
    }

    // How far from the centre of its first cell a shape may reach, in pixels.
    reachOf(drawing, zoom) {
      switch (drawing.kind) {
        case 'line': return (Math.max(this.game.rows, this.game.cols) / 2 + 1) * zoom;
        case 'circle': return (drawing.radius + 1) * zoom;
        case 'text': return drawing.text.length * textSize(zoom);
        default: return zoom;
      }
    }

    drawShape(context, drawing, colour, x, y, zoom) {
      const { rows, cols } = this.game;
      context.strokeStyle = colour;
      context.fillStyle = colour;
      if (drawing.kind === 'cell') {
        context.globalAlpha = DRAWN_FILL_ALPHA;
        context.fillRect(x - zoom / 2, y - zoom / 2, zoom, zoom);
        context.globalAlpha = 1;
      } else if (drawing.kind === 'line') {
        // The shorter way round the map, as an ant would go.
        const shorter = (d, size) => mod(d + size / 2, size) - size / 2;
        context.beginPath();
        context.moveTo(x, y);
        context.lineTo(x + shorter(drawing.col2 - drawing.col, cols) * zoom, y + shorter(drawing.row2 - drawing.row, rows) * zoom);
        context.stroke();
      } else if (drawing.kind === 'circle') {
        context.beginPath();
        context.arc(x, y, Math.max(0.5, drawing.radius * zoom), 0, 2 * Math.PI);
        context.stroke();
      } else if (drawing.kind === 'text') {
        const size = textSize(zoom);
        context.font = `${size}px system-ui, sans-serif`;
        context.textAlign = 'center';
        context.textBaseline = 'middle';
        context.lineWidth = Math.max(2, size / 5);
        context.strokeStyle = 'rgba(0, 0, 0, 0.8)';
        context.strokeText(drawing.text, x, y);
        context.fillText(drawing.text, x, y);
      }
    }

    // A frame on every cell where an order of the player was ignored.
    drawIgnored(context, view, turn, player) {
      const zoom = view.zoom;
      context.strokeStyle = IGNORED_COLOUR;
      context.lineWidth = Math.min(3 * deviceRatio(), Math.max(1.5, zoom * 0.1));
      const dash = Math.max(2, zoom * 0.14);
      context.setLineDash([dash, dash]);
      for (const order of this.game.ignoredAt(turn, player)) {
        if (order.row === null) continue;
        const centre = view.cellCentre(order.row, order.col);
        if (!centre) continue;
        const half = Math.max(2, zoom * 0.42);
        context.strokeRect(centre.x - half, centre.y - half, 2 * half, 2 * half);
      }
      context.setLineDash([]);
    }

    // The ignored orders of the shown players on a cell, in words.
    describeIgnored(turn, row, col) {
      const words = [];
      for (const player of this.ignoredOf) {
        for (const order of this.game.ignoredAt(turn, player)) {
          if (order.row === row && order.col === col) {
            words.push(`${this.game.players[player].label}'s order "${order.line}" ignored: ${order.reason}`);
          }
        }
      }
      return words;
    }
  }

  function deviceRatio() {
    return window.devicePixelRatio || 1;
  }

  // The map canvas of the page: the image of the shown turn, and where it sits.
  class MapScreen {
    constructor(canvas, game) {
      this.canvas = canvas;
      this.game = game;
      this.image = new MapImage(game);
      this.view = new View(game);
      this.overlay = new Overlay(game);
      this.turn = 0;
      this.viewPlayer = -1;
      this.lastDrawMs = 0;
    }

    // Pixels per cell of the map image: the zoom, rounded, within the image's size.
    spriteScale() {
      const { rows, cols } = this.game;
      const limit = Math.max(1, Math.min(MAX_SPRITE_SCALE, Math.floor(Math.sqrt(MAP_IMAGE_PIXELS / (rows * cols)))));
      return Math.max(1, Math.min(limit, Math.round(this.view.zoom)));
    }

    // Redraws the map image for a turn and copies it to the screen.
    show(turn, viewPlayer) {
      const started = performance.now();
      this.turn = turn;
      this.viewPlayer = viewPlayer;
      this.image.setScale(this.spriteScale());
      this.image.render(turn, viewPlayer);
      this.blit();
      this.lastDrawMs = performance.now() - started;
    }

    // Copies the current map image to the screen (enough for pan and zoom).
    blit() {
      const scale = this.spriteScale();
      if (scale !== this.image.scale) {
        this.image.setScale(scale);
        this.image.render(this.turn, this.viewPlayer);
      }
      const context = this.canvas.getContext('2d');
      this.view.draw(context, this.image);
      this.overlay.draw(context, this.view, this.turn, this.image.visible);
    }

    resize() {
      const rect = this.canvas.getBoundingClientRect();
      const ratio = deviceRatio();
      this.canvas.width = Math.max(1, Math.round(rect.width * ratio));
      this.canvas.height = Math.max(1, Math.round(rect.height * ratio));
      this.view.resize(this.canvas.width, this.canvas.height);
      this.show(this.turn, this.viewPlayer);
    }

    // Zooms by a factor about a point of the canvas (device pixels).
    zoomBy(factor, x, y) {
      this.view.zoomBy(factor, x, y, MAX_ZOOM_CSS * deviceRatio());
      this.blit();
    }

    fit() {
      this.view.fit();
      this.blit();
    }

    pan(dx, dy) {
      this.view.pan(dx, dy);
      this.blit();
    }

    // A point of the page as a point of the canvas, in device pixels.
    devicePoint(clientX, clientY) {
      const rect = this.canvas.getBoundingClientRect();
      return { x: (clientX - rect.left) * deviceRatio(), y: (clientY - rect.top) * deviceRatio() };
    }

    // Where a cell's centre is drawn: in the page (CSS pixels, for mouse events)
    // and in the canvas (device pixels, for reading the drawn colour).
    cellToPixel(row, col) {
      const centre = this.view.cellCentre(row, col);
      if (!centre) return null;
      const rect = this.canvas.getBoundingClientRect();
      const ratio = deviceRatio();
      return {
        canvasX: Math.floor(centre.x), canvasY: Math.floor(centre.y),
        pageX: rect.left + centre.x / ratio, pageY: rect.top + centre.y / ratio,
      };
    }

    // What the map shows on the cell under a canvas point, in words, or null
    // when the point is off the map. Out of the viewed player's sight only the
    // terrain and that player's own hills are told.
    describeAt(x, y) {
      const cell = this.view.cellAt(x, y);
      if (!cell) return null;
      const { game, turn } = this;
      const index = cell.row * game.cols + cell.col;
      const parts = [`(${cell.row}, ${cell.col})`, game.water[index] ? 'water' : 'land'];
      const visible = this.image.visible;
      const seen = !visible || visible[index] === 1;
      if (!seen) parts.push('not in view');
      const ant = this.image.antAt[index];
      if (ant >= 0) parts.push(`ant of ${game.players[game.ants.owner[ant]].label}`);
      for (const hill of game.hills) {
        if (hill.cell !== index || (!seen && hill.owner !== this.viewPlayer)) continue;
        const owner = game.players[hill.owner].label;
        parts.push(game.hillStanding(hill, turn) ? `hill of ${owner}`
          : `hill of ${owner}, razed by ${game.players[hill.razedBy].label} at turn ${hill.razedTurn}`);
      }
      if (seen) {
        const { start, cells } = game.food;
        for (let k = start[turn]; k < start[turn + 1]; k++) if (cells[k] === index) parts.push('food');
      }
      parts.push(...this.overlay.describeIgnored(turn, cell.row, cell.col));
      return parts.join(' · ');
    }
  }

  return { MapScreen };
})();
