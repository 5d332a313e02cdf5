// Tables: the class library's table ("G2") over a model the application
// keeps, and the hosts' item tables ("Table", "TB"). The class library's
// table shows only the rows in view and asks for their cells in blocks; the
// answers fill the cells in the order they were asked for.
//
// The grid keeps the focus and points at its active cell: rows come and go
// as the view scrolls, so no cell of them ever holds the focus. A cell under
// edit is the one exception: its row stays in the page, and its field keeps
// what the person typed, until the person ends the edit.
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;
  const Widgets = root.OmbrelWidgets = root.OmbrelWidgets || {};

  const RowHeight = 24;
  const BlockRows = 40;
  // A model counts its rows in 32 bits.
  const MaxRows = 2147483647;
  // The tallest scroll area the page lays out, well within what every
  // browser draws (Firefox drops a height past about 17.9 million pixels).
  // A taller table maps the bar's position to its rows, and the wheel and
  // the keys move it by rows, so that every row can be reached.
  const MaxScroll = 8000000;
  const MaxColumns = 500;
  const MaxLocked = 50;
  const MaxMinWidth = 20000;
  // Column weights come as shares of 10000.
  const MaxWeight = 10000;
  // The narrowest and widest a column is dragged, in pixels.
  const MinDragged = 24;
  const MaxDragged = 4000;
  // How often a scrolling view asks for what it shows.
  const AskDelay = 100;
  const MaxShown = 120;

  let uniqueId = 0;

  function create(c, def) {
    const el = document.createElement('div');
    el.className = 'om-table';
    el.setAttribute('role', 'grid');
    el.tabIndex = 0;
    if (def.text) el.setAttribute('aria-label', def.text);
    el.setAttribute('aria-multiselectable', 'false');
    const head = document.createElement('div');
    head.className = 'om-table-head';
    head.setAttribute('role', 'row');
    head.setAttribute('aria-rowindex', '1');
    // A row with no column header in it is no row to a screen reader.
    head.hidden = true;
    const body = document.createElement('div');
    body.className = 'om-table-body';
    // The grid takes the keys: its scrolling body, the rows' group, is no stop of Tab's.
    body.setAttribute('role', 'rowgroup');
    body.tabIndex = -1;
    const spacer = document.createElement('div');
    spacer.className = 'om-table-spacer';
    body.append(spacer);
    el.append(head, body);
    uniqueId += 1;
    c.t = {
      id: uniqueId, head, body, spacer, rows: 0, columns: [], model: c.type === 'G2', cells: new Map(),
      asked: new Set(), pending: new Map(), fill: null, generation: 0, timer: null, shown: new Map(),
      selection: { row: -1, column: -1, rows: 0, columns: 0 }, mode: 0, locked: 0, sortable: true,
      sort: { column: -1, up: true }, headers: true, focus: { row: 0, column: 0 },
      // Locked rows at the bottom, locked columns at each side, and the
      // width below which the columns scroll sideways.
      lockedBottom: 0, lockedLeft: 0, lockedRight: 0, minWidth: 0,
      anchor: { row: 0, column: 0 }, dragging: false, reported: '', scrollX: 0,
      // The view's top in pixels of all the rows, the bar's position as the
      // page last set or saw it, and the view's height: kept, so that
      // scrolling reads no layout.
      top: 0, scrollSet: 0, view: 0, bar: -1,
      // The cell under edit: { row, column, value, input }.
      editing: null,
      // Widths the person dragged, by column; whether the application lets them.
      widths: [], resizable: true, layoutQueued: false,
    };
    body.addEventListener('scroll', () => scrolled(c));
    body.addEventListener('wheel', (event) => wheel(c, event), { passive: false });
    el.addEventListener('keydown', (event) => key(c, event));
    // A press on a cell, a box in it or the body leaves the focus on the grid.
    el.addEventListener('focusin', (event) => {
      if (event.target !== el && !event.target.closest('.om-cell-input, .om-sort')) el.focus({ preventScroll: true });
    });
    // A press on a cell selects it; dragged over others, it selects the
    // rectangle (or the rows) between; the selection is told when it ends.
    body.addEventListener('pointerdown', (event) => {
      const at = cellAt(event.target);
      if (!at || event.button !== 0 || event.target.closest('input')) return;
      select(c, at.row, at.column, event.shiftKey, false);
      c.t.dragging = true;
    });
    body.addEventListener('pointerover', (event) => {
      const at = c.t.dragging && cellAt(event.target);
      if (at) select(c, at.row, at.column, true, false);
    });
    // A right click selects the cell under it first, for a context menu to act on.
    body.addEventListener('contextmenu', (event) => {
      const at = cellAt(event.target);
      const s = c.t.selection;
      if (at && !(at.row >= s.row && at.row < s.row + Math.max(1, s.rows))) select(c, at.row, at.column, false);
    });
    document.addEventListener('pointerup', () => {
      if (!c.t.dragging) return;
      c.t.dragging = false;
      report(c);
    });
    if (typeof ResizeObserver !== 'undefined') {
      new ResizeObserver(() => {
        c.t.view = body.clientHeight;
        scrollBarWidth(c);
        moveTo(c, c.t.top);
        render(c);
      }).observe(body);
    }
    return el;
  }

  function column(c, n) {
    const t = c.t;
    while (t.columns.length <= n) t.columns.push({ label: '', weight: 1, align: '', wrap: false, span: 1 });
    return t.columns[n];
  }

  function numbers(value) {
    return P.numbers(value);
  }

  // A number from the application within its bounds: one outside them, or
  // none, is named on the console once and taken as the nearest bound (or
  // `fallback`).
  function bounded(c, what, given, min, max, fallback = min) {
    const n = parseInt(given, 10);
    const value = Number.isNaN(n) ? fallback : Math.min(max, Math.max(min, n));
    if (value !== n) console.warn(`Ombrel: ${what} ${given} of the table "${c.tag}" is out of range; it is taken as ${value}.`);
    return value;
  }

  function setAttribute(c, key, value) {
    const t = c.t;
    let m;
    if (key === 't_ms') {
      const [rows, columns] = value.split(',');
      setShape(c, bounded(c, 'the row count', rows, 0, MaxRows), bounded(c, 'the column count', columns, 0, MaxColumns));
      return true;
    }
    if ((m = /^t_(cl|cw|ca|cwr|csp)_(\d+)$/.exec(key))) {
      const n = parseInt(m[2], 10);
      if (n >= MaxColumns) {
        console.warn(`Ombrel: column ${m[2]} of the table "${c.tag}" is past its ${MaxColumns} columns; "${key}" is dropped.`);
        return true;
      }
      const col = column(c, n);
      if (m[1] === 'cl') col.label = P.unescapeText(value, c.win.version());
      else if (m[1] === 'cw') col.weight = bounded(c, `the weight of column ${n}`, value, 0, MaxWeight, 1);
      else if (m[1] === 'ca') col.align = value;
      else if (m[1] === 'cwr') col.wrap = value === '1';
      else col.span = bounded(c, `the span of column ${n}`, value, 1, MaxColumns, 1);
      layoutSoon(c);
      return true;
    }
    if (key === 't_update') return true;
    if ((m = /^t_vx_([^,]*),(-?\d+),(-?\d+)$/.exec(key))) {
      // The first cell of the answer to the request of that id.
      const ask = t.pending.get(m[1]);
      t.pending.delete(m[1]);
      t.fill = ask ? { ...ask, at: 0 } : null;
      fillNext(c, value);
      return true;
    }
    if (key === 't_') {
      fillNext(c, value);
      return true;
    }
    if (key === 't_dch' || key === 't_rins' || key === 't_rdel') {
      const [at, count] = numbers(value);
      const n = count > 0 ? count : 0;
      if (key === 't_rins') {
        moveEdit(c, at, n);
        setShape(c, bounded(c, 'the row count', t.rows + n, 0, MaxRows), t.columns.length, true);
      } else if (key === 't_rdel') {
        moveEdit(c, at, -n);
        setShape(c, Math.max(0, t.rows - n), t.columns.length, true);
        keepSelection(c, at, n);
      }
      if (!Number.isNaN(at)) forget(c);
      return true;
    }
    if (key === 't_sel_') {
      const [row, col, rows, cols] = numbers(value);
      t.selection = { row, column: col, rows, columns: cols };
      t.reported = value;
      if (row >= 0) t.focus = t.anchor = { row: Math.min(row, Math.max(0, t.rows - 1)), column: Math.max(0, col) };
      render(c, true);
      return true;
    }
    if (key === 'tsn') {
      t.mode = parseInt(value, 10) || 0;
      c.el.setAttribute('aria-multiselectable', t.mode === 1 || t.mode === 3 ? 'true' : 'false');
      return true;
    }
    if (key === 't_port' || key === 't_es') {
      const [row] = value.split(',');
      if (parseInt(row, 10) >= 0 && t.rows) scrollTo(c, bounded(c, 'the row to show', row, 0, t.rows - 1), key === 't_es');
      return true;
    }
    if (key === 'chvis') {
      t.headers = value !== '0';
      t.head.hidden = !t.headers || !t.head.childElementCount;
      return true;
    }
    const lockedKey = { tntl: 'locked', tnbl: 'lockedBottom', tnll: 'lockedLeft', tnrl: 'lockedRight' }[key];
    if (lockedKey) {
      t[lockedKey] = bounded(c, `the locked count ${key}`, value, 0, MaxLocked, 0);
      layoutSoon(c);
      return true;
    }
    if (key === 'tmsw') {
      t.minWidth = bounded(c, 'the least scrolled width', value, 0, MaxMinWidth, 0);
      layoutSoon(c);
      return true;
    }
    if (key === 'sort') {
      t.sortable = value !== '0';
      layoutSoon(c);
      return true;
    }
    if (key === 'tacr') {
      t.resizable = value !== '0';
      layoutSoon(c);
      return true;
    }
    if (key === 'showsrt') {
      // The flag asks for (and shows) ascending order when it is 1.
      const [col, up] = numbers(value);
      t.sort = { column: col, up: up === 1 };
      layoutSoon(c);
      return true;
    }
    if (key === 'sbg') {
      c.el.style.setProperty('--om-selection', root.OmbrelComponents.cssColor(value));
      return true;
    }
    if (key === 'sfg') {
      c.el.style.setProperty('--om-selection-text', root.OmbrelComponents.cssColor(value));
      return true;
    }
    if (key === 'items') return false;
    // The other display settings of the table change nothing the page draws.
    return /^(t_wantkeys|localstore|lssrt|sssrt|t_[a-z]+)$/.test(key) ? true : false;
  }

  // `rows` and `columns` within their bounds.
  function setShape(c, rows, columns, keep) {
    const t = c.t;
    t.rows = rows;
    if (columns > 0) column(c, columns - 1);
    t.columns.length = columns;
    t.widths.length = Math.min(t.widths.length, columns);
    c.el.setAttribute('aria-rowcount', String(rows + 1));
    c.el.setAttribute('aria-colcount', String(columns));
    sized(c);
    if (!keep) forget(c);
    header(c);
  }

  // The scroll area for the rows, and the view kept within it.
  function sized(c) {
    const t = c.t;
    t.spacer.style.height = Math.min(t.rows * RowHeight, MaxScroll) + 'px';
    scrollBarWidth(c);
    moveTo(c, t.top);
  }

  // The header leaves room for the body's scroll bar, so that its columns
  // stand over the rows' columns.
  function scrollBarWidth(c) {
    const t = c.t;
    const bar = t.body.offsetWidth - t.body.clientWidth;
    if (bar === t.bar) return;
    t.bar = bar;
    c.el.style.setProperty('--om-scroll-bar', bar + 'px');
  }

  // Rows deleted: the selection moves as the application's moves, which
  // tells the page nothing of it.
  function keepSelection(c, at, count) {
    const t = c.t;
    if (Number.isNaN(at)) return;
    let s = t.selection;
    if (t.rows === 0) s = { ...s, row: -1, rows: 0 };
    if (at <= s.row) {
      const row = at + count > s.row ? (t.rows > at + count - 1 ? at : at - 1) : s.row - count;
      s = { ...s, row, rows: s.row >= 0 ? 1 : 0 };
    }
    if (s === t.selection) return;
    t.selection = s;
    t.reported = `${s.row},${s.column},${s.rows},${s.columns}`;
    if (s.row >= 0) t.focus = t.anchor = { row: s.row, column: t.focus.column };
  }

  // Cells already known are stale: the view asks again for what it shows.
  function forget(c) {
    const t = c.t;
    t.generation += 1;
    t.cells.clear();
    t.asked.clear();
    t.pending.clear();
    t.fill = null;
    render(c, true);
  }

  function fillNext(c, value) {
    const t = c.t;
    const f = t.fill;
    if (!f || f.generation !== t.generation) return;
    const row = f.row + Math.floor(f.at / f.columns);
    const col = f.column + (f.at % f.columns);
    f.at += 1;
    if (f.at >= f.rows * f.columns) t.fill = null;
    // A row no longer in the model is dropped.
    if (row >= t.rows || col >= t.columns.length) return;
    let cells = t.cells.get(row);
    if (!cells) t.cells.set(row, (cells = []));
    cells[col] = decode(value, c.win.version());
    const shown = t.shown.get(row);
    if (shown) drawCell(c, shown.children[col], row, col);
  }

  // "e-<edit id>/a-<c|r>/<kind>-<text>": s- text, sb- bold text, b- boolean,
  // im- image.
  function decode(encoded, version) {
    const cell = { kind: 's', text: '', edit: '', align: '' };
    let rest = encoded;
    for (;;) {
      const m = /^(e|a)-([^/]*)\//.exec(rest);
      if (!m) break;
      if (m[1] === 'e') cell.edit = m[2];
      else cell.align = m[2];
      rest = rest.substring(m[0].length);
    }
    const dash = rest.indexOf('-');
    cell.kind = dash < 0 ? 's' : rest.substring(0, dash);
    cell.text = P.unescapeText(dash < 0 ? rest : rest.substring(dash + 1), version);
    return cell;
  }

  // Column settings come many at a time: the header is drawn once, after the lines.
  function layoutSoon(c) {
    const t = c.t;
    if (t.layoutQueued) return;
    t.layoutQueued = true;
    queueMicrotask(() => {
      t.layoutQueued = false;
      header(c);
    });
  }

  // The columns' tracks: a dragged column at its width, the others sharing
  // what is left by their weights.
  function tracks(c) {
    const t = c.t;
    let fixed = 0;
    let shared = 0;
    const list = t.columns.map((col, n) => {
      if (t.widths[n]) {
        fixed += t.widths[n];
        return `${t.widths[n]}px`;
      }
      shared += 1;
      return `minmax(4em, ${col.weight}fr)`;
    });
    c.el.style.setProperty('--om-columns', list.join(' ') || '1fr');
    // Narrower than this, the columns scroll sideways under the locked ones.
    c.el.style.setProperty('--om-min-width', `max(${t.minWidth}px, ${fixed}px + ${shared} * 4em)`);
  }

  function header(c) {
    const t = c.t;
    tracks(c);
    // A header that spans columns covers the headers of the columns it spans.
    let covered = 0;
    const shown = t.columns.map((col) => {
      const show = covered === 0;
      covered = show ? Math.min(col.span, t.columns.length) - 1 : covered - 1;
      return show;
    });
    t.head.replaceChildren(...t.columns.map((col, n) => {
      if (!shown[n]) return null;
      const h = document.createElement('div');
      h.className = 'om-table-header';
      h.setAttribute('role', 'columnheader');
      h.setAttribute('aria-colindex', String(n + 1));
      lockColumn(c, h, n);
      h.textContent = col.label;
      if (col.align === 'C' || col.align === 'R') h.style.textAlign = col.align === 'C' ? 'center' : 'right';
      if (col.span > 1) h.style.gridColumn = `span ${col.span}`;
      if (t.sort.column === n) h.setAttribute('aria-sort', t.sort.up ? 'ascending' : 'descending');
      if (t.model && t.sortable) {
        // A button in the header, so that Tab reaches it and Enter or Space sorts; its keys
        // are its own, not the grid's.
        h.classList.add('om-sortable');
        const sort = document.createElement('button');
        sort.type = 'button';
        sort.className = 'om-sort';
        sort.textContent = col.label;
        sort.addEventListener('click', () => sortBy(c, n));
        sort.addEventListener('keydown', (event) => event.stopPropagation());
        h.replaceChildren(sort);
      }
      if (t.resizable) h.append(resizeHandle(c, n + Math.min(col.span, t.columns.length - n) - 1));
      return h;
    }).filter(Boolean));
    t.head.hidden = !t.headers || !t.head.childElementCount || (!t.model && !t.columns.some((col) => col.label));
    render(c, true);
  }

  // The right edge of a column's header: dragged, it sets the column's
  // width. The width is the page's own: no line of the protocol carries it.
  function resizeHandle(c, n) {
    const t = c.t;
    const handle = document.createElement('span');
    handle.className = 'om-column-edge';
    handle.setAttribute('aria-hidden', 'true');
    handle.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      event.stopPropagation();
      const cell = [...t.shown.values()].map((row) => row.children[n]).find(Boolean);
      const start = t.widths[n] || (cell || handle.parentElement).getBoundingClientRect().width;
      const x = event.clientX;
      handle.setPointerCapture(event.pointerId);
      const move = (e) => {
        t.widths[n] = Math.round(Math.max(MinDragged, Math.min(MaxDragged, start + e.clientX - x)));
        tracks(c);
      };
      const end = () => {
        handle.removeEventListener('pointermove', move);
        handle.removeEventListener('pointerup', end);
        handle.removeEventListener('pointercancel', end);
        scrollBarWidth(c);
      };
      handle.addEventListener('pointermove', move);
      handle.addEventListener('pointerup', end);
      handle.addEventListener('pointercancel', end);
    });
    // A click on the edge is no click on the header's sort.
    handle.addEventListener('click', (event) => event.stopPropagation());
    return handle;
  }

  // A click on a header sorts by its column; a second click turns the order.
  function sortBy(c, n) {
    const t = c.t;
    const up = t.sort.column === n ? !t.sort.up : true;
    t.sort = { column: n, up };
    const focused = t.head.contains(document.activeElement);
    header(c);
    if (focused) t.head.querySelector(`[aria-colindex="${n + 1}"] .om-sort`)?.focus();
    c.win.action(c, 't_sort', `${n},${up ? 1 : 0},-1,0`);
  }

  function geometry(c) {
    const t = c.t;
    const view = t.view || (t.view = t.body.clientHeight) || RowHeight * 10;
    const content = t.rows * RowHeight;
    const area = Math.min(content, MaxScroll);
    return { view, scaled: content > MaxScroll, maxTop: Math.max(0, content - view), maxScroll: Math.max(0, area - view) };
  }

  // The view's top, in pixels of all the rows, within the rows; the bar
  // follows it.
  function moveTo(c, top) {
    const t = c.t;
    const g = geometry(c);
    t.top = Math.max(0, Math.min(g.maxTop, top));
    const scroll = !g.scaled ? t.top : g.maxTop ? Math.round(t.top / g.maxTop * g.maxScroll) : 0;
    if (scroll !== t.scrollSet) t.body.scrollTop = scroll;
    t.scrollSet = scroll;
  }

  function scrolled(c) {
    const t = c.t;
    const body = t.body;
    // Only a sideways scroll moves the locked columns.
    if (body.scrollLeft !== t.scrollX) scrolledSideways(c);
    const g = geometry(c);
    // The person moved the bar (or the browser's own wheel did): the view
    // goes where the bar's position stands among the rows.
    const scroll = body.scrollTop;
    if (!g.scaled) t.top = scroll;
    else if (Math.abs(scroll - t.scrollSet) >= 1) t.top = g.maxScroll ? scroll / g.maxScroll * g.maxTop : 0;
    t.scrollSet = scroll;
    render(c);
  }

  // Over a scaled bar the wheel moves the view by rows, as over any other.
  function wheel(c, event) {
    const t = c.t;
    if (!geometry(c).scaled || Math.abs(event.deltaY) < Math.abs(event.deltaX)) return;
    event.preventDefault();
    const unit = event.deltaMode === 1 ? RowHeight : event.deltaMode === 2 ? geometry(c).view : 1;
    moveTo(c, t.top + event.deltaY * unit);
    render(c);
  }

  function visibleRange(c) {
    const t = c.t;
    const first = Math.max(0, Math.floor(t.top / RowHeight));
    // However tall the view claims to be, no more rows than a screen holds are drawn.
    const last = Math.min(t.rows - 1, Math.floor((t.top + geometry(c).view - 1) / RowHeight), first + MaxShown);
    return [first, last];
  }

  function render(c, redraw) {
    const t = c.t;
    if (!t.model && !t.items) return;
    const [first, last] = visibleRange(c);
    const wanted = new Set();
    for (let r = 0; r < Math.min(t.locked, t.rows); ++r) wanted.add(r);
    for (let r = Math.max(0, t.rows - t.lockedBottom); r < t.rows; ++r) wanted.add(r);
    for (let r = first; r <= last; ++r) wanted.add(r);
    if (t.editing) wanted.add(t.editing.row);
    for (const [row, el] of t.shown) {
      if (!wanted.has(row)) {
        el.remove();
        t.shown.delete(row);
      }
    }
    // The active cell scrolled out of view is no longer in the page to point at.
    const active = c.el.getAttribute('aria-activedescendant');
    if (active && !document.getElementById(active)) c.el.removeAttribute('aria-activedescendant');
    const scrollTop = t.scrollSet;
    const { view } = geometry(c);
    const area = Math.min(t.rows * RowHeight, MaxScroll);
    for (const row of wanted) {
      let el = t.shown.get(row);
      if (!el) {
        el = rowElement(c, row);
        t.shown.set(row, el);
        t.spacer.append(el);
      } else if (redraw) {
        drawRow(c, el, row);
      }
      // Locked rows stay at the top or the bottom of the view.
      const top = row < t.locked;
      const bottom = !top && row >= t.rows - t.lockedBottom;
      el.classList.toggle('om-locked', top || bottom);
      let y = scrollTop + row * RowHeight - t.top;
      if (top) y = scrollTop + row * RowHeight;
      else if (bottom) y = Math.min(y, scrollTop + view - (t.rows - row) * RowHeight);
      // A row under edit out of view waits just outside the scroll area.
      el.style.top = Math.max(-RowHeight, Math.min(area, y)) + 'px';
    }
    if (t.lockedRight) scrolledSideways(c);
    if (t.model) askSoon(c);
  }

  function rowElement(c, row) {
    const el = document.createElement('div');
    el.className = 'om-table-row';
    el.setAttribute('role', 'row');
    el.style.height = RowHeight + 'px';
    drawRow(c, el, row);
    return el;
  }

  function drawRow(c, el, row) {
    const t = c.t;
    el.dataset.row = String(row);
    el.setAttribute('aria-rowindex', String(row + 2));
    const count = t.columns.length;
    while (el.children.length > count) el.lastChild.remove();
    while (el.children.length < count) {
      const cell = document.createElement('div');
      cell.className = 'om-table-cell';
      cell.setAttribute('role', 'gridcell');
      const col = el.children.length;
      cell.addEventListener('click', (event) => {
        if (!event.target.closest('.om-cell-input')) click(c, Number(el.dataset.row), col, event);
      });
      cell.addEventListener('dblclick', () => doubleClick(c, Number(el.dataset.row), col));
      el.append(cell);
    }
    const s = t.selection;
    const selected = s.row >= 0 && row >= s.row && row < s.row + Math.max(1, s.rows);
    el.setAttribute('aria-selected', selected ? 'true' : 'false');
    for (let col = 0; col < count; ++col) drawCell(c, el.children[col], row, col);
  }

  function drawCell(c, cell, row, col) {
    if (!cell) return;
    const t = c.t;
    const s = t.selection;
    cell.setAttribute('aria-colindex', String(col + 1));
    lockColumn(c, cell, col);
    const inRows = s.row >= 0 && row >= s.row && row < s.row + Math.max(1, s.rows);
    const inColumns = col >= s.column && col < s.column + Math.max(1, s.columns);
    cell.classList.toggle('om-selected', inRows && inColumns);
    cell.setAttribute('aria-selected', inRows && inColumns ? 'true' : 'false');
    const focus = t.focus.row === row && t.focus.column === col;
    // Focusable for a press, which the grid takes back at once.
    cell.tabIndex = -1;
    cell.classList.toggle('om-focus', focus);
    if (focus) c.el.setAttribute('aria-activedescendant', cell.id || (cell.id = `om-cell-${t.id}-${row}-${col}`));
    if (!t.model) {
      cell.textContent = (t.items[row] || [])[col] || '';
      return;
    }
    // The field of an edit under way stays, whatever the application changed meanwhile.
    const e = t.editing;
    if (e && e.row === row && e.column === col && e.input.parentElement === cell) return;
    const value = (t.cells.get(row) || [])[col];
    const def = t.columns[col] || {};
    cell.replaceChildren();
    cell.className = cell.className.replace(/ om-cell-\S+/g, '');
    cell.style.textAlign = '';
    cell.style.whiteSpace = def.wrap ? 'normal' : '';
    if (!value) {
      cell.classList.add('om-cell-loading');
      cell.setAttribute('aria-busy', 'true');
      cell.textContent = '…';
      return;
    }
    cell.removeAttribute('aria-busy');
    cell.classList.remove('om-cell-loading');
    const align = value.align || (def.align === 'C' ? 'c' : def.align === 'R' ? 'r' : '');
    if (align) cell.style.textAlign = align === 'c' ? 'center' : 'right';
    switch (value.kind) {
      case 'b': {
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.checked = value.text === '1';
        box.tabIndex = -1;
        box.disabled = !value.edit;
        box.setAttribute('aria-label', `${def.label || 'column ' + (col + 1)}, row ${row + 1}`);
        // The box is the cell's own control: its click neither selects nor redraws.
        box.addEventListener('click', (event) => event.stopPropagation());
        box.addEventListener('change', () => {
          value.text = box.checked ? '1' : '0';
          c.win.action(c, 'dx', `${value.edit},${value.text}`);
        });
        cell.classList.add('om-cell-bool');
        cell.append(box);
        break;
      }
      case 'im': {
        // The application's picture, served from its image folder; named by
        // its file for those who do not see it. A cell without a name is empty.
        if (value.text) {
          const img = root.OmbrelImages.element(value.text, value.text);
          // A picture the server does not have: its name stands in its place.
          img.addEventListener('error', () => img.replaceWith(value.text));
          cell.append(img);
        }
        cell.classList.add('om-cell-image');
        break;
      }
      case 'sb':
        cell.classList.add('om-cell-bold');
        cell.textContent = value.text;
        break;
      default:
        cell.textContent = value.text;
    }
    if (value.edit && value.kind !== 'b') cell.classList.add('om-cell-editable');
  }

  // What the view shows and has not asked for goes out in blocks of rows, at
  // most once per short while: a quick drag asks for the views it rests on.
  function askSoon(c) {
    const t = c.t;
    if (t.timer) return;
    t.timer = setTimeout(() => {
      t.timer = null;
      const [first, last] = visibleRange(c);
      ask(c, first, last);
    }, AskDelay);
  }

  function ask(c, first, last) {
    const t = c.t;
    const cols = t.columns.length;
    if (!cols || !t.rows) return;
    const blocks = new Set();
    for (let r = 0; r < Math.min(t.locked, t.rows); ++r) blocks.add(Math.floor(r / BlockRows));
    for (let r = Math.max(0, t.rows - t.lockedBottom); r < t.rows; ++r) blocks.add(Math.floor(r / BlockRows));
    for (let b = Math.floor(first / BlockRows); b <= Math.floor(last / BlockRows); ++b) blocks.add(b);
    for (const b of blocks) {
      if (t.asked.has(b)) continue;
      const row = b * BlockRows;
      const rows = Math.min(BlockRows, t.rows - row);
      if (rows <= 0) continue;
      t.asked.add(b);
      const id = `${t.generation}b${b}`;
      t.pending.set(id, { row, column: 0, rows, columns: cols, generation: t.generation });
      c.win.action(c, 't_req', `${id},${row},0,${rows},${cols}`);
    }
  }

  // The row at the view's top, or (`ensure`) in view between the locked rows.
  function scrollTo(c, row, ensure, redraw) {
    const t = c.t;
    const y = row * RowHeight;
    const above = row < t.locked || row >= t.rows - t.lockedBottom ? 0 : t.locked * RowHeight;
    const below = row < t.locked || row >= t.rows - t.lockedBottom ? 0 : t.lockedBottom * RowHeight;
    const { view } = geometry(c);
    if (!ensure) moveTo(c, y);
    else if (y < t.top + above) moveTo(c, y - above);
    else if (y + RowHeight > t.top + view - below) moveTo(c, y + RowHeight - view + below);
    render(c, redraw);
  }

  // A click tells the application the selection (the press made it), then
  // the click itself.
  function click(c, row, col, event) {
    const t = c.t;
    if (t.focus.row !== row || t.focus.column !== col) select(c, row, col, event.shiftKey, false);
    report(c);
    const value = t.model ? (t.cells.get(row) || [])[col] : null;
    if (t.model) c.win.action(c, 'Click', '');
    else c.win.action(c, 'Click', String(row));
    const single = t.selection.rows <= 1 && (t.mode !== 3 || t.selection.columns <= 1);
    if (single && value && value.edit && value.kind !== 'b' && value.kind !== 'im') edit(c, row, col, value);
  }

  function doubleClick(c, row) {
    const t = c.t;
    c.win.action(c, 'DoubleClick', t.model ? '' : String(row));
  }

  function cellAt(target) {
    const cell = target && target.closest ? target.closest('.om-table-cell') : null;
    if (!cell || !cell.parentElement) return null;
    return { row: Number(cell.parentElement.dataset.row), column: Array.prototype.indexOf.call(cell.parentElement.children, cell) };
  }

  // The selection as the table's mode allows: one row (0), a run of rows
  // from the anchor (1), or one cell or the rectangle of cells from the
  // anchor (3). Without `extend` the cell becomes the anchor.
  function select(c, row, col, extend, send = true, draw = true) {
    const t = c.t;
    const cols = Math.max(1, t.columns.length);
    const grows = extend && (t.mode === 1 || t.mode === 3);
    if (!grows) t.anchor = { row, column: col };
    const a = t.anchor;
    const from = Math.min(a.row, row);
    const rows = Math.abs(a.row - row) + 1;
    let sel;
    if (t.mode === 3) {
      sel = { row: from, column: Math.min(a.column, col), rows, columns: Math.abs(a.column - col) + 1 };
    } else if (t.mode === 1) {
      sel = { row: from, column: 0, rows, columns: cols };
    } else sel = { row, column: 0, rows: 1, columns: cols };
    t.selection = sel;
    t.focus = { row, column: col };
    if (draw) render(c, true);
    if (send) report(c);
  }

  // The selection goes to the application when it differs from what it
  // knows: a host's table's value is the index of its chosen row, sent as a
  // field's value is; the class library's table hears of it as an attribute.
  function report(c) {
    const t = c.t;
    const s = t.selection;
    if (!t.model) {
      const row = s.row >= 0 ? String(s.row) : '';
      if (row === c.value) return;
      c.value = row;
      c.win.changed(c);
      c.win.commit(c);
      return;
    }
    const text = `${s.row},${s.column},${s.rows},${s.columns}`;
    if (text === t.reported) return;
    t.reported = text;
    c.win.attributeChange(c, 't_sel_', text);
  }

  // Locked columns stay at their side while the others scroll sideways.
  function lockColumn(c, el, col) {
    const t = c.t;
    el.classList.toggle('om-lock-left', col < t.lockedLeft);
    el.classList.toggle('om-lock-right', col >= t.columns.length - t.lockedRight && col >= t.lockedLeft);
  }

  function scrolledSideways(c) {
    const t = c.t;
    const body = t.body;
    t.scrollX = body.scrollLeft;
    c.el.style.setProperty('--om-scroll-x', body.scrollLeft + 'px');
    if (t.lockedRight) c.el.style.setProperty('--om-scroll-max', Math.max(0, body.scrollWidth - body.clientWidth) + 'px');
  }

  // An editable text or choice cell takes its new text in place. The edit
  // is sent once, when the person ends it (Enter, Tab, a click elsewhere),
  // or dropped by Escape; what the application changed in the cell
  // meanwhile shows once it has ended.
  function edit(c, row, col, value) {
    const t = c.t;
    const shown = t.shown.get(row);
    const cell = shown && shown.children[col];
    const e = t.editing;
    if (!cell || (e && e.row === row && e.column === col)) return;
    const editing = { row, column: col, value, input: null };
    root.OmbrelComponents.editInPlace('om-cell-input', `${(t.columns[col] || {}).label || ''}, row ${row + 1}`,
      value.text, (input) => {
        editing.input = input;
        t.editing = editing;
        cell.replaceChildren(input);
        // Typing in a field scrolled out of view brings its row back first.
        input.addEventListener('keydown', () => {
          const [first, last] = visibleRange(c);
          if (editing.row < first || editing.row > last) scrollTo(c, editing.row, true);
        });
      }, (keep, text) => {
        if (t.editing === editing) t.editing = null;
        const now = (t.cells.get(editing.row) || [])[editing.column];
        if (keep && text !== value.text) {
          c.win.action(c, 'dx', `${value.edit},${text}`);
          // Shown as sent until the application answers.
          if (now && now.edit === value.edit) now.text = text;
        }
        const el = t.shown.get(editing.row);
        if (el) drawCell(c, el.children[editing.column], editing.row, editing.column);
        render(c);
        if (!document.activeElement || document.activeElement === document.body) c.el.focus({ preventScroll: true });
      });
  }

  // Rows inserted (`delta` > 0) or deleted (< 0) at `at`: a cell under edit
  // moves with its row; one of a deleted row stays where the row was.
  function moveEdit(c, at, delta) {
    const t = c.t;
    const e = t.editing;
    if (!e || Number.isNaN(at) || e.row < at || !delta) return;
    const row = delta > 0 ? e.row + delta : Math.max(at, e.row + delta);
    const el = t.shown.get(e.row);
    t.shown.delete(e.row);
    const other = t.shown.get(row);
    if (other && other !== el) other.remove();
    if (el) t.shown.set(row, el);
    e.row = row;
  }

  const KeyCodes = { Enter: 10, Escape: 27, Delete: 127, ' ': 32 };

  function key(c, event) {
    const t = c.t;
    const rows = t.rows;
    if (!rows) return;
    const cols = Math.max(1, t.columns.length);
    const page = Math.max(1, Math.floor(geometry(c).view / RowHeight) - 1);
    let { row, column } = t.focus;
    switch (event.key) {
      case 'ArrowDown': row += 1; break;
      case 'ArrowUp': row -= 1; break;
      case 'ArrowRight': column += 1; break;
      case 'ArrowLeft': column -= 1; break;
      case 'PageDown': row += page; break;
      case 'PageUp': row -= page; break;
      case 'Home': row = event.ctrlKey ? 0 : row; column = 0; break;
      case 'End': row = event.ctrlKey ? rows - 1 : row; column = cols - 1; break;
      default: {
        if (t.model && KeyCodes[event.key] !== undefined) {
          event.preventDefault();
          if (event.key === 'Enter' || event.key === ' ') {
            const value = (t.cells.get(row) || [])[column];
            if (value && value.edit) {
              if (value.kind === 'b') {
                value.text = value.text === '1' ? '0' : '1';
                c.win.action(c, 'dx', `${value.edit},${value.text}`);
                render(c, true);
              } else if (value.kind !== 'im') edit(c, row, column, value);
              return;
            }
          }
          c.win.action(c, 'key', String(KeyCodes[event.key]));
        } else if (!t.model && event.key === 'Enter') {
          event.preventDefault();
          c.win.action(c, 'DoubleClick', String(row));
        }
        return;
      }
    }
    event.preventDefault();
    row = Math.max(0, Math.min(rows - 1, row));
    column = Math.max(0, Math.min(cols - 1, column));
    select(c, row, column, event.shiftKey, true, false);
    scrollTo(c, row, true, true);
  }

  // The hosts' tables: items, each row's cells split at tabs; a header from
  // the first item when the "header" attribute asks for it.
  function setItems(c, items) {
    if (c.t.model) return true;
    const t = c.t;
    const rows = items.map((item) => item.split('\t'));
    if (c.attributes.header === '1' && rows.length) {
      const labels = rows.shift();
      t.columns = labels.map((label) => ({ label, weight: 1, align: '', wrap: false, span: 1 }));
    } else {
      const width = rows.reduce((most, r) => Math.max(most, r.length), 1);
      if (t.columns.length !== width) t.columns = Array.from({ length: width }, () => ({ label: '', weight: 1, align: '', wrap: false, span: 1 }));
    }
    t.widths.length = Math.min(t.widths.length, t.columns.length);
    t.items = rows;
    c.el.setAttribute('aria-rowcount', String(rows.length + 1));
    t.rows = rows.length;
    sized(c);
    for (const el of t.shown.values()) el.remove();
    t.shown.clear();
    header(c);
    return true;
  }

  function setValue(c, value) {
    // A host's table: its value is the selected row's index.
    if (c.t.model) return true;
    const row = parseInt(value, 10);
    if (!Number.isNaN(row)) {
      c.t.selection = { row, column: 0, rows: 1, columns: Math.max(1, c.t.columns.length) };
      if (row >= 0) c.t.focus = c.t.anchor = { row, column: 0 };
      render(c, true);
    }
    return true;
  }

  Widgets.table = { create, setAttribute, setItems, setValue, decode, RowHeight, BlockRows };
})(typeof self !== 'undefined' ? self : this);
