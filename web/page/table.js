// Tables: the class library's table ("G2") over a model the application
// keeps, and the hosts' item tables ("Table", "TB"). The class library's
// table shows only the rows in view and asks for their cells in blocks; the
// answers fill the cells in the order they were asked for.
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;
  const Widgets = root.OmbrelWidgets = root.OmbrelWidgets || {};

  const RowHeight = 24;
  const BlockRows = 40;
  // Far more rows than a person scrolls through; a model size above it is
  // taken as this, so the scroll area stays within what the browser draws.
  const MaxRows = 1000000;
  const MaxColumns = 500;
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
    };
    body.addEventListener('scroll', () => {
      // Only a sideways scroll moves the locked columns.
      if (body.scrollLeft !== c.t.scrollX) scrolledSideways(c);
      render(c);
    });
    el.addEventListener('keydown', (event) => key(c, event));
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
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(() => render(c)).observe(body);
    return el;
  }

  function column(c, n) {
    const t = c.t;
    if (n < 0 || n >= MaxColumns) return null;
    while (t.columns.length <= n) t.columns.push({ label: '', weight: 1, align: '', wrap: false, span: 1 });
    return t.columns[n];
  }

  function numbers(value) {
    return P.numbers(value);
  }

  function setAttribute(c, key, value) {
    const t = c.t;
    let m;
    if (key === 't_ms') {
      const [rows, columns] = numbers(value);
      setShape(c, rows, columns);
      return true;
    }
    if ((m = /^t_(cl|cw|ca|cwr|csp)_(\d+)$/.exec(key))) {
      const col = column(c, parseInt(m[2], 10));
      if (!col) return true;
      if (m[1] === 'cl') col.label = P.unescapeText(value, c.win.version());
      else if (m[1] === 'cw') col.weight = Math.max(1, parseInt(value, 10) || 1);
      else if (m[1] === 'ca') col.align = value;
      else if (m[1] === 'cwr') col.wrap = value === '1';
      else col.span = Math.max(1, parseInt(value, 10) || 1);
      header(c);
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
      if (key === 't_rins') setShape(c, t.rows + (count > 0 ? count : 0), t.columns.length, true);
      if (key === 't_rdel') setShape(c, Math.max(0, t.rows - (count > 0 ? count : 0)), t.columns.length, true);
      if (!Number.isNaN(at)) forget(c);
      return true;
    }
    if (key === 't_sel_') {
      const [row, col, rows, cols] = numbers(value);
      t.selection = { row, column: col, rows, columns: cols };
      t.reported = value;
      if (row >= 0) t.focus = t.anchor = { row, column: Math.max(0, col) };
      render(c, true);
      return true;
    }
    if (key === 'tsn') {
      t.mode = parseInt(value, 10) || 0;
      c.el.setAttribute('aria-multiselectable', t.mode === 1 || t.mode === 3 ? 'true' : 'false');
      return true;
    }
    if (key === 't_port' || key === 't_es') {
      const [row] = numbers(value);
      if (row >= 0) scrollTo(c, Math.min(row, t.rows - 1), key === 't_es');
      return true;
    }
    if (key === 'chvis') {
      t.headers = value !== '0';
      t.head.hidden = !t.headers || !t.head.childElementCount;
      return true;
    }
    const lockedKey = { tntl: 'locked', tnbl: 'lockedBottom', tnll: 'lockedLeft', tnrl: 'lockedRight' }[key];
    if (lockedKey) {
      t[lockedKey] = Math.max(0, Math.min(50, parseInt(value, 10) || 0));
      header(c);
      return true;
    }
    if (key === 'tmsw') {
      t.minWidth = Math.max(0, Math.min(20000, parseInt(value, 10) || 0));
      header(c);
      return true;
    }
    if (key === 'sort') {
      t.sortable = value !== '0';
      header(c);
      return true;
    }
    if (key === 'showsrt') {
      const [col, up] = numbers(value);
      t.sort = { column: col, up: up === 1 };
      header(c);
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

  function setShape(c, rows, columns, keep) {
    const t = c.t;
    let r = Number.isNaN(rows) || rows < 0 ? 0 : rows;
    if (r > MaxRows) {
      console.warn(`Ombrel: a table model of ${rows} rows is shown as ${MaxRows} rows.`);
      r = MaxRows;
    }
    let cols = Number.isNaN(columns) || columns < 0 ? 0 : columns;
    if (cols > MaxColumns) {
      console.warn(`Ombrel: a table model of ${columns} columns is shown as ${MaxColumns} columns.`);
      cols = MaxColumns;
    }
    t.rows = r;
    if (cols > 0) column(c, cols - 1);
    t.columns.length = cols;
    c.el.setAttribute('aria-rowcount', String(r + 1));
    c.el.setAttribute('aria-colcount', String(cols));
    t.spacer.style.height = r * RowHeight + 'px';
    if (!keep) forget(c);
    header(c);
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

  function header(c) {
    const t = c.t;
    const tracks = t.columns.map((col) => `minmax(4em, ${col.weight}fr)`).join(' ') || '1fr';
    c.el.style.setProperty('--om-columns', tracks);
    // Narrower than this, the columns scroll sideways under the locked ones.
    c.el.style.setProperty('--om-min-width', `max(${t.minWidth}px, ${t.columns.length} * 4em)`);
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
      return h;
    }).filter(Boolean));
    t.head.hidden = !t.headers || !t.head.childElementCount || (!t.model && !t.columns.some((col) => col.label));
    render(c, true);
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

  function visibleRange(c) {
    const t = c.t;
    const top = t.body.scrollTop;
    const height = t.body.clientHeight || RowHeight * 10;
    const first = Math.max(0, Math.floor(top / RowHeight));
    // However tall the view claims to be, no more rows than a screen holds are drawn.
    const last = Math.min(t.rows - 1, Math.ceil((top + height) / RowHeight), first + MaxShown);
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
    for (const [row, el] of t.shown) {
      if (!wanted.has(row)) {
        el.remove();
        t.shown.delete(row);
      }
    }
    // The active cell scrolled out of view is no longer in the page to point at.
    const active = c.el.getAttribute('aria-activedescendant');
    if (active && !document.getElementById(active)) c.el.removeAttribute('aria-activedescendant');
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
      let y = row * RowHeight;
      if (top) y = t.body.scrollTop + row * RowHeight;
      else if (bottom) y = Math.min(y, t.body.scrollTop + t.body.clientHeight - (t.rows - row) * RowHeight);
      el.style.top = y + 'px';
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
    const count = t.model ? t.columns.length : (t.items[row] || []).length;
    while (el.children.length > count) el.lastChild.remove();
    while (el.children.length < count) {
      const cell = document.createElement('div');
      cell.className = 'om-table-cell';
      cell.setAttribute('role', 'gridcell');
      const col = el.children.length;
      cell.addEventListener('click', (event) => click(c, Number(el.dataset.row), col, event));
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
    cell.tabIndex = -1;
    cell.classList.toggle('om-focus', focus);
    if (focus) c.el.setAttribute('aria-activedescendant', cell.id || (cell.id = `om-cell-${t.id}-${row}-${col}`));
    if (!t.model) {
      cell.textContent = (t.items[row] || [])[col] || '';
      return;
    }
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

  function scrollTo(c, row, ensure) {
    const t = c.t;
    const top = row * RowHeight;
    const body = t.body;
    if (!ensure) body.scrollTop = top;
    else if (top < body.scrollTop) body.scrollTop = top;
    else if (top + RowHeight > body.scrollTop + body.clientHeight) body.scrollTop = top + RowHeight - body.clientHeight;
    render(c);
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
  function select(c, row, col, extend, send = true) {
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
    render(c, true);
    if (send) report(c);
  }

  // The selection goes to the application when it differs from what it knows.
  function report(c) {
    const t = c.t;
    if (!t.model) return;
    const s = t.selection;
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

  // An editable text or choice cell takes its new text in place; Enter sends it.
  function edit(c, row, col, value) {
    const t = c.t;
    const shown = t.shown.get(row);
    const cell = shown && shown.children[col];
    if (!cell || cell.querySelector('input')) return;
    root.OmbrelComponents.editInPlace('om-cell-input', `${(t.columns[col] || {}).label || ''}, row ${row + 1}`,
      value.text, (input) => cell.replaceChildren(input), (keep, text) => {
        if (keep && text !== value.text) {
          value.text = text;
          c.win.action(c, 'dx', `${value.edit},${text}`);
        }
        drawCell(c, cell, row, col);
        c.el.focus();
      });
  }

  const KeyCodes = { Enter: 10, Escape: 27, Delete: 127, ' ': 32 };

  function key(c, event) {
    const t = c.t;
    const rows = t.model ? t.rows : (t.items || []).length;
    if (!rows) return;
    const cols = t.model ? t.columns.length : 1;
    const page = Math.max(1, Math.floor(t.body.clientHeight / RowHeight) - 1);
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
    select(c, row, column, event.shiftKey);
    scrollTo(c, row, true);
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
      const width = Math.max(1, ...rows.map((r) => r.length));
      if (t.columns.length !== width) t.columns = Array.from({ length: width }, () => ({ label: '', weight: 1, align: '', wrap: false, span: 1 }));
    }
    t.items = rows;
    t.head.hidden = !t.columns.some((col) => col.label);
    c.el.setAttribute('aria-rowcount', String(rows.length + 1));
    t.spacer.style.height = rows.length * RowHeight + 'px';
    t.rows = rows.length;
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
      render(c, true);
    }
    return true;
  }

  Widgets.table = { create, setAttribute, setItems, setValue, decode, RowHeight, BlockRows };
})(typeof self !== 'undefined' ? self : this);
