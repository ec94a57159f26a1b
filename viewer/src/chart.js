// The chart beside the map: score and ant count per player over the whole
// game, with the shown turn marked. The lines are drawn once into a cached
// canvas; a change of turn only redraws the marks.
const ScoreChart = (() => {
  'use strict';

  const { playerColour } = Colours;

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

  return Chart;
})();
