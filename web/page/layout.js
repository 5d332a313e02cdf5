// The class library's grid layout: each component sits in a cell of its
// panel's grid (column, row, span from its definition line, then the grid-bag
// constraints it is given), inside the panel the definition puts it in.
// Windows of the C++ framework and the Java host place by pixels; one of
// their components given grid constraints joins a grid of its container
// under the same rule and bounds.
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;

  // Panels of the class library. A panel's creation text is its parent's tag;
  // the plain components after a panel's line are that panel's children.
  const Containers = { G: 'grid', N: 'binder', Ap: 'anchoring', SpP: 'splitter', GrP: 'graph' };
  // Type codes the C++ framework and the Java host write: their windows place by pixels.
  const PixelTypes = new Set(['Label', 'TextField', 'TextArea', 'Button', 'List', 'Choice', 'CheckBox', 'RadioButton',
    'Image', 'Panel', 'Table', 'Tree', 'Menu', 'MenuBar', 'MenuItem']);
  // Bounds that keep a bad value from blowing up the page.
  const MaxCell = 200;
  const MaxSpan = 200;
  const MaxWeight = 10000;
  const MaxChars = 400;
  const MaxPad = 2000;
  // The grid-bag constraints, which a component of a window placed by pixels may be given too.
  const GridKeys = new Set(['gridx', 'gridy', 'gridwidth', 'gridheight', 'wx', 'wy', 'f', 'a', 'in', 'ipadx', 'ipady']);

  function warnClamp(what, value, used) {
    console.warn(`Ombrel: a layout value out of range (${what} ${value}) was taken as ${used}.`);
  }

  function int(text, low, high, what) {
    const n = parseInt(text, 10);
    if (Number.isNaN(n)) {
      warnClamp(what, text, low);
      return low;
    }
    if (n < low || n > high) {
      const used = Math.min(high, Math.max(low, n));
      warnClamp(what, text, used);
      return used;
    }
    return n;
  }

  // A window of the class library: short type codes, and none of the screen
  // bridge's windows, whose character screens place by pixels.
  function usesGrid(type, lines, parse) {
    if (/^ombrels-(adis|gui)-/.test(type)) return false;
    let sawComponent = false;
    for (const line of lines) {
      const d = parse(line);
      if (!d || d.kind !== 'component') continue;
      if (PixelTypes.has(d.type)) return false;
      sawComponent = true;
    }
    return sawComponent;
  }

  function isContainer(type) {
    return Object.prototype.hasOwnProperty.call(Containers, type);
  }

  // The window's root panel, known to every window so that updates of it
  // ("Y:MainWindow:MainPanel:f:B") find it.
  function mainPanel(win, grid) {
    const el = grid ? document.createElement('div') : win.content;
    if (grid) {
      el.className = 'om-panel om-gridpanel om-mainpanel';
      el.dataset.tag = 'MainPanel';
      el.dataset.type = 'G';
      win.content.append(el);
    }
    return el;
  }

  // Puts a component of a grid window in its panel and cell.
  function attach(win, c) {
    const def = c.def;
    const lay = win.layout;
    let parent = lay.main;
    if (isContainer(def.type)) {
      const owner = def.text && win.components.get(def.text);
      parent = owner && owner.container ? owner : lay.main;
      c.container = true;
      lay.current = c;
      prepareContainer(c, Containers[def.type]);
    } else if (lay.current) {
      parent = lay.current;
    }
    c.parentPanel = parent;
    if (def.type === 'U') {
      // The menu bar goes above the window's panels.
      win.content.prepend(c.el);
      c.el.classList.add('om-window-menubar');
      return;
    }
    const holder = parent.childHolder ? parent.childHolder(c) : parent.el;
    holder.append(c.el);
    c.el.classList.add('om-in-grid');
    c.grid = cellOf(def);
    if (parent.layoutKind === 'anchoring') placePixels(c);
    else if (parent.layoutKind === 'grid') placeCell(c);
    if (parent.childAdded) parent.childAdded(c);
  }

  // The cell a definition line gives: column, row and spans.
  function cellOf(def) {
    return {
      x: cell(def.x, 'column'), y: cell(def.y, 'row'), w: span(def.width, 'column span'), h: span(def.height, 'row span'),
      wx: 0, wy: 0, fill: '', anchor: '',
    };
  }

  // A component placed by pixels that is given a grid constraint: from then
  // on it takes a cell of its container's grid, its definition's numbers
  // (as the host's framework reads them) the cell until constraints say
  // otherwise.
  function adopt(c) {
    const container = c.el.parentElement;
    if (!container) return false;
    const panel = container.omGrid || (container.omGrid = { el: container, children: [], layoutKind: 'grid' });
    container.classList.add('om-grid');
    c.el.classList.add('om-in-grid');
    c.el.style.left = c.el.style.top = c.el.style.width = c.el.style.height = '';
    c.parentPanel = panel;
    panel.children.push(c);
    c.grid = cellOf(c.def);
    return true;
  }

  function cell(value, what) {
    if (value === null || value === undefined) return 0;
    if (value < 0 || value > MaxCell) {
      const used = Math.min(MaxCell, Math.max(0, value));
      warnClamp(what, value, used);
      return used;
    }
    return value;
  }

  function span(value, what) {
    // 0 and -1 are the grid-bag's "the rest of the row" and "up to the last".
    if (value === 0 || value === -1) return value;
    if (value === null || value === undefined) return 1;
    if (value < -1 || value > MaxSpan) {
      const used = value < -1 ? 1 : MaxSpan;
      warnClamp(what, value, used);
      return used;
    }
    return value;
  }

  function placePixels(c) {
    const el = c.el;
    el.style.position = 'absolute';
    el.style.left = (c.def.x || 0) + 'px';
    el.style.top = (c.def.y || 0) + 'px';
    if (c.def.width > 0) el.style.width = c.def.width + 'px';
    if (c.def.height > 0) el.style.height = c.def.height + 'px';
  }

  function track(start, count) {
    return count > 0 ? `${start + 1} / span ${count}` : `${start + 1} / -1`;
  }

  function placeCell(c) {
    const g = c.grid;
    const el = c.el;
    el.style.gridColumn = track(g.x, g.w);
    el.style.gridRow = track(g.y, g.h);
    const fill = g.fill || 'N';
    const anchor = (g.anchor || 'C').toUpperCase();
    const horizontal = fill === 'H' || fill === 'B';
    const vertical = fill === 'V' || fill === 'B';
    el.style.justifySelf = horizontal ? 'stretch' : /W/.test(anchor) ? 'start' : /E/.test(anchor) ? 'end' : 'center';
    el.style.alignSelf = vertical ? 'stretch' : /N/.test(anchor) ? 'start' : /S/.test(anchor) ? 'end' : 'center';
    const parent = c.parentPanel;
    if (parent && parent.el) relayout(parent);
  }

  // The panel's tracks: weighted columns and rows share the space left, the
  // others take their content's size; with no weight at all the grid sits in
  // the panel's middle, as a grid-bag layout does, and a grid wider than its
  // panel starts at its left edge, so that the window scrolls over all of it.
  function relayout(panel) {
    if (panel.layoutKind && panel.layoutKind !== 'grid') return;
    const el = panel.childHolder ? null : panel.el;
    if (!el) return;
    const children = panel.children || [];
    let columns = 1;
    let rows = 1;
    const wx = [];
    const wy = [];
    for (const child of children) {
      const g = child.grid;
      if (!g) continue;
      columns = Math.max(columns, g.x + Math.max(1, g.w));
      rows = Math.max(rows, g.y + Math.max(1, g.h));
      if (g.wx > 0) wx[g.x] = Math.max(wx[g.x] || 0, g.wx);
      if (g.wy > 0) wy[g.y] = Math.max(wy[g.y] || 0, g.wy);
    }
    const tracks = (count, weights) => Array.from({ length: count }, (_, i) => (weights[i] > 0 ? `minmax(min-content, ${weights[i]}fr)` : 'auto')).join(' ');
    el.style.gridTemplateColumns = tracks(columns, wx);
    el.style.gridTemplateRows = tracks(rows, wy);
    el.style.justifyContent = wx.some((w) => w > 0) ? 'stretch' : 'safe center';
    el.style.alignContent = wy.some((w) => w > 0) ? 'stretch' : 'safe center';
  }

  // A panel of the grid: its element, and how it holds its children.
  function prepareContainer(c, kind) {
    c.layoutKind = kind;
    c.children = [];
    const el = c.el;
    if (kind === 'graph') {
      // Its plots and annotations are drawn by the graph, not laid out.
      c.childAdded = (child) => {
        c.children.push(child);
        if (c.adopt) c.adopt(child);
      };
      return;
    }
    el.classList.add('om-panel', `om-${kind}panel`);
    if (kind === 'grid') el.classList.add('om-gridpanel');
    c.childAdded = (child) => {
      c.children.push(child);
      if (kind === 'splitter') splitterChild(c, child);
      if (kind === 'binder') binderChild(c, child);
      relayout(c);
    };
  }

  // A splitter shows its first two children with a bar between them that the
  // user drags; "or" is its orientation (V: one above the other).
  function splitterChild(panel, child) {
    const el = panel.el;
    const placed = panel.children.length;
    child.el.style.gridColumn = child.el.style.gridRow = '';
    if (placed === 1) {
      const bar = document.createElement('div');
      bar.className = 'om-splitter-bar';
      bar.setAttribute('role', 'separator');
      bar.tabIndex = 0;
      bar.setAttribute('aria-valuenow', '50');
      el.append(bar);
      panel.bar = bar;
      let dragging = false;
      const move = (event) => {
        if (!dragging) return;
        const box = el.getBoundingClientRect();
        const vertical = el.classList.contains('om-split-v');
        const at = vertical ? (event.clientY - box.top) / box.height : (event.clientX - box.left) / box.width;
        setSplit(panel, Math.round(at * 100));
      };
      bar.addEventListener('pointerdown', (event) => {
        dragging = true;
        bar.setPointerCapture(event.pointerId);
      });
      bar.addEventListener('pointermove', move);
      bar.addEventListener('pointerup', () => {
        if (!dragging) return;
        dragging = false;
        report(panel);
      });
      bar.addEventListener('keydown', (event) => {
        const step = { ArrowLeft: -5, ArrowUp: -5, ArrowRight: 5, ArrowDown: 5 }[event.key];
        if (!step) return;
        event.preventDefault();
        setSplit(panel, (panel.split || 50) + step);
        report(panel);
      });
      setSplit(panel, 50);
    } else if (placed === 2 && panel.bar) {
      el.append(child.el);
    }
  }

  // The application hears where the user left the bar.
  function report(panel) {
    panel.win.attributeChange(panel, 'ratio', (panel.split / 100).toFixed(2));
  }

  function setSplit(panel, percent) {
    const p = Math.min(95, Math.max(5, percent));
    panel.split = p;
    const vertical = panel.el.classList.contains('om-split-v');
    const tracks = `minmax(0, ${p}fr) 6px minmax(0, ${100 - p}fr)`;
    panel.el.style.gridTemplateColumns = vertical ? '' : tracks;
    panel.el.style.gridTemplateRows = vertical ? tracks : '';
    if (panel.bar) panel.bar.setAttribute('aria-valuenow', String(p));
  }

  // A binder shows one of its pages at a time (their windows arrive as pages).
  function binderChild(panel, child) {
    child.el.style.gridColumn = child.el.style.gridRow = '';
  }

  // Layout attributes of a component in a grid window, or of one placed by
  // pixels that `mayAdopt` lets join a grid; false for any other key.
  function constrain(c, key, value, mayAdopt) {
    if (!c.grid && !(mayAdopt && GridKeys.has(key) && adopt(c))) return false;
    const g = c.grid;
    switch (key) {
      case 'gridx': if (parseInt(value, 10) !== -1) g.x = int(value, 0, MaxCell, 'column'); break;
      case 'gridy': if (parseInt(value, 10) !== -1) g.y = int(value, 0, MaxCell, 'row'); break;
      case 'gridwidth': g.w = int(value, -1, MaxSpan, 'column span'); break;
      case 'gridheight': g.h = int(value, -1, MaxSpan, 'row span'); break;
      case 'wx': g.wx = int(value, 0, MaxWeight, 'weight'); break;
      case 'wy': g.wy = int(value, 0, MaxWeight, 'weight'); break;
      case 'f': g.fill = value.toUpperCase(); break;
      case 'a': g.anchor = value; break;
      case 'ipadx': c.el.style.paddingInline = int(value, 0, MaxPad, 'padding') / 2 + 'px'; return true;
      case 'ipady': c.el.style.paddingBlock = int(value, 0, MaxPad, 'padding') / 2 + 'px'; return true;
      case 'in': {
        const n = P.numbers(value).map((v) => int(v, 0, MaxPad, 'inset'));
        if (n.length === 4) c.el.style.margin = `${n[0]}px ${n[3]}px ${n[2]}px ${n[1]}px`;
        return true;
      }
      // Fields and text areas count in characters and lines, the others in pixels.
      case 'w': {
        const chars = c.kind === 'field' || c.kind === 'area';
        const n = int(value, 0, chars ? MaxChars : 4000, 'width');
        if (n > 0) c.el.style.width = chars ? `calc(${n}ch + 10px)` : n + 'px';
        return true;
      }
      case 'h': {
        const lines = c.kind === 'area';
        const n = int(value, 0, lines ? MaxChars : 4000, 'height');
        if (n > 0) c.el.style.height = lines ? `calc(${n * 1.4}em + 6px)` : n + 'px';
        return true;
      }
      case 'orient':
        if (c.layoutKind !== 'splitter') return false;
        c.el.classList.toggle('om-split-v', /^V/i.test(value));
        setSplit(c, c.split || 50);
        return true;
      case 'ratio': {
        if (c.layoutKind !== 'splitter') return false;
        const r = parseFloat(value);
        if (r >= 0 && r <= 1) setSplit(c, Math.round(r * 100));
        return true;
      }
      case 'iw':
      case 'ih':
        if (c.layoutKind !== 'anchoring') return false;
        c.el.style[key === 'iw' ? 'width' : 'height'] = int(value, 0, 4000, 'size') + 'px';
        return true;
      default: return false;
    }
    if (c.parentPanel && c.parentPanel.layoutKind === 'grid') placeCell(c);
    else if (c.layoutKind === 'grid' || c.parentPanel === undefined) relayout(c);
    return true;
  }

  // "N,1,0,0,0,S,1,0,0,0,…": each side with its thickness and colour.
  function borders(el, spec) {
    const f = spec.split(',');
    const sides = { N: 'Top', S: 'Bottom', E: 'Right', W: 'Left' };
    for (const side of Object.values(sides)) el.style[`border${side}`] = '';
    for (let i = 0; i + 4 < f.length; i += 5) {
      const side = sides[f[i]];
      if (!side) {
        console.warn('Ombrel: a border side the page does not know:', spec);
        return;
      }
      const width = Math.min(50, Math.max(0, parseInt(f[i + 1], 10) || 0));
      const rgb = f.slice(i + 2, i + 5).map((n) => Math.min(255, Math.max(0, parseInt(n, 10) || 0)));
      el.style[`border${side}`] = `${width}px solid rgb(${rgb.join(',')})`;
    }
  }

  root.OmbrelLayout = { usesGrid, isContainer, mainPanel, attach, constrain, borders, relayout, Containers, GridKeys };
})(typeof self !== 'undefined' ? self : this);
