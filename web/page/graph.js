// Graphs: the class library's graph panel ("GrP") and the plots and
// annotations after it in its window's definition: bars ("BG"), lines ("LG")
// and annotations ("GA"). Drawn as SVG, again whenever a point arrives
// ("gdp" "x,y" adds one, "i\tx,y" changes point i, "gradp" removes all).
// An axis of the data type "D" whose values are dates ("dd/mm/yyyy" as the
// library writes dates, or "yyyy-mm-dd") is a time axis. The points of an
// editable plot ("gie") can be dragged, moved with the arrows or typed;
// each change goes back as the plot's action "DP" with "index\tx\ty".
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;
  const Widgets = root.OmbrelWidgets = root.OmbrelWidgets || {};
  const SVG = 'http://www.w3.org/2000/svg';
  const MaxPoints = 10000;
  const Width = 480;
  const Height = 280;
  const Margin = { left: 44, right: 16, top: 16, bottom: 30 };
  const Day = 86400000;
  // The field separator of the library's point texts: a backslash and a "t".
  const Separator = '\\t';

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
    c.graph = { svg, plots: [], legend: false, pending: false, scale: null };
    c.adopt = (plot) => {
      plot.graph = c;
      c.graph.plots.push(plot);
      redraw(c);
    };
    svg.addEventListener('pointermove', (event) => drag(c, event));
    svg.addEventListener('pointerup', () => endDrag(c));
    svg.addEventListener('pointercancel', () => endDrag(c));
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

  // "x,y": each a number, or a date on an axis of dates.
  function readPoint(text) {
    const comma = text.indexOf(',');
    if (comma < 0) return null;
    const point = [text.substring(0, comma).trim(), text.substring(comma + 1).trim()];
    return point.every((t) => Number.isFinite(number(t)) || dayOf(t) !== null) ? point : null;
  }

  function setPlotAttribute(c, key, value) {
    const p = c.plot;
    if (key === 'gdp') {
      const change = /^(\d+)\\+t(.*)$/.exec(value);
      const point = readPoint(change ? change[2] : value);
      if (!point) {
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

  function number(text) {
    return /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/.test(text) ? parseFloat(text) : NaN;
  }

  // The day of a date text, counted from 1970; null for no date.
  function dayOf(text) {
    let m = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/.exec(text);
    let day;
    let month;
    let year;
    if (m) [, day, month, year] = m.map(Number);
    else if ((m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text))) [, year, month, day] = m.map(Number);
    else return null;
    const time = Date.UTC(year, month - 1, day);
    // A day the month does not have (31/02) is no date.
    if (new Date(time).getUTCMonth() !== month - 1 || new Date(time).getUTCDate() !== day) return null;
    return time / Day;
  }

  function dateText(days, iso) {
    const d = new Date(Math.round(days) * Day);
    const two = (n) => String(n).padStart(2, '0');
    const [y, m, day] = [d.getUTCFullYear(), two(d.getUTCMonth() + 1), two(d.getUTCDate())];
    return iso ? `${y}-${m}-${day}` : `${day}/${m}/${y}`;
  }

  // An axis: its data type, and whether the values it holds are dates.
  function axis(type, texts) {
    const dates = type === 'D' && texts.length > 0 && texts.every((t) => dayOf(t) !== null);
    return {
      dates,
      iso: dates && texts.some((t) => /^\d{4}-/.test(t)),
      value: (t) => (dates ? (dayOf(t) ?? NaN) : number(t)),
    };
  }

  function shape(tag, attributes, parent) {
    const e = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, String(v));
    parent.append(e);
    return e;
  }

  // Whole ticks, about ten of them; on a time axis whole days.
  function ticks(from, to) {
    const span = to - from;
    const raw = span / 8;
    const power = Math.pow(10, Math.floor(Math.log10(Math.max(raw, 1e-9))));
    const step = Math.max(1, [1, 2, 5, 10].map((f) => f * power).find((s) => s >= raw) || power * 10);
    const out = [];
    for (let v = Math.ceil(from / step) * step; v <= to + 1e-9 && out.length < 50; v += step) out.push(v);
    return out;
  }

  function legendPosition(text, fallback) {
    const f = String(text || '').split(/\\+t|,/).map((n) => parseInt(n, 10));
    return [Number.isFinite(f[0]) ? f[0] : fallback[0], Number.isFinite(f[1]) ? Math.max(0, Math.min(200, f[1])) : fallback[1]];
  }

  function draw(g) {
    const svg = g.graph.svg;
    svg.replaceChildren();
    const plots = g.graph.plots.filter((p) => p.type !== 'GA');
    const notes = g.graph.plots.filter((p) => p.type === 'GA');
    const ranges = (keys) => plots.flatMap((p) => keys.map((k) => p.attributes[k]).filter((v) => v !== undefined && v !== ''));
    const X = axis(g.attributes.g_xt || 'N', plots.flatMap((p) => p.plot.points.map((pt) => pt[0])).concat(ranges(['gxmx', 'gxmn'])));
    const Yaxis = axis(g.attributes.g_yt || 'D', plots.flatMap((p) => p.plot.points.map((pt) => pt[1])).concat(ranges(['gymx', 'gymn'])));
    let xs = [];
    const ys = Yaxis.dates ? [] : [0];
    for (const p of plots) {
      for (const [x, y] of p.plot.points) {
        xs.push(X.value(x));
        ys.push(Yaxis.value(y));
      }
      const a = p.attributes;
      for (const k of ['gxmx', 'gxmn']) if (a[k] !== undefined && Number.isFinite(X.value(a[k]))) xs.push(X.value(a[k]));
      for (const k of ['gymx', 'gymn']) if (a[k] !== undefined && Number.isFinite(Yaxis.value(a[k]))) ys.push(Yaxis.value(a[k]));
    }
    xs = xs.filter(Number.isFinite);
    if (!xs.length) xs = [0, 1];
    if (!ys.length) ys.push(0);
    const x0 = X.dates ? Math.min(...xs) - 1 : Math.min(0, ...xs);
    const x1 = Math.max(x0 + 1, ...xs) + 1;
    const y0 = Math.min(...ys.filter(Number.isFinite));
    const top = Math.max(y0 + 1, ...ys.filter(Number.isFinite));
    const y1 = y0 + (top - y0) * 1.1;
    const w = Width - Margin.left - Margin.right;
    const h = Height - Margin.top - Margin.bottom;
    const sx = (x) => Margin.left + ((x - x0) / (x1 - x0)) * w;
    const sy = (y) => Margin.top + h - ((y - y0) / (y1 - y0)) * h;
    g.graph.scale = { y0, y1, h, yAxis: Yaxis };
    const axes = shape('g', { class: 'om-graph-axes', stroke: '#555' }, svg);
    const base = Yaxis.dates ? y0 : Math.max(0, y0);
    shape('line', { x1: Margin.left, y1: sy(y0), x2: Margin.left + w, y2: sy(y0) }, axes);
    shape('line', { x1: Margin.left, y1: Margin.top, x2: Margin.left, y2: Margin.top + h }, axes);
    const label = (ax, v) => (ax.dates ? dateText(v, ax.iso) : String(Math.round(v * 1e6) / 1e6));
    for (const v of ticks(x0, x1 - (X.dates ? 0 : 1))) {
      shape('line', { x1: sx(v), y1: sy(y0), x2: sx(v), y2: sy(y0) + 4, stroke: '#555' }, svg);
      shape('text', { x: sx(v), y: sy(y0) + 16, 'text-anchor': 'middle', class: 'om-graph-xtick' }, svg).textContent = label(X, v);
    }
    for (const v of ticks(y0, y1)) {
      shape('line', { x1: Margin.left - 4, y1: sy(v), x2: Margin.left + w, y2: sy(v), stroke: '#e3e6eb' }, svg);
      shape('text', { x: Margin.left - 7, y: sy(v) + 4, 'text-anchor': 'end' }, svg).textContent = label(Yaxis, v);
    }
    const legend = [];
    let editable = false;
    plots.forEach((p, n) => {
      const a = p.attributes;
      const name = `${p.type === 'BG' ? 'Bars' : 'Line'} ${n + 1}`;
      const edits = a.gie === '1';
      editable = editable || edits;
      const group = shape('g', { 'data-tag': p.tag, 'data-type': p.type, role: edits ? 'group' : 'list', 'aria-label': name }, svg);
      const point = (tag, attributes, i, x, y) => {
        const e = shape(tag, edits ? { ...attributes, role: 'slider', tabindex: 0, 'aria-label': `${name}, point ${i + 1}`,
          'aria-valuenow': Yaxis.value(y), 'aria-valuetext': `${x}, ${y}`, 'data-point': i, class: 'om-graph-point' }
          : { ...attributes, role: 'listitem' }, group);
        shape('title', {}, e).textContent = `${x}, ${y}`;
        if (edits) editPoint(g, p, e, i);
        return e;
      };
      if (p.type === 'BG') {
        const fill = color(a.gbrrgb, '#4a7bd0');
        const outline = color(a.gborgb, 'none');
        const barWidth = a.gbasz === '1' || a.gbasz === undefined
          ? Math.max(4, (w / Math.max(1, x1 - x0)) * 0.6) : Math.max(1, Math.min(200, parseFloat(a.gbsz) || 10));
        p.plot.points.forEach(([x, y], i) => {
          const vx = X.value(x);
          const vy = Yaxis.value(y);
          const topY = Math.min(sy(vy), sy(base));
          point('rect', { x: sx(vx) - barWidth / 2, y: topY, width: barWidth, height: Math.abs(sy(base) - sy(vy)), fill, stroke: outline }, i, x, y);
        });
        legend.push([fill, name]);
      } else {
        const stroke = color(a.gllrgb, '#d04a4a');
        const dots = color(a.glsrgb, stroke);
        const order = p.plot.points.map((pt, i) => [X.value(pt[0]), Yaxis.value(pt[1]), i, pt]).sort((u, v) => u[0] - v[0]);
        if (order.length > 1) shape('polyline', { points: order.map(([x, y]) => `${sx(x)},${sy(y)}`).join(' '), fill: 'none', stroke, 'stroke-width': 2 }, group);
        for (const [vx, vy, i, pt] of order) point('circle', { cx: sx(vx), cy: sy(vy), r: edits ? 5 : 3.5, fill: dots }, i, pt[0], pt[1]);
        legend.push([stroke, name]);
      }
    });
    for (const note of notes) {
      const a = note.attributes;
      const stroke = color(a.gargb, '#e0a000');
      const at = parseFloat(a.gapos) || 0;
      // A position between 0 and 1 is a share of the value axis.
      const y = at > 0 && at <= 1 ? y0 + at * (y1 - y0) : at;
      const thick = Math.max(0.5, Math.min(20, parseFloat(a.gath) || 1));
      const group = shape('g', { 'data-tag': note.tag, 'data-type': 'GA' }, svg);
      shape('line', { x1: Margin.left, y1: sy(y), x2: Margin.left + w, y2: sy(y), stroke, 'stroke-width': thick, 'stroke-dasharray': a.gasty === '1' ? '6 4' : '' }, group);
      const text = P.unescapeText(a.galt || '', note.win.version());
      if (text) shape('text', { x: Margin.left + w - 4, y: sy(y) - 5, 'text-anchor': 'end' }, group).textContent = text;
      legend.push([stroke, text || 'Annotation']);
    }
    if (g.graph.legend && legend.length) drawLegend(g, svg, legend, w, h);
    // Points one can move are controls: the chart is then a group of them, not one picture.
    svg.setAttribute('role', editable ? 'group' : 'img');
    svg.setAttribute('aria-label', `Graph: ${legend.map(([, t]) => t).join(', ')}`);
  }

  // The legend's box: each side's alignment (0 start, 1 centre, 2 end) and
  // margin, as "glhpos" and "glvpos" give them (2 and 20 unless set).
  function drawLegend(g, svg, legend, w, h) {
    const [ha, hm] = legendPosition(g.attributes.glhpos, [2, 20]);
    const [va, vm] = legendPosition(g.attributes.glvpos, [2, 20]);
    const boxW = 24 + Math.max(...legend.map(([, t]) => t.length)) * 6.5;
    const boxH = 8 + legend.length * 16;
    const place = (align, margin, start, size, box) => (align === 0 ? start + margin
      : align === 1 ? start + (size - box) / 2 : start + size - box - margin);
    const left = Math.max(0, place(ha, hm, Margin.left, w, boxW));
    const top = Math.max(0, place(va, vm, Margin.top, h, boxH));
    const box = shape('g', { class: 'om-graph-legend', transform: `translate(${left},${top})` }, svg);
    shape('rect', { x: 0, y: 0, width: boxW, height: boxH, fill: '#fff', 'fill-opacity': 0.9, stroke: '#c5ccd8' }, box);
    legend.forEach(([fill, text], i) => {
      shape('rect', { x: 6, y: 5 + i * 16, width: 10, height: 10, fill }, box);
      shape('text', { x: 20, y: 14 + i * 16 }, box).textContent = text;
    });
  }

  // The points of an editable plot: a drag, the arrows or a typed value move
  // a point up or down; the application hears each change.
  function editPoint(g, p, e, i) {
    e.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      e.focus();
      // The point moves by as much as the pointer does, wherever it was taken.
      const from = svgPoint(g, event);
      g.graph.dragging = { p, i, moved: false, from: from ? from.y : 0, value: number((p.plot.points[i] || [])[1]) };
      if (e.setPointerCapture) g.graph.svg.setPointerCapture(event.pointerId);
    });
    e.addEventListener('keydown', (event) => {
      const [x, y] = p.plot.points[i] || [];
      if (x === undefined) return;
      const s = g.graph.scale;
      if (s.yAxis.dates) return;
      const step = stepOf(p);
      if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
        event.preventDefault();
        const v = number(y) + (event.key === 'ArrowUp' ? step : -step);
        change(g, p, i, String(Math.round(v * 1e6) / 1e6), true);
      } else if (event.key === 'Enter' || event.key === 'F2') {
        event.preventDefault();
        type(g, p, i);
      }
    });
  }

  function stepOf(p) {
    const integers = p.plot.points.every(([, y]) => Number.isInteger(number(y)));
    return integers ? 1 : 0.1;
  }

  function drag(g, event) {
    const d = g.graph.dragging;
    if (!d) return;
    const s = g.graph.scale;
    if (!s || s.yAxis.dates) return;
    const at = svgPoint(g, event);
    if (!at || !Number.isFinite(d.value)) return;
    let v = d.value + ((d.from - at.y) / s.h) * (s.y1 - s.y0);
    const step = stepOf(d.p);
    v = Math.round(v / step) * step;
    d.moved = true;
    change(g, d.p, d.i, String(Math.round(v * 1e6) / 1e6), false);
  }

  function svgPoint(g, event) {
    const m = g.graph.svg.getScreenCTM();
    return m ? new DOMPoint(event.clientX, event.clientY).matrixTransform(m.inverse()) : null;
  }

  function endDrag(g) {
    const d = g.graph.dragging;
    g.graph.dragging = null;
    if (d && d.moved) tell(d.p, d.i);
  }

  // A new value of point i: drawn at once, told now or when the drag ends.
  function change(g, p, i, y, now) {
    const point = p.plot.points[i];
    if (!point || point[1] === y) return;
    point[1] = y;
    draw(g);
    const again = g.graph.svg.querySelector(`[data-tag="${CSS.escape(p.tag)}"] [data-point="${i}"]`);
    if (again && !g.graph.dragging) again.focus();
    if (now) tell(p, i);
  }

  function tell(p, i) {
    const [x, y] = p.plot.points[i];
    p.win.action(p, 'DP', [i, x, y].join(Separator));
  }

  // A typed value, in a field over the chart: Enter keeps it, Escape not.
  function type(g, p, i) {
    const host = g.el;
    const old = host.querySelector('.om-graph-input');
    if (old) old.remove();
    root.OmbrelComponents.editInPlace('om-graph-input', `Value of ${p.type === 'BG' ? 'bar' : 'point'} ${i + 1}`,
      p.plot.points[i][1], (input) => host.append(input), (keep, typed) => {
        const text = typed.trim();
        if (keep && Number.isFinite(number(text))) change(g, p, i, text, true);
        else if (keep) console.warn('Ombrel: a value the graph cannot take:', text);
        const again = g.graph.svg.querySelector(`[data-tag="${CSS.escape(p.tag)}"] [data-point="${i}"]`);
        if (again) again.focus();
      });
  }

  Widgets.graph = { create: createGraph, setAttribute: setGraphAttribute };
  Widgets.plot = { create: createPlot, setAttribute: setPlotAttribute };
})(typeof self !== 'undefined' ? self : this);
