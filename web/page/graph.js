// Graphs: the class library's graph panel ("GrP") and the plots and
// annotations after it in its window's definition: bars ("BG"), lines ("LG")
// and annotations ("GA"). Drawn as SVG, again whenever a point arrives
// ("gdp" "x,y" adds one, "i\tx,y" changes point i, "gradp" removes all).
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;
  const Widgets = root.OmbrelWidgets = root.OmbrelWidgets || {};
  const SVG = 'http://www.w3.org/2000/svg';
  const MaxPoints = 10000;
  const Width = 480;
  const Height = 280;
  const Margin = { left: 44, right: 16, top: 16, bottom: 30 };

  function color(value, fallback) {
    const css = root.OmbrelComponents.cssColor(value || '');
    return css || fallback;
  }

  function createGraph(c) {
    const el = document.createElement('div');
    el.className = 'om-graph';
    el.setAttribute('role', 'figure');
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', `0 0 ${Width} ${Height}`);
    svg.setAttribute('role', 'img');
    el.append(svg);
    c.graph = { svg, plots: [], legend: false, pending: false };
    c.adopt = (plot) => {
      plot.graph = c;
      c.graph.plots.push(plot);
      redraw(c);
    };
    return el;
  }

  function createPlot(c) {
    const el = document.createElement('span');
    el.className = 'om-plot';
    el.hidden = true;
    c.plot = { points: [] };
    return el;
  }

  function setGraphAttribute(c, key, value) {
    if (key === 'glv') c.graph.legend = value === '1';
    else if (!/^(g_xt|g_yt|g_zoom|glhpos|glvpos)$/.test(key)) return false;
    redraw(c);
    return true;
  }

  function setPlotAttribute(c, key, value) {
    const p = c.plot;
    if (key === 'gdp') {
      const change = /^(\d+)\\+t(.*)$/.exec(value);
      const point = (change ? change[2] : value).split(',').map(Number);
      if (point.length < 2 || point.some((n) => !Number.isFinite(n))) {
        console.warn('Ombrel: a data point the page cannot read:', value);
        return true;
      }
      if (change) {
        const i = parseInt(change[1], 10);
        if (i < p.points.length) p.points[i] = point;
      } else if (p.points.length < MaxPoints) {
        p.points.push(point);
      }
    } else if (key === 'gradp') {
      p.points = [];
    } else if (!/^g[a-z_]+$/.test(key)) {
      return false;
    }
    if (c.graph) redraw(c.graph);
    return true;
  }

  // Drawn once per burst of lines.
  function redraw(g) {
    if (g.graph.pending) return;
    g.graph.pending = true;
    const run = () => {
      g.graph.pending = false;
      draw(g);
    };
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(run);
    else setTimeout(run, 0);
  }

  function num(text, fallback) {
    const n = parseFloat(text);
    return Number.isFinite(n) ? n : fallback;
  }

  function shape(tag, attributes, parent) {
    const e = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, String(v));
    parent.append(e);
    return e;
  }

  function draw(g) {
    const svg = g.graph.svg;
    svg.replaceChildren();
    const plots = g.graph.plots.filter((p) => p.type !== 'GA');
    const notes = g.graph.plots.filter((p) => p.type === 'GA');
    let xs = [];
    let ys = [0];
    for (const p of plots) {
      for (const [x, y] of p.plot.points) {
        xs.push(x);
        ys.push(y);
      }
      const a = p.attributes;
      if (a.gxmx !== undefined) xs.push(num(a.gxmx, 0));
      if (a.gxmn !== undefined) xs.push(num(a.gxmn, 0));
      if (a.gymx !== undefined) ys.push(num(a.gymx, 0));
      if (a.gymn !== undefined) ys.push(num(a.gymn, 0));
    }
    if (!xs.length) xs = [0, 1];
    const x0 = Math.min(0, ...xs);
    const x1 = Math.max(x0 + 1, ...xs) + 1;
    const y0 = Math.min(...ys);
    const y1 = Math.max(y0 + 1, ...ys) * 1.1;
    const w = Width - Margin.left - Margin.right;
    const h = Height - Margin.top - Margin.bottom;
    const X = (x) => Margin.left + ((x - x0) / (x1 - x0)) * w;
    const Y = (y) => Margin.top + h - ((y - y0) / (y1 - y0)) * h;
    const axes = shape('g', { class: 'om-graph-axes', stroke: '#555' }, svg);
    shape('line', { x1: Margin.left, y1: Y(y0), x2: Margin.left + w, y2: Y(y0) }, axes);
    shape('line', { x1: Margin.left, y1: Margin.top, x2: Margin.left, y2: Margin.top + h }, axes);
    const ticks = (from, to) => {
      const step = Math.max(1, Math.ceil((to - from) / 10));
      const out = [];
      for (let v = Math.ceil(from); v <= to; v += step) out.push(v);
      return out;
    };
    for (const v of ticks(x0, x1 - 1)) {
      shape('line', { x1: X(v), y1: Y(y0), x2: X(v), y2: Y(y0) + 4, stroke: '#555' }, svg);
      shape('text', { x: X(v), y: Y(y0) + 16, 'text-anchor': 'middle' }, svg).textContent = String(v);
    }
    for (const v of ticks(y0, y1)) {
      shape('line', { x1: Margin.left - 4, y1: Y(v), x2: Margin.left + w, y2: Y(v), stroke: '#e3e6eb' }, svg);
      shape('text', { x: Margin.left - 7, y: Y(v) + 4, 'text-anchor': 'end' }, svg).textContent = String(v);
    }
    const legend = [];
    plots.forEach((p, n) => {
      const a = p.attributes;
      const group = shape('g', { 'data-tag': p.tag, 'data-type': p.type, role: 'list', 'aria-label': `${p.type === 'BG' ? 'Bars' : 'Line'} ${n + 1}` }, svg);
      if (p.type === 'BG') {
        const fill = color(a.gbrrgb, '#4a7bd0');
        const barWidth = a.gbasz === '1' ? Math.max(4, (w / Math.max(1, x1 - x0)) * 0.6) : Math.max(1, Math.min(200, num(a.gbsz, 10)));
        for (const [x, y] of p.plot.points) {
          const top = Math.min(Y(y), Y(Math.max(0, y0)));
          const rect = shape('rect', { x: X(x) - barWidth / 2, y: top, width: barWidth, height: Math.abs(Y(Math.max(0, y0)) - Y(y)), fill, role: 'listitem' }, group);
          shape('title', {}, rect).textContent = `${x}, ${y}`;
        }
        legend.push([fill, `Bars ${n + 1}`]);
      } else {
        const stroke = color(a.gllrgb, '#d04a4a');
        const dots = color(a.glsrgb, stroke);
        const points = [...p.plot.points].sort((u, v) => u[0] - v[0]);
        if (points.length > 1) shape('polyline', { points: points.map(([x, y]) => `${X(x)},${Y(y)}`).join(' '), fill: 'none', stroke, 'stroke-width': 2 }, group);
        for (const [x, y] of points) {
          const dot = shape('circle', { cx: X(x), cy: Y(y), r: 3.5, fill: dots, role: 'listitem' }, group);
          shape('title', {}, dot).textContent = `${x}, ${y}`;
        }
        legend.push([stroke, `Line ${n + 1}`]);
      }
    });
    for (const note of notes) {
      const a = note.attributes;
      const stroke = color(a.gargb, '#e0a000');
      const at = num(a.gapos, 0);
      // A position between 0 and 1 is a share of the value axis.
      const y = at > 0 && at <= 1 ? y0 + at * (y1 - y0) : at;
      const thick = Math.max(0.5, Math.min(20, num(a.gath, 1)));
      const group = shape('g', { 'data-tag': note.tag, 'data-type': 'GA' }, svg);
      shape('line', { x1: Margin.left, y1: Y(y), x2: Margin.left + w, y2: Y(y), stroke, 'stroke-width': thick, 'stroke-dasharray': a.gasty === '1' ? '6 4' : '' }, group);
      const label = P.unescapeText(a.galt || '', note.win.version());
      if (label) shape('text', { x: Margin.left + w - 4, y: Y(y) - 5, 'text-anchor': 'end' }, group).textContent = label;
      legend.push([stroke, label || 'Annotation']);
    }
    if (g.graph.legend) {
      legend.forEach(([fill, text], i) => {
        shape('rect', { x: Margin.left + 8, y: Margin.top + 4 + i * 16, width: 10, height: 10, fill }, svg);
        shape('text', { x: Margin.left + 22, y: Margin.top + 13 + i * 16 }, svg).textContent = text;
      });
    }
    svg.setAttribute('aria-label', `Graph: ${legend.map(([, t]) => t).join(', ')}`);
  }

  Widgets.graph = { create: createGraph, setAttribute: setGraphAttribute };
  Widgets.plot = { create: createPlot, setAttribute: setPlotAttribute };
})(typeof self !== 'undefined' ? self : this);
