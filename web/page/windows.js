// The application's windows in the page: each window and page made from its
// type's definition, its components placed (by pixels, or in a grid or a
// binder panel), named for a screen reader, kept modal, given the focus and
// taking it back as they close; the values and attributes the server sends
// them, and the values typed into them, sent before any action.
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;
  const Components = root.OmbrelComponents;
  const Layout = root.OmbrelLayout;
  const $ = (id) => document.getElementById(id);

  function placeWindow(win, x, y) {
    const el = win.el;
    if (x === null || y === null) {
      el.classList.add('om-centered');
    } else {
      el.style.left = x + 'px';
      el.style.top = y + 'px';
    }
  }

  // The controls Tab reaches inside an element.
  function tabStops(el) {
    return [...el.querySelectorAll('input, textarea, select, button, a[href], [tabindex]')]
      .filter((each) => each.tabIndex >= 0 && !each.disabled && !each.closest('[hidden], [inert]') && each.getClientRects().length);
  }

  // Gives the focus to the first of the elements that takes it: one still in
  // a window on show that takes input.
  function focusOneOf(...elements) {
    for (const el of elements) {
      if (!el || !el.isConnected || !$('desktop').contains(el) || el.closest('[inert]') || el.disabled ||
          !el.getClientRects().length) continue;
      el.focus();
      if (document.activeElement === el) return true;
    }
    return false;
  }

  function focusComponent(c) {
    const target = c.input || c.el;
    if (target && typeof target.focus === 'function') target.focus();
  }

  // What a component is called when the application put no label beside it
  // and it carries no text of its own: its kind, never its internal tag.
  const KindNames = {
    field: 'Text field', area: 'Text area', list: 'List', choice: 'Choice', table: 'Table', tree: 'Tree', menu: 'Menu bar',
  };

  // The rows and columns a component covers overlap those of another.
  const overlaps = (a0, a1, b0, b1) => a0 < b1 && b0 < a1;
  const box = (c) => ({ x: c.def.x || 0, y: c.def.y || 0, w: Math.max(1, c.def.width || 1), h: Math.max(1, c.def.height || 1) });

  // The label the application put beside a component: the nearest one
  // before it on its line with nothing between them, else the one right
  // above it with nothing between.
  function labelBeside(c, labels, others) {
    const b = box(c);
    const between = (l, inside) => others.some((o) => o !== c && o !== l && inside(box(o)));
    let best = null;
    for (const l of labels) {
      const a = box(l);
      if (overlaps(a.y, a.y + a.h, b.y, b.y + b.h) && a.x < b.x && (!best || a.x > box(best).x)) best = l;
    }
    if (best && !between(best, (o) => overlaps(o.y, o.y + o.h, b.y, b.y + b.h) && o.x > box(best).x && o.x < b.x)) return best;
    best = null;
    for (const l of labels) {
      const a = box(l);
      // Close above: no further than the label is high.
      const near = a.y < b.y && b.y - (a.y + a.h) <= a.h;
      if (near && overlaps(a.x, a.x + a.w, b.x, b.x + b.w) && (!best || a.y > box(best).y)) best = l;
    }
    if (best && !between(best, (o) => overlaps(o.x, o.x + o.w, b.x, b.x + b.w) && o.y > box(best).y && o.y < b.y)) return best;
    return null;
  }

  // Each component a screen reader must name takes the label beside it, or
  // its own text, or the name of its kind.
  function labelFields(win) {
    const all = [...win.components.values()].filter((c) => c.kind !== 'window-component' && c.kind !== 'panel');
    const labels = all.filter((c) => c.kind === 'label' && c.el.textContent.trim());
    for (const c of all) {
      if (!KindNames[c.kind] || c.labelled) continue;
      const label = labelBeside(c, labels, all);
      if (label) {
        c.input.setAttribute('aria-labelledby', label.el.id);
        c.input.removeAttribute('aria-label');
        c.labelled = true;
      } else if (!c.input.getAttribute('aria-label')) {
        c.input.setAttribute('aria-label', c.def.text && !['field', 'area', 'list', 'choice'].includes(c.kind) ? c.def.text : KindNames[c.kind]);
      }
    }
    // A button that shows no text yet (an image button whose image is not
    // there) is named by its kind until its text comes.
    for (const c of all) {
      if (c.kind !== 'button' || c.el.textContent.trim() || c.el.getAttribute('aria-label')) continue;
      c.el.setAttribute('aria-label', 'Button');
      c.el.dataset.fallbackName = '1';
    }
  }

  // ctx: { state(), send(lines), group(lines), screens }: the connection's state and
  // its sending, and the character screens.
  function create(ctx) {
    const { state, send, group } = ctx;
    const Screens = ctx.screens;

    function valueLine(win, c) {
      const s = state();
      return `VC|${win.token}|${c.tag}|${P.escapeValue(c.getValue(), s.version)}`;
    }

    // Values typed since they were last sent; they go before any action.
    function takeChanges() {
      const s = state();
      const lines = [];
      for (const win of s.windows.values()) {
        for (const c of win.dirty) lines.push(valueLine(win, c));
        win.dirty.clear();
      }
      return lines;
    }

    function makeWindow(token, title, width, height) {
      const s = state();
      const el = document.createElement('section');
      el.className = 'om-window';
      el.dataset.window = token;
      el.setAttribute('role', 'dialog');
      const header = document.createElement('header');
      header.className = 'om-title';
      const caption = document.createElement('h2');
      caption.id = `om-title-${token}`;
      caption.textContent = title;
      el.setAttribute('aria-labelledby', caption.id);
      // A window without a title is still named, by its application.
      el.setAttribute('aria-label', title || (s && s.app) || 'Application window');
      const close = document.createElement('button');
      close.type = 'button';
      close.className = 'om-close';
      close.setAttribute('aria-label', `Close ${title || 'window'}`);
      close.textContent = '×';
      header.append(caption, close);
      const content = document.createElement('div');
      content.className = 'om-content';
      // A window of no size takes the size of what it holds.
      if (width > 0) content.style.width = width + 'px';
      if (height > 0) content.style.height = height + 'px';
      el.append(header, content);
      const win = {
        token, el, content, caption, components: new Map(), dirty: new Set(), windowComponent: null,
        keys: new Set(), screen: false,
        version: () => state().version,
        changed: (c) => win.dirty.add(c),
        commit: (c) => {
          if (!win.dirty.has(c)) return;
          win.dirty.delete(c);
          send([valueLine(win, c)]);
        },
        action: (c, action, value) => {
          group([...takeChanges(), `A|${token}|${c.tag}|${action}|${P.escapeValue(value, state().version)}`]);
        },
        // A component's own state the user changed, such as a table's selection.
        attributeChange: (c, key, value) => {
          group([...takeChanges(), `AC|${token}|${c.tag}|${key}|${P.escapeValue(value, state().version)}`]);
        },
        focus: (c) => focusComponent(c),
        component: (tag) => win.components.get(tag),
        members: (group) => [...win.components.values()].filter((each) => each.kind === 'radio' && each.group === group),
        attributeOnly: (c, key, value) => windowAttribute(win, c, key, value),
      };
      close.addEventListener('click', () => closeByUser(win));
      // Where the focus was last in the window, for when a window above it closes.
      el.addEventListener('focusin', (event) => { win.lastFocus = event.target; });
      el.addEventListener('keydown', (event) => modalKey(win, event));
      return win;
    }

    // The person closes a window: the application hears it after what was typed.
    function closeByUser(win) {
      const changes = takeChanges();
      send([...(changes.length ? ['BG', ...changes, 'EG'] : []), `DW|${win.token}`]);
      removeWindow(win.token);
    }

    // A modal window keeps Tab among its own controls, round from the last to
    // the first, and Esc closes it as its close button does.
    function modalKey(win, event) {
      if (!win.modal || win.page || win.screen || event.defaultPrevented) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        closeByUser(win);
        return;
      }
      if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
      const stops = tabStops(win.el);
      const active = document.activeElement;
      const inside = active !== win.el && win.el.contains(active);
      const beyond = stops.filter((each) => active.compareDocumentPosition(each) &
        (event.shiftKey ? Node.DOCUMENT_POSITION_PRECEDING : Node.DOCUMENT_POSITION_FOLLOWING));
      if (inside && beyond.some((each) => !active.contains(each))) return;
      event.preventDefault();
      const next = stops.length ? stops[event.shiftKey ? stops.length - 1 : 0] : win.el;
      next.focus();
    }

    // A window closed: the focus goes back to what opened it (or to its
    // component, when the application drew that anew), else to where it was in
    // the window now on top, else to that window's first control.
    function focusAfter(win) {
      const s = state();
      const top = [...s.order].reverse().map((t) => s.windows.get(t)).find((w) => w && !w.page && !w.el.inert);
      if (focusOneOf(...(win.opener || []), top && top.lastFocus)) return;
      if (top) focusFirst(top);
    }

    // `replaced`: a window of that token takes its place, and the focus.
    function removeWindow(token, replaced) {
      const s = state();
      const win = s.windows.get(token);
      if (!win) return;
      const active = document.activeElement;
      const hadFocus = !active || active === document.body || win.el.contains(active);
      win.el.remove();
      s.windows.delete(token);
      s.order = s.order.filter((t) => t !== token);
      if (win.modal) updateModal();
      if (hadFocus && !replaced && !win.page) focusAfter(win);
    }

    // While a modal window is on show, the other windows take no input.
    function updateModal() {
      const s = state();
      const modal = [...s.order].reverse().map((t) => s.windows.get(t)).find((w) => w && w.modal && !w.page);
      for (const w of s.windows.values()) {
        if (w.page) continue;
        w.el.inert = !!modal && w !== modal;
        w.el.classList.toggle('om-modal', w === modal);
      }
      if (modal && !modal.el.contains(document.activeElement)) focusFirst(modal);
    }

    // What a window's own component (or any component) carries beyond what the
    // component draws: the title, the function keys, the tab order.
    function windowAttribute(win, c, key, value) {
      if (c.kind === 'window-component') {
        switch (key) {
          case 't':
            win.caption.textContent = value;
            return;
          case 'fkeys':
            win.keys = new Set(value.split(/[,;\t ]+/).filter(Boolean));
            return;
          case 'accept':
            Screens.acceptShown();
            return;
          case 'modal':
            // The class library pads the flag with blanks.
            win.modal = value.trim() === '1';
            updateModal();
            return;
          case 'waitkey':
          case 'resize':
            return;
          default:
            break;
        }
      }
      if (Screens.attribute(c, key, value)) return;
      if (key === 'tbor') {
        value.split(',').forEach((tag, index) => {
          const each = win.components.get(tag);
          if (each) each.input.tabIndex = 0 + index + 1;
        });
        return;
      }
      // A page, or a window with an anchoring panel, places by pixels whatever it
      // is told; the root panel fills its window.
      const mayAdopt = Layout.GridKeys.has(key) && !win.layout && !win.page && c.tag !== 'MainPanel' &&
        ![...win.components.values()].some((each) => each.type === 'Ap');
      if (Layout.constrain(c, key, value, mayAdopt)) return;
      if (c.layoutKind === 'binder' && key === 'p') {
        c.page = value;
        root.OmbrelTabs.showPage(c, value);
        return;
      }
      if (win.layout && (key === 'borders' || key === 'bor')) {
        Layout.borders(c.el, value);
        return;
      }
      if (Layout.GridKeys.has(key)) return;
      // Kept on the element, so that what the page does not draw still shows in the DOM.
      c.el.setAttribute(`data-attr-${key.replace(/[^a-zA-Z0-9_-]/g, '_')}`, value);
    }

    function addComponent(win, def) {
      const c = Components.createComponent(def, win);
      win.components.set(def.tag, c);
      if (c.kind === 'window-component') {
        win.windowComponent = c;
        win.el.append(c.el);
        return c;
      }
      if (win.layout) {
        Layout.attach(win, c);
        labelFields(win);
        return c;
      }
      const el = c.el;
      if (def.x !== null) el.style.left = def.x + 'px';
      if (def.y !== null) el.style.top = def.y + 'px';
      if (def.width) el.style.width = def.width + 'px';
      if (def.height) el.style.height = def.height + 'px';
      win.content.append(pixelHolder(win, c));
      labelFields(win);
      return c;
    }

    // A panel of a host's window (its creation text names its parent panel)
    // holds the plain components that follow it, at places within it; the
    // first appends to the window itself. Character screens stay flat.
    function pixelHolder(win, c) {
      if (win.page) return c.el;
      if (c.kind === 'panel' && (c.type === 'G' || c.type === 'Panel')) {
        const parent = c.def.text && win.components.get(c.def.text);
        win.pixelPanel = c;
        if (parent && parent.pixelPanel) {
          parent.el.append(c.el);
          c.pixelPanel = true;
          return document.createDocumentFragment();
        }
        c.pixelPanel = true;
        return c.el;
      }
      if (win.pixelPanel) {
        win.pixelPanel.el.append(c.el);
        return document.createDocumentFragment();
      }
      return c.el;
    }

    function defineType(type, lines) {
      const s = state();
      s.types[type] = lines;
    }

    function applyDefinition(win, lines) {
      const s = state();
      let tag = '';
      for (const line of lines) {
        const d = P.parseDefinitionLine(line, tag, s.version);
        if (!d) {
          console.warn('Ombrel: a definition line the page does not know:', line);
          continue;
        }
        tag = d.tag;
        if (d.kind === 'component') {
          if (!win.components.has(d.tag)) addComponent(win, d);
        } else {
          const c = win.components.get(d.tag);
          if (c) c.setAttribute(d.key, d.value, d.qualifier);
          else console.warn('Ombrel: an attribute of an unknown component:', line);
        }
      }
    }

    // Every window knows its root panel, which the class library names in
    // updates; its grid windows lay their panels out in it.
    function addMainPanel(win, type, lines) {
      const s = state();
      const grid = Layout.usesGrid(type, lines, (line) => P.parseDefinitionLine(line, '', s.version));
      const main = Components.createComponent({ tag: 'MainPanel', type: 'G', text: '', x: 0, y: 0, width: 0, height: 0 }, win);
      main.el = Layout.mainPanel(win, grid) || main.el;
      main.el.dataset.tag = 'MainPanel';
      win.components.set('MainPanel', main);
      if (!grid) return;
      win.el.classList.add('om-gridded');
      main.container = true;
      main.layoutKind = 'grid';
      main.children = [];
      main.childAdded = (child) => {
        main.children.push(child);
        Layout.relayout(main);
      };
      win.layout = { main, current: null };
    }

    function createWindow(type, token, x, y, width, height, title) {
      const s = state();
      // What opens a window takes the focus back when it closes.
      const active = document.activeElement;
      const old = s.windows.get(token);
      const opener = old && old.el.contains(active) ? old.opener : [active, active && active.closest('[data-tag]')];
      if (old) removeWindow(token, true);
      const win = makeWindow(token, title, width, height);
      win.opener = opener;
      s.windows.set(token, win);
      s.order.push(token);
      addMainPanel(win, type, s.types[type] || []);
      applyDefinition(win, s.types[type] || []);
      placeWindow(win, x, y);
      $('desktop').append(win.el);
      focusFirst(win);
      return win;
    }

    // A window shown takes the focus on its first control (not its menu bar),
    // unless the application has put it in the window already; a window with
    // none takes it itself.
    function focusFirst(win) {
      setTimeout(() => {
        if (!win.el.isConnected || win.el.contains(document.activeElement)) return;
        // Only the window's own content: a page's hidden title bar holds a button too.
        const first = tabStops(win.content).find((el) => !el.closest('.om-menubar'));
        if (first) first.focus();
        else if (!win.page) {
          win.el.tabIndex = -1;
          win.el.focus();
        }
      }, 0);
    }

    // A page window shown inside a binder panel of another window, replacing
    // the page shown there before: "CreatePage:window:panel:type:token".
    function createPage(f) {
      const s = state();
      const [parent, panelTag, type, token] = f;
      const owner = s.windows.get(parent);
      if (s.windows.has(token)) removeWindow(token);
      const panel = owner ? owner.components.get(panelTag) : null;
      const holder = panel ? panel.el : owner ? owner.content : $('desktop');
      const win = makeWindow(token, owner ? owner.caption.textContent : '', 0, 0);
      if (panel && panel.layoutKind === 'binder') {
        // A page of a binder panel: one of several, the binder shows the one it names.
        win.el.classList.add('om-binder-page');
        win.el.setAttribute('role', 'group');
        win.owner = owner;
        win.page = true;
        s.windows.set(token, win);
        s.order.push(token);
        addMainPanel(win, type, s.types[type] || []);
        applyDefinition(win, s.types[type] || []);
        win.el.hidden = !!panel.page && panel.page !== token;
        holder.append(win.el);
        return;
      }
      win.el.classList.add('om-page');
      win.owner = owner;
      win.page = true;
      s.windows.set(token, win);
      s.order.push(token);
      addMainPanel(win, type, s.types[type] || []);
      applyDefinition(win, s.types[type] || []);
      Screens.pageMade(win);
      for (const old of holder.querySelectorAll(':scope > .om-page')) removeWindow(old.dataset.window);
      holder.append(win.el);
      if (owner) owner.el.classList.add('om-has-page');
      focusFirst(win);
    }

    function lastWindow() {
      const s = state();
      return s.windows.get(s.order[s.order.length - 1]) || null;
    }

    function update(line) {
      const s = state();
      const u = P.parseUpdateLine(line, s.currentWindow, s.version);
      if (!u) {
        console.warn('Ombrel: a line the page does not know:', line);
        return;
      }
      s.currentWindow = u.window;
      const win = s.windows.get(u.window);
      if (!win) {
        console.warn(`Ombrel: a line for the window "${u.window}", which is not on show:`, line);
        return;
      }
      const location = P.parseLocation(u.component);
      const c = win.components.get(location ? location.name : u.component);
      if (!c) {
        console.warn(`Ombrel: a line for the component "${u.component}", which the window does not have:`, line);
        return;
      }
      if (u.kind === 'value') {
        if (location) cellValue(c, location, u.value);
        else c.setValue(u.value);
        win.dirty.delete(c);
      } else {
        c.setAttribute(u.key, u.value, '');
      }
    }

    // A table's cell or a tree's node: "name/row,column/suffix".
    function cellValue(c, location, value) {
      let row = c.el.querySelector(`[data-row="${location.row}"]`);
      if (!row) {
        row = document.createElement('div');
        row.className = `om-${c.kind}-item`;
        row.dataset.row = location.row;
        row.setAttribute('role', 'row');
        c.el.append(row);
      }
      let cell = row.querySelector(`[data-column="${location.column}"]`);
      if (!cell) {
        cell = document.createElement('span');
        cell.dataset.column = location.column;
        cell.setAttribute('role', 'gridcell');
        row.append(cell);
      }
      cell.textContent = value;
    }

    return {
      takeChanges, defineType, applyDefinition, lastWindow, update, removeWindow,
      handlers: {
        CreateWindowType: (v) => { state().definition = { type: v, lines: [] }; },
        CreateWindow: (v) => {
          const f = v.split(':');
          const [x, y] = P.pair(f[2] || '');
          const [w, h] = P.pair(f[3] || '');
          createWindow(f[0], f[1], x, y, w, h, f.slice(4).join(':'));
        },
        CreatePage: (v) => createPage(v.split(':')),
        DestroyWindow: (v) => removeWindow(v),
      },
    };
  }

  root.OmbrelWindows = { create };
})(typeof self !== 'undefined' ? self : this);
