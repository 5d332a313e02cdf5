// Trees: the class library's tree ("TR"), built from its node commands
// ("na-0,1:label" adds, "nr-" removes, "nn-" renames, "tr_sel-" selects …,
// each node named by its path of child indexes), and the hosts' item trees
// ("Tree", each item's level given by its leading tabs). Nodes are drawn flat
// with their level; only the nodes of expanded parents show.
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;
  const Widgets = root.OmbrelWidgets = root.OmbrelWidgets || {};
  const MaxDepth = 64;
  // The library numbers a node's picture and sends no pictures: the page
  // draws its own small set, from 1 on (0 and below: none); higher numbers
  // take the set again from its start.
  const Pictures = [
    ['#d9a21b', 'M1 4h5l1.5 1.5H15V13H1z'],
    ['#e5b53a', 'M1 4h5l1.5 1.5H13V7H4l-3 6zM4 8h11l-3 5H1z'],
    ['#5b7fb8', 'M3 1h7l3 3v11H3zM10 1v3h3'],
    ['#3f9e5a', 'M8 2a6 6 0 1 0 0.01 0z'],
    ['#b8504a', 'M3 3h10v10H3z'],
    ['#8a5bb8', 'M8 1l2 5h5l-4 3.5 1.5 5.5L8 12l-4.5 3L5 9.5 1 6h5z'],
  ];

  function node(label) {
    return { label, children: [], expanded: false, image: -1, checked: false, checkVisible: false };
  }

  function create(c, def) {
    const el = document.createElement('div');
    el.className = 'om-tree';
    el.setAttribute('role', 'tree');
    el.tabIndex = 0;
    el.setAttribute('aria-label', c.type === 'TR' ? 'Tree' : (def.text || c.tag));
    // The class library's creation text: "1…" shows the root as a node.
    c.tree = { root: node(''), showRoot: c.type === 'TR' && def.text.startsWith('1'), selected: null, focus: null, model: c.type === 'TR' };
    c.tree.root.expanded = true;
    el.addEventListener('keydown', (event) => key(c, event));
    el.addEventListener('focus', () => {
      const first = c.tree.focus || visible(c)[0];
      if (first && first.el) first.el.focus();
    });
    return el;
  }

  // "000000000,000000001" → [0, 1]; the empty path is the root.
  function path(text) {
    if (text === '') return [];
    const p = P.numbers(text);
    return p.length > MaxDepth || p.some((n) => Number.isNaN(n) || n < 0) ? null : p;
  }

  function at(c, p) {
    let n = c.tree.root;
    for (const i of p) {
      n = n.children[i];
      if (!n) return null;
    }
    return n;
  }

  function pathOf(c, target) {
    const walk = (n, p) => {
      if (n === target) return p;
      for (let i = 0; i < n.children.length; ++i) {
        const found = walk(n.children[i], [...p, i]);
        if (found) return found;
      }
      return null;
    };
    return walk(c.tree.root, []);
  }

  function setAttribute(c, key, value) {
    if (!c.tree.model) return false;
    const m = /^(na|nr|nn|tr_in|tr_cval|tr_cvis|tr_sel|tr_usel|tr_exp|tr_col)-(.*)$/.exec(key);
    if (!m) {
      if (/^(n[a-z]|tr_[a-z]+)-/.test(key)) console.warn('Ombrel: a tree node command the page does not know:', key);
      return false;
    }
    const p = path(m[2]);
    if (!p) {
      console.warn('Ombrel: a tree node command with a bad path:', key);
      return true;
    }
    const text = P.unescapeText(value, c.win.version());
    const t = c.tree;
    if (m[1] === 'na') {
      const parent = at(c, p.slice(0, -1));
      if (!parent || !p.length) return warnPath(key);
      const index = Math.min(p[p.length - 1], parent.children.length);
      parent.children.splice(index, 0, node(text));
    } else {
      const n = at(c, p);
      if (!n) return warnPath(key);
      switch (m[1]) {
        case 'nr': {
          if (!p.length) {
            t.root.children = [];
          } else {
            at(c, p.slice(0, -1)).children.splice(p[p.length - 1], 1);
          }
          if (t.selected && !pathOf(c, t.selected)) t.selected = null;
          if (t.focus && !pathOf(c, t.focus)) t.focus = null;
          break;
        }
        case 'nn': n.label = text; break;
        case 'tr_in': n.image = parseInt(value, 10); break;
        case 'tr_cval': n.checked = value === '1'; break;
        case 'tr_cvis': n.checkVisible = value === '1'; break;
        case 'tr_sel':
          t.selected = n;
          t.focus = n;
          for (let i = 1; i < p.length; ++i) at(c, p.slice(0, i)).expanded = true;
          break;
        case 'tr_usel': if (t.selected === n) t.selected = null; break;
        case 'tr_exp': n.expanded = true; break;
        case 'tr_col': n.expanded = false; break;
        default: break;
      }
    }
    draw(c);
    return true;
  }

  function warnPath(key) {
    console.warn('Ombrel: a tree node command for a node the tree does not have:', key);
    return true;
  }

  // The nodes on show, in order, with their level.
  function visible(c) {
    const out = [];
    const t = c.tree;
    const walk = (n, level) => {
      out.push({ n, level });
      if (n.expanded) for (const child of n.children) walk(child, level + 1);
    };
    if (t.showRoot) walk(t.root, 1);
    else for (const child of t.root.children) walk(child, 1);
    return out;
  }

  function draw(c) {
    const t = c.tree;
    const rows = visible(c);
    const hadFocus = c.el.contains(document.activeElement);
    if (!t.focus || !rows.some((r) => r.n === t.focus)) t.focus = rows.length ? rows[0].n : null;
    // One Tab stop: the node with the focus, or the tree while it has none.
    c.el.tabIndex = rows.length ? -1 : 0;
    c.el.replaceChildren(...rows.map(({ n, level }) => {
      const item = document.createElement('div');
      item.className = 'om-tree-item';
      item.setAttribute('role', 'treeitem');
      item.setAttribute('aria-level', String(level));
      item.setAttribute('aria-selected', t.selected === n ? 'true' : 'false');
      if (n.children.length) item.setAttribute('aria-expanded', n.expanded ? 'true' : 'false');
      item.style.paddingLeft = (level - 1) * 18 + 4 + 'px';
      item.tabIndex = t.focus === n ? 0 : -1;
      const twisty = document.createElement('span');
      twisty.className = 'om-tree-twisty';
      twisty.setAttribute('aria-hidden', 'true');
      twisty.textContent = n.children.length ? (n.expanded ? '▾' : '▸') : '';
      twisty.addEventListener('click', (event) => {
        event.stopPropagation();
        toggle(c, n);
      });
      item.append(twisty);
      if (n.checkVisible) {
        const box = document.createElement('span');
        box.className = 'om-tree-check';
        box.textContent = n.checked ? '☑' : '☐';
        box.setAttribute('aria-hidden', 'true');
        item.append(box);
        item.setAttribute('aria-checked', n.checked ? 'true' : 'false');
      }
      if (n.image > 0) item.append(picture(n.image));
      const label = document.createElement('span');
      label.className = 'om-tree-label';
      label.textContent = n.label;
      item.append(label);
      item.addEventListener('click', () => choose(c, n, false));
      item.addEventListener('dblclick', () => choose(c, n, true));
      // A right click selects the node for the context menu to act on; a
      // host's tree knows its selection only by a click.
      item.addEventListener('contextmenu', () => choose(c, n, false, !t.model));
      n.el = item;
      return item;
    }));
    if (hadFocus && t.focus && t.focus.el) t.focus.el.focus();
  }

  function picture(index) {
    const [fill, d] = Pictures[(index - 1) % Pictures.length];
    const span = document.createElement('span');
    span.className = 'om-tree-image';
    span.dataset.image = String(index);
    span.setAttribute('aria-hidden', 'true');
    span.innerHTML = `<svg viewBox="0 0 16 16" width="16" height="16"><path d="${d}" fill="${fill}" stroke="#0006" stroke-width=".6"/></svg>`;
    return span;
  }

  function send(c, action, n) {
    const p = pathOf(c, n);
    if (!p) return;
    if (c.tree.model) c.win.action(c, action, p.join(','));
    else if (action === 'Click' || action === 'DoubleClick') c.win.action(c, action, String(itemIndex(c, n)));
  }

  function itemIndex(c, n) {
    return c.tree.items ? c.tree.items.indexOf(n) : -1;
  }

  // A click selects the node (the application hears of it first), then tells of the click.
  function choose(c, n, double, click = true) {
    const t = c.tree;
    t.focus = n;
    if (t.selected !== n) {
      t.selected = n;
      send(c, 'tr_sel', n);
    }
    if (click) send(c, double ? 'DoubleClick' : 'Click', n);
    if (double && n.children.length) toggle(c, n);
    else draw(c);
    if (n.el) n.el.focus();
  }

  function toggle(c, n) {
    if (!n.children.length) return;
    n.expanded = !n.expanded;
    send(c, n.expanded ? 'tr_wexp' : 'tr_wcol', n);
    c.tree.focus = n;
    draw(c);
    if (n.el) n.el.focus();
  }

  function key(c, event) {
    const t = c.tree;
    const rows = visible(c);
    if (!rows.length) return;
    let i = rows.findIndex((r) => r.n === t.focus);
    if (i < 0) i = 0;
    const n = rows[i].n;
    let next = null;
    switch (event.key) {
      case 'ArrowDown': next = rows[Math.min(rows.length - 1, i + 1)].n; break;
      case 'ArrowUp': next = rows[Math.max(0, i - 1)].n; break;
      case 'Home': next = rows[0].n; break;
      case 'End': next = rows[rows.length - 1].n; break;
      case 'ArrowRight':
        if (n.children.length && !n.expanded) toggle(c, n);
        else if (n.expanded && n.children.length) next = n.children[0];
        break;
      case 'ArrowLeft': {
        if (n.expanded && n.children.length) toggle(c, n);
        else {
          const level = rows[i].level;
          for (let j = i - 1; j >= 0; --j) {
            if (rows[j].level < level) {
              next = rows[j].n;
              break;
            }
          }
        }
        break;
      }
      case 'Enter':
        choose(c, n, true);
        break;
      case ' ':
        choose(c, n, false);
        break;
      default: {
        const at = root.OmbrelComponents.typeAhead(t, event, rows.map((r) => r.n.label), i);
        if (at < 0) return;
        next = rows[at].n;
      }
    }
    event.preventDefault();
    if (next) {
      t.focus = next;
      draw(c);
      if (next.el) next.el.focus();
    }
  }

  // The hosts' trees: one item per node, its level by leading tabs.
  function setItems(c, items) {
    if (c.tree.model) return true;
    const t = c.tree;
    t.root = node('');
    t.root.expanded = true;
    t.items = [];
    const stack = [t.root];
    for (const item of items) {
      const level = Math.min(MaxDepth, item.length - item.replace(/^\t+/, '').length);
      const n = node(item.replace(/^\t+/, ''));
      n.expanded = true;
      while (stack.length > level + 1) stack.pop();
      const parent = stack[stack.length - 1];
      parent.children.push(n);
      stack.push(n);
      t.items.push(n);
    }
    draw(c);
    return true;
  }

  Widgets.tree = { create, setAttribute, setItems, path };
})(typeof self !== 'undefined' ? self : this);
