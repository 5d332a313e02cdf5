// Menus: the class library's menu bar ("U"), whose creation text describes
// its menus ("M2<enabled><tag>", label, number of entries; "N1<enabled><tag>",
// label; "-" labels a separator), and the hosts' menus ("Menu", "MB", "MI")
// with items such as "File/Open". Choosing an item sends "S" with its tag
// (the class library) or "Click" with its index (the hosts). F10 or Alt
// reaches the bar; arrows move, Enter chooses, Esc closes.
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;
  const Widgets = root.OmbrelWidgets = root.OmbrelWidgets || {};
  const MaxDepth = 16;

  // The description's own escapes: "\n" between fields, "\\" for a backslash.
  function fields(text) {
    const out = [];
    let current = '';
    for (let i = 0; i < text.length; ++i) {
      const ch = text[i];
      if (ch === '\\' && i + 1 < text.length) {
        const next = text[++i];
        if (next === 'n') {
          out.push(current);
          current = '';
        } else {
          current += next;
        }
      } else if (ch === '\n') {
        out.push(current);
        current = '';
      } else {
        current += ch;
      }
    }
    if (current) out.push(current);
    return out;
  }

  // The entries of a menu bar's description, menus holding their entries.
  function parseDescription(text) {
    const f = fields(text);
    let i = 0;
    const entry = (depth) => {
      const head = f[i++] || '';
      const m = /^([MN])\d([01])(.*)$/.exec(head);
      if (!m) throw new Error(`a menu entry the page does not know: "${head}"`);
      const e = { menu: m[1] === 'M', enabled: m[2] === '1', tag: m[3], label: f[i++] || '', children: [] };
      if (e.menu) {
        const count = Math.max(0, Math.min(1000, parseInt(f[i++], 10) || 0));
        for (let k = 0; k < count && i < f.length; ++k) {
          if (depth >= MaxDepth) throw new Error('menus nested too deep');
          e.children.push(entry(depth + 1));
        }
      }
      return e;
    };
    const top = [];
    while (i < f.length) top.push(entry(0));
    return top;
  }

  // The hosts' items: "File/Open" is Open in the File menu; "-" a separator.
  function parseItems(items) {
    const top = [];
    items.forEach((item, index) => {
      const parts = item.split('/');
      let level = top;
      parts.forEach((part, depth) => {
        const last = depth === parts.length - 1;
        let e = last ? null : level.find((x) => x.menu && x.label === part);
        if (!e) {
          e = { menu: !last, enabled: true, tag: last ? String(index) : '', label: part, children: [], index: last ? index : -1 };
          level.push(e);
        }
        level = e.children;
      });
    });
    // A bar of items only still opens as one menu.
    return top;
  }

  function create(c, def) {
    const el = document.createElement('div');
    el.className = 'om-menubar';
    el.setAttribute('role', 'menubar');
    el.setAttribute('aria-label', 'Menu');
    c.el = el;
    c.menu = { entries: [], byTag: new Map(), open: [], model: c.type === 'U' };
    if (c.menu.model && def.text) {
      try {
        build(c, parseDescription(def.text));
      } catch (error) {
        console.warn(`Ombrel: the menu bar "${c.tag}" could not be read: ${error.message}`);
      }
    }
    el.addEventListener('keydown', (event) => key(c, event));
    return el;
  }

  function build(c, entries) {
    const m = c.menu;
    m.entries = entries;
    m.byTag.clear();
    c.el.replaceChildren(...entries.map((e) => item(c, e, true)));
    // One stop of the tab order on the bar: its first item.
    const first = entries.find((e) => e.el && e.el.getAttribute('role') === 'menuitem');
    if (first) first.el.tabIndex = 0;
  }

  function item(c, e, onBar) {
    const m = c.menu;
    if (e.label === '-' && !e.menu) {
      const sep = document.createElement('div');
      sep.className = 'om-menu-separator';
      sep.setAttribute('role', 'separator');
      e.el = sep;
      return sep;
    }
    const el = document.createElement('div');
    el.className = onBar ? 'om-menubar-item' : 'om-menu-item';
    el.setAttribute('role', 'menuitem');
    el.tabIndex = -1;
    el.textContent = e.label;
    el.dataset.item = e.tag;
    if (!e.enabled) el.setAttribute('aria-disabled', 'true');
    e.el = el;
    e.onBar = onBar;
    if (e.tag) m.byTag.set(e.tag, e);
    if (e.menu) {
      el.setAttribute('aria-haspopup', 'menu');
      el.setAttribute('aria-expanded', 'false');
      const popup = document.createElement('div');
      popup.className = 'om-menu';
      popup.setAttribute('role', 'menu');
      popup.setAttribute('aria-label', e.label);
      popup.hidden = true;
      popup.append(...e.children.map((child) => item(c, child, false)));
      e.popup = popup;
      const holder = document.createElement('div');
      holder.className = 'om-menu-holder';
      holder.append(el, popup);
      el.addEventListener('click', (event) => {
        event.stopPropagation();
        if (!e.enabled) return;
        if (m.open.includes(e)) closeFrom(c, e);
        else openMenu(c, e, false);
      });
      el.addEventListener('mouseenter', () => {
        if (m.open.length && !m.open.includes(e)) openMenu(c, e, false);
      });
      e.holder = holder;
      return holder;
    }
    el.addEventListener('click', (event) => {
      event.stopPropagation();
      choose(c, e);
    });
    return el;
  }

  function parentOf(c, target) {
    const walk = (list, parent) => {
      for (const e of list) {
        if (e === target) return parent;
        const found = walk(e.children, e);
        if (found !== undefined) return found;
      }
      return undefined;
    };
    return walk(c.menu.entries, null);
  }

  function openMenu(c, e, focusFirst) {
    const m = c.menu;
    const parent = parentOf(c, e);
    // Menus open as a chain from the bar: those not on the way to this one close.
    const keep = [];
    for (let p = parent; p; p = parentOf(c, p)) keep.unshift(p);
    for (const open of [...m.open]) if (!keep.includes(open)) hide(open);
    m.open = [...keep, e];
    e.popup.hidden = false;
    e.el.setAttribute('aria-expanded', 'true');
    if (focusFirst) focusIn(e, 0);
    else if (e.onBar) e.el.focus();
    watchOutside(c);
  }

  function hide(e) {
    if (e.popup) e.popup.hidden = true;
    if (e.el) e.el.setAttribute('aria-expanded', 'false');
  }

  function closeFrom(c, e) {
    const m = c.menu;
    const at = m.open.indexOf(e);
    if (at < 0) return;
    for (const open of m.open.slice(at)) hide(open);
    m.open = m.open.slice(0, at);
  }

  function closeAll(c) {
    for (const open of c.menu.open) hide(open);
    c.menu.open = [];
  }

  function watchOutside(c) {
    if (c.menu.watching) return;
    c.menu.watching = (event) => {
      if (c.el.contains(event.target)) return;
      closeAll(c);
      document.removeEventListener('pointerdown', c.menu.watching, true);
      c.menu.watching = null;
    };
    document.addEventListener('pointerdown', c.menu.watching, true);
  }

  function choosable(e) {
    return e.children.filter((x) => x.el && x.el.getAttribute('role') === 'menuitem');
  }

  function focusIn(e, index) {
    const items = choosable(e);
    if (!items.length) return;
    items[(index + items.length) % items.length].el.focus();
  }

  function choose(c, e) {
    if (!e.enabled) return;
    closeAll(c);
    if (c.menu.model) c.win.action(c, 'S', e.tag);
    else c.win.action(c, 'Click', String(e.index));
  }

  function entryOf(c, el) {
    for (const e of c.menu.byTag.values()) if (e.el === el) return e;
    const walk = (list) => {
      for (const e of list) {
        if (e.el === el) return e;
        const found = walk(e.children);
        if (found) return found;
      }
      return null;
    };
    return walk(c.menu.entries);
  }

  function key(c, event) {
    const m = c.menu;
    const e = entryOf(c, document.activeElement);
    if (!e) return;
    const parent = parentOf(c, e);
    const top = m.entries.filter((x) => x.el && x.el.getAttribute('role') === 'menuitem');
    const topOf = (x) => {
      let t = x;
      for (let p = parentOf(c, t); p; p = parentOf(c, t)) t = p;
      return t;
    };
    const moveTop = (step) => {
      const i = top.indexOf(topOf(e));
      const next = top[(i + step + top.length) % top.length];
      const wasOpen = m.open.length > 0;
      closeAll(c);
      top.forEach((x) => { x.el.tabIndex = x === next ? 0 : -1; });
      if (wasOpen && next.menu) openMenu(c, next, true);
      else next.el.focus();
    };
    switch (event.key) {
      case 'ArrowRight':
        if (e.onBar) moveTop(1);
        else if (e.menu) openMenu(c, e, true);
        else moveTop(1);
        break;
      case 'ArrowLeft':
        if (e.onBar) moveTop(-1);
        else if (parent && !parent.onBar) {
          closeFrom(c, parent);
          parent.el.focus();
        } else moveTop(-1);
        break;
      case 'ArrowDown':
        if (e.onBar) {
          if (e.menu) openMenu(c, e, true);
        } else focusIn(parent, choosable(parent).indexOf(e) + 1);
        break;
      case 'ArrowUp':
        if (e.onBar) {
          if (e.menu) {
            openMenu(c, e, false);
            focusIn(e, -1);
          }
        } else focusIn(parent, choosable(parent).indexOf(e) - 1);
        break;
      case 'Enter':
      case ' ':
        if (e.menu) openMenu(c, e, true);
        else choose(c, e);
        break;
      case 'Escape':
        if (parent) {
          closeFrom(c, parent);
          parent.el.focus();
        } else {
          closeAll(c);
          if (m.before && m.before.isConnected) m.before.focus();
        }
        break;
      case 'Tab':
        closeAll(c);
        return;
      default:
        return;
    }
    event.preventDefault();
    event.stopPropagation();
  }

  function setAttribute(c, key, value) {
    const mm = /^m_(.+)$/.exec(key);
    if (!mm || !c.menu.model) return false;
    const e = c.menu.byTag.get(mm[1]);
    if (!e) {
      console.warn('Ombrel: a menu item the bar does not have:', key);
      return true;
    }
    if (value[0] === 'e') {
      e.enabled = value[1] === '1';
      if (e.enabled) e.el.removeAttribute('aria-disabled');
      else e.el.setAttribute('aria-disabled', 'true');
    } else if (value[0] === 'l') {
      e.label = P.unescapeText(value.substring(1), c.win.version());
      e.el.textContent = e.label;
    } else {
      console.warn('Ombrel: a menu item change the page does not know:', key, value);
    }
    return true;
  }

  function setItems(c, items) {
    if (c.menu.model) return true;
    build(c, parseItems(items));
    return true;
  }

  // F10, or Alt pressed and let go alone, takes the focus to the menu bar of
  // the window that has it (or the last window).
  let altAlone = false;
  function reachBar(event) {
    const active = document.activeElement;
    const win = (active && active.closest && active.closest('[data-window]')) ||
      [...document.querySelectorAll('#desktop [data-window]')].pop();
    const bar = win && win.querySelector('.om-menubar');
    if (!bar) return false;
    const first = bar.querySelector('[role="menuitem"][tabindex="0"]') || bar.querySelector('[role="menuitem"]');
    if (!first) return false;
    const c = bar.omComponent;
    if (c) c.menu.before = active;
    event.preventDefault();
    first.focus();
    return true;
  }
  document.addEventListener('keydown', (event) => {
    altAlone = event.key === 'Alt' && !event.ctrlKey && !event.shiftKey && !event.metaKey;
    if (event.key === 'F10' && !event.shiftKey && !event.ctrlKey && !event.altKey && !event.defaultPrevented) reachBar(event);
  });
  document.addEventListener('keyup', (event) => {
    if (event.key === 'Alt' && altAlone) reachBar(event);
    altAlone = false;
  });

  function created(c) {
    c.el.omComponent = c;
  }

  Widgets.menu = {
    create: (c, def, win) => {
      const el = create(c, def, win);
      c.el = el;
      created(c);
      return el;
    },
    setAttribute, setItems, parseDescription, parseItems,
  };
})(typeof self !== 'undefined' ? self : this);
