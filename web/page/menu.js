// Menus: the class library's menu bar ("U"), whose creation text describes
// its menus ("M2<enabled><tag>", label, number of entries; "N1<enabled><tag>",
// label; "-" labels a separator), and the hosts' menus ("Menu", "MB", "MI")
// with items such as "File/Open", and their context menus ("PopupMenu").
// Choosing an item sends "S" with its tag (the class library) or "Click"
// with its index (the hosts). F10 or Alt reaches the bar, a right click, the
// context-menu key or Shift+F10 a context menu; arrows move, a letter goes
// to the next item it begins, Enter chooses, Esc closes.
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

  // A menu bar, or a pop-up menu ("PopupMenu", the hosts' context menu of
  // the component whose tag its text names), which shows at the pointer or
  // at the focused element and is hidden until then.
  function create(c, def) {
    const popup = c.type === 'PopupMenu';
    const el = document.createElement('div');
    el.className = popup ? 'om-popup-menu' : 'om-menubar';
    el.setAttribute('role', popup ? 'menu' : 'menubar');
    el.setAttribute('aria-label', popup ? 'Context menu' : 'Menu');
    c.el = el;
    c.menu = { entries: [], byTag: new Map(), open: [], model: c.type === 'U', popup, root: { menu: true, children: [] } };
    if (popup) {
      el.hidden = true;
      el.dataset.for = def.text;
    }
    if (c.menu.model && def.text) {
      try {
        build(c, parseDescription(def.text));
      } catch (error) {
        console.warn(`Ombrel: the menu bar "${c.tag}" could not be read: ${error.message}`);
      }
    }
    el.addEventListener('keydown', (event) => key(c, event));
    // What had the focus before the bar took it gets it back after a choice.
    el.addEventListener('focusin', (event) => {
      if (popup || el.contains(event.relatedTarget)) return;
      c.menu.before = event.relatedTarget;
      c.menu.beforeComponent = event.relatedTarget && event.relatedTarget.closest('[data-tag]');
    });
    return el;
  }

  function build(c, entries) {
    const m = c.menu;
    closeAll(c);
    m.entries = entries;
    m.root.children = entries;
    m.byTag.clear();
    c.el.replaceChildren(...entries.map((e) => item(c, e, !m.popup)));
    // One stop of the tab order on the bar: its first item.
    const first = entries.find((e) => e.el && e.el.getAttribute('role') === 'menuitem');
    if (first && !m.popup) first.el.tabIndex = 0;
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
    // The pointer on an item of an open menu closes the sub-menus beside it,
    // and opens its own.
    el.addEventListener('mouseenter', () => {
      if (onBar ? !m.open.length || m.open.includes(e) : !m.open.length && !m.popup) return;
      if (!onBar) closeBelow(c, parentOf(c, e));
      if (e.menu && e.enabled) openMenu(c, e, false);
      else if (onBar) closeAll(c);
    });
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
      // A click on the bar opens or closes its menu; on a sub-menu's parent it opens the sub-menu.
      el.addEventListener('click', (event) => {
        event.stopPropagation();
        if (!e.enabled) return;
        if (onBar && m.open.includes(e)) closeFrom(c, e);
        else openMenu(c, e, false);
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

  // The menu that holds an entry: null for the bar's own, the pop-up's root for its first level.
  function parentOf(c, target) {
    const walk = (list, parent) => {
      for (const e of list) {
        if (e === target) return parent;
        const found = walk(e.children, e);
        if (found !== undefined) return found;
      }
      return undefined;
    };
    const found = walk(c.menu.entries, null);
    return found === null && c.menu.popup ? c.menu.root : found;
  }

  function openMenu(c, e, focusFirst) {
    const m = c.menu;
    // Menus open as a chain from the bar: those not on the way to this one close.
    const keep = [];
    for (let p = parentOf(c, e); p && p !== m.root; p = parentOf(c, p)) keep.unshift(p);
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

  // Closes the menus opened below this one.
  function closeBelow(c, e) {
    const m = c.menu;
    const next = e === m.root ? m.open[0] : m.open[m.open.indexOf(e) + 1];
    if (next && (e === m.root || m.open.includes(e))) closeFrom(c, next);
  }

  function closeAll(c) {
    const m = c.menu;
    for (const open of m.open) hide(open);
    m.open = [];
    if (m.popup && m.shown) {
      m.shown = false;
      c.el.hidden = true;
    }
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

  // After a choice or Esc the focus goes back where it was before the menu
  // took it (to its component, when the application drew it anew), else to
  // `fallback`.
  function giveBack(c, fallback) {
    const m = c.menu;
    for (const el of [m.before, m.beforeComponent, fallback]) {
      if (!el || !el.isConnected || el.closest('[inert]') || !el.getClientRects().length) continue;
      el.focus();
      if (document.activeElement === el) return;
    }
  }

  function topOf(c, e) {
    let t = e;
    for (let p = parentOf(c, t); p && p !== c.menu.root; p = parentOf(c, t)) t = p;
    return t;
  }

  function choose(c, e) {
    if (!e.enabled) return;
    closeAll(c);
    giveBack(c, c.menu.popup ? null : topOf(c, e).el);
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
    const moveTop = (step) => {
      if (m.popup) return;
      const i = top.indexOf(topOf(c, e));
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
        else if (parent && !parent.onBar && parent !== m.root) {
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
      case 'Home':
      case 'End':
        if (e.onBar) moveTop(event.key === 'Home' ? -top.indexOf(e) : top.length - 1 - top.indexOf(e));
        else focusIn(parent, event.key === 'Home' ? 0 : -1);
        break;
      case 'Enter':
      case ' ':
        if (e.menu) openMenu(c, e, true);
        else choose(c, e);
        break;
      case 'Escape':
        if (parent && parent !== m.root) {
          closeFrom(c, parent);
          parent.el.focus();
        } else {
          closeAll(c);
          giveBack(c, null);
        }
        break;
      case 'Tab':
        // The focus goes on from where it was before the menu.
        closeAll(c);
        if (m.popup) giveBack(c, null);
        return;
      default: {
        // Type-ahead among the items beside the focused one.
        const items = e.onBar ? top : choosable(parent);
        const at = root.OmbrelComponents.typeAhead(m, event, items.map((x) => x.label), items.indexOf(e));
        if (at < 0) return;
        items[at].el.focus();
      }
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
    event.preventDefault();
    first.focus();
    return true;
  }
  document.addEventListener('keydown', (event) => {
    altAlone = event.key === 'Alt' && !event.ctrlKey && !event.shiftKey && !event.metaKey;
    if (event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.key === 'F10' && !event.shiftKey) reachBar(event);
    else if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) openByKey(event);
  });
  document.addEventListener('keyup', (event) => {
    if (event.key === 'Alt' && altAlone) reachBar(event);
    altAlone = false;
  });

  function created(c) {
    c.el.omComponent = c;
  }

  // The context menu for an element: the pop-up menu of its window whose
  // text names the element's component, or a component holding it. `path`:
  // the element and its ancestors, as they were when the event began.
  function contextMenu(path) {
    const win = path.find((el) => el.dataset && el.dataset.window);
    if (!win) return null;
    const menus = [...win.querySelectorAll('.om-popup-menu')].filter((el) => el.closest('[data-window]') === win);
    for (const el of path) {
      if (el === win) break;
      const menu = el.dataset && el.dataset.tag && menus.find((m) => m.dataset.for === el.dataset.tag);
      if (menu && menu.omComponent && menu.omComponent.menu.entries.length) return { c: menu.omComponent, owner: el };
    }
    return null;
  }

  // Shows the menu with its top left corner at (x, y) of the viewport, kept
  // within it, over its window; its first item takes the focus, which goes
  // back to `invoker` after.
  function showPopup(c, x, y, invoker) {
    const m = c.menu;
    const section = c.el.closest('[data-window]');
    if (c.el.parentElement !== section) section.append(c.el);
    closeAll(c);
    c.el.hidden = false;
    m.shown = true;
    m.before = invoker;
    m.beforeComponent = invoker && invoker.closest('[data-tag]');
    const box = section.getBoundingClientRect();
    const width = c.el.offsetWidth;
    const height = c.el.offsetHeight;
    const left = Math.max(0, Math.min(x, innerWidth - width));
    const topAt = Math.max(0, Math.min(y, innerHeight - height));
    c.el.style.left = left - box.left - section.clientLeft + 'px';
    c.el.style.top = topAt - box.top - section.clientTop + 'px';
    focusIn(m.root, 0);
    watchOutside(c);
  }

  function ancestors(el) {
    const path = [];
    for (let at = el; at; at = at.parentElement) path.push(at);
    return path;
  }

  // A right click (or the context-menu key, as the browser passes it on).
  document.addEventListener('contextmenu', (event) => {
    if (event.target.closest && event.target.closest('.om-popup-menu')) {
      event.preventDefault();
      return;
    }
    const found = contextMenu(event.composedPath());
    if (!found) return;
    event.preventDefault();
    if (found.c.menu.shown) return;
    const active = document.activeElement;
    const invoker = active && active !== document.body ? active : found.owner;
    showPopup(found.c, event.clientX, event.clientY, invoker);
  });

  // The context-menu key and Shift+F10: the menu opens at the focused element
  // (a grid's focused cell).
  function openByKey(event) {
    const active = document.activeElement;
    const found = active && contextMenu(ancestors(active));
    if (!found) return;
    event.preventDefault();
    const cell = active.getAttribute('aria-activedescendant');
    const anchor = (cell && document.getElementById(cell)) || active;
    const box = anchor.getBoundingClientRect();
    showPopup(found.c, box.left, box.bottom, active);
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
