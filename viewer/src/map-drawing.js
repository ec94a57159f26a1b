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
      this.view.draw(this.canvas.getContext('2d'), this.image);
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
      return parts.join(' · ');
    }
  }

  return { MapScreen };
})();
