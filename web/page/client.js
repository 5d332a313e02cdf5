// The browser client: one WebSocket to the server's web port, the line
// protocol on it, and the windows the application creates drawn in the page.
(function () {
  'use strict';
  const P = window.OmbrelProtocol;
  const Components = window.OmbrelComponents;
  const Tickets = window.OmbrelTickets;
  const Dialogs = window.OmbrelDialogs.create({ send: (lines) => send(lines), version: () => s.version });
  const { notice, messageBox, errorDialog } = Dialogs;
  const Screens = window.OmbrelScreens.create({
    state: () => s, group: (lines) => group(lines), takeChanges: () => takeChanges(), handleLine: (line) => handleLine(line),
    notice: (text) => notice(text),
  });
  const Layout = window.OmbrelLayout;
  const $ = (id) => document.getElementById(id);

  let s = null; // the state of the current connection

  function freshState(app) {
    return {
      app, ws: null, buffer: '', version: 0x10001, sessionId: '', phase: 'handshake', started: false,
      types: Object.create(null), windows: new Map(), order: [], currentWindow: '', currentTag: '',
      definition: null, pollTime: -1, pollTimer: null, user: '', password: '', ended: false, exitSent: false,
      failure: '', handshake: [], screen: null,
    };
  }

  // ---- Sending ----

  function send(lines) {
    if (!s || !s.ws || s.ws.readyState !== WebSocket.OPEN) return false;
    s.ws.send(lines.map((line) => line + '\n').join(''));
    return true;
  }

  function group(lines) {
    return send(['BG', ...lines, 'EG']);
  }

  function valueLine(win, c) {
    return `VC|${win.token}|${c.tag}|${P.escapeValue(c.getValue(), s.version)}`;
  }

  // Values typed since they were last sent; they go before any action.
  function takeChanges() {
    const lines = [];
    for (const win of s.windows.values()) {
      for (const c of win.dirty) lines.push(valueLine(win, c));
      win.dirty.clear();
    }
    return lines;
  }

  // `extra`: [name, value] pairs of client variables sent with it.
  function handshake(extra) {
    s.phase = 'handshake';
    s.sessionId = '';
    group([
      ...[['ClientForms', 'UTF-8,ASCII'], ['ClientProtocol', P.ClientProtocol], ['AppName', s.app], ...extra]
        .map(([name, value]) => P.clientVariable(name, value)),
      'FPSHAKE',
    ]);
  }

  // ---- Status and the end of a session ----

  function status(text) {
    $('status').textContent = text;
  }

  function endSession(text) {
    if (!s || s.ended) return;
    s.ended = true;
    clearInterval(s.pollTimer);
    closeWorking();
    for (const dialog of document.querySelectorAll('dialog.om-dialog')) dialog.remove();
    $('login').hidden = true;
    $('exit').hidden = true;
    $('desktop').classList.add('om-inert');
    $('desktop').inert = true;
    // A failure is said where the end is, and keeps the focus, so that the
    // next Enter opens nothing; the keys held for the program are dropped.
    const dropped = Screens.dropHeld(s);
    const failed = s.processFailure;
    $('ended-text').textContent = failed ? `${s.app} has failed. ${failed}` +
      (dropped ? ` The ${dropped} key${dropped > 1 ? 's' : ''} typed for it were not taken.` : '') : text;
    $('ended').classList.toggle('om-failed', !!failed);
    $('reopen').textContent = `Open ${s.app} again`;
    $('ended').hidden = false;
    status('');
    if (failed) {
      $('ended-text').tabIndex = -1;
      $('ended-text').focus();
    } else {
      $('reopen').focus();
    }
    if (s.ws && s.ws.readyState <= WebSocket.OPEN) s.ws.close();
  }

  // ---- Dialogs ----

  function showWorking(title, text) {
    $('working-title').textContent = title;
    $('working-text').textContent = text;
    $('working').hidden = false;
  }

  function closeWorking() {
    $('working').hidden = true;
  }

  // ---- Windows ----

  function placeWindow(win, x, y) {
    const el = win.el;
    if (x === null || y === null) {
      el.classList.add('om-centered');
    } else {
      el.style.left = x + 'px';
      el.style.top = y + 'px';
    }
  }

  function makeWindow(token, title, width, height) {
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
      version: () => s.version,
      changed: (c) => win.dirty.add(c),
      commit: (c) => {
        if (!win.dirty.has(c)) return;
        win.dirty.delete(c);
        send([valueLine(win, c)]);
      },
      action: (c, action, value) => {
        group([...takeChanges(), `A|${token}|${c.tag}|${action}|${P.escapeValue(value, s.version)}`]);
      },
      // A component's own state the user changed, such as a table's selection.
      attributeChange: (c, key, value) => {
        group([...takeChanges(), `AC|${token}|${c.tag}|${key}|${P.escapeValue(value, s.version)}`]);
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

  // The controls Tab reaches inside an element.
  function tabStops(el) {
    return [...el.querySelectorAll('input, textarea, select, button, a[href], [tabindex]')]
      .filter((each) => each.tabIndex >= 0 && !each.disabled && !each.closest('[hidden], [inert]') && each.getClientRects().length);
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

  // A window closed: the focus goes back to what opened it (or to its
  // component, when the application drew that anew), else to where it was in
  // the window now on top, else to that window's first control.
  function focusAfter(win) {
    const top = [...s.order].reverse().map((t) => s.windows.get(t)).find((w) => w && !w.page && !w.el.inert);
    if (focusOneOf(...(win.opener || []), top && top.lastFocus)) return;
    if (top) focusFirst(top);
  }

  function focusComponent(c) {
    const target = c.input || c.el;
    if (target && typeof target.focus === 'function') target.focus();
  }

  // `replaced`: a window of that token takes its place, and the focus.
  function removeWindow(token, replaced) {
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
      window.OmbrelTabs.showPage(c, value);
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

  function defineType(type, lines) {
    s.types[type] = lines;
  }

  function applyDefinition(win, lines) {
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

  // ---- Lines from the server ----

  const LineHandlers = {
    // docs/protocol.md#the-handshake
    Ombrel: () => {},
    Form: () => {},
    AURL: () => {},
    OMVT: () => {},
    OVT: (v) => { document.title = `${s.app} – Ombrel`; status(v); },
    AuthExpr: () => {},
    LgCxt: () => {},
    Protocol: (v) => { s.version = parseInt(v, 16) || s.version; },
    Compat: (v) => {
      if (v === 'xc') s.failure = 'The server does not speak this page\'s protocol version.';
      else if (v === 'xf') s.failure = 'The server and this page share no text encoding.';
    },
    SessionId: (v) => { s.sessionId = v; },
    SECURE: (v) => { s.failure = `${s.app} is served only over a secure connection (port ${v}).`; },
    SWDS: (v) => {
      const [title, text] = P.colonFields(v, s.version);
      showWorking(title || '', text || '');
    },
    // docs/protocol.md#logging-in
    AREQ: (v) => {
      const colon = v.indexOf(':');
      s.authRequest = { user: colon < 0 ? v : v.substring(0, colon), message: colon < 0 ? '' : v.substring(colon + 1) };
    },
    ATKT: (v) => { s.ticket = v; },
    // docs/protocol.md#the-handshake
    FPERR: (v) => { s.failure = v; },
    // docs/protocol.md#dialogs-messages-and-documents
    PT: (v) => setPollTime(parseInt(v, 10)),
    ServerError: (v) => {
      const text = P.unescapeText(v, s.version);
      // A program that failed: the end of its session says so.
      if (text.startsWith('Process Failure')) s.processFailure = text;
      if (text.startsWith('MsgBox:')) messageBox(text);
      else errorDialog(text, false);
    },
    ShErrDlg: (v) => errorDialog(P.unescapeText(v, s.version), true),
    ShWrkDlg: (v) => {
      const [show, title, text] = P.colonFields(v, s.version);
      if (show === '1') showWorking(title || '', text || '');
      else closeWorking();
    },
    ClWrkDlg: () => closeWorking(),
    // docs/protocol.md#window-types-and-windows
    CreateWindowType: (v) => { s.definition = { type: v, lines: [] }; },
    CreateWindow: (v) => {
      const f = v.split(':');
      const [x, y] = P.pair(f[2] || '');
      const [w, h] = P.pair(f[3] || '');
      createWindow(f[0], f[1], x, y, w, h, f.slice(4).join(':'));
    },
    CreatePage: (v) => createPage(v.split(':')),
    DestroyWindow: (v) => removeWindow(v),
    // docs/protocol.md#dialogs-messages-and-documents
    DM: (v) => {
      if (v === 'Exit') {
        // The application ends the session; the client confirms with its own end.
        s.exitSent = true;
        send(['EXIT']);
        endSession(`${s.app} has ended.`);
      } else if (v === 'Skin' || v === 'AddToWebpage') {
        console.info(`Ombrel: the application's client command "${v}" has no meaning in the browser.`);
      } else {
        console.warn('Ombrel: a line the page does not know:', `DM:${v}`);
      }
    },
    // docs/protocol.md#the-push-channel
    AWI: (v) => alertLine(v),
    AWAI: (v) => alertLine(v),
    AWP: (v) => alertLine(v),
    AWBTF: (v) => { alertLine(v); window.focus(); },
    DLSI: (v) => alertLine(v),
    DLHI: () => {},
    CDA: (v) => { console.info('Ombrel: a push channel was registered:', P.colonFields(v, s.version)); },
    SCHOK: (v) => { console.info('Ombrel: a push channel token:', P.colonFields(v, s.version)); },
    StOmb: (v) => {
      const f = P.colonFields(v, s.version);
      const link = document.createElement('a');
      link.href = `?app=${encodeURIComponent(f[0] || '')}`;
      link.textContent = `Open ${f[0] || 'the application'}`;
      link.target = '_blank';
      notice('The application asks to open another application:', link);
    },
  };

  // Documents, printing and files both ways.
  Object.assign(LineHandlers, window.OmbrelFiles.create({
    send: (lines) => send(lines), version: () => s.version, state: () => s, dialogs: Dialogs,
    windowTitle: (token) => (s.windows.get(token) ? s.windows.get(token).caption.textContent : ''),
  }).handlers);

  function alertLine(v) {
    const texts = P.colonFields(v, s.version).filter((t) => t && !/^\d+$/.test(t));
    notice(texts.join(' – ') || 'The application asks for your attention.');
  }

  function setPollTime(value) {
    s.pollTime = value;
    clearInterval(s.pollTimer);
    s.pollTimer = null;
    // Hundredths of a second; none below one.
    if (value > 0) s.pollTimer = setInterval(() => { if (s.started) send(['A||PollTimer||']); }, value * 10);
  }

  // A page window shown inside a binder panel of another window, replacing
  // the page shown there before: "CreatePage:window:panel:type:token".
  function createPage(f) {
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

  function handleLine(line) {
    // docs/protocol.md#window-types-and-windows
    if (s.definition) {
      if (line === 'END_OF_FIELDS') {
        defineType(s.definition.type, s.definition.lines);
        s.definition = null;
      } else {
        s.definition.lines.push(line);
      }
      return;
    }
    // docs/protocol.md#requests-batches-and-answers
    if (line === '::END') return;
    if (line === '::ENDRESPONSE') {
      endOfResponse();
      return;
    }
    if (line === 'END_OF_FIELDS') {
      applyDefinition(lastWindow(), s.loose || []);
      s.loose = null;
      return;
    }
    if (line.startsWith(':')) {
      // Lines of a definition for a window that is on show already.
      (s.loose = s.loose || []).push(line);
      return;
    }
    // docs/protocol.md#values-and-attributes
    if ((line.startsWith('Y:') || line.startsWith('N:'))) {
      update(line);
      return;
    }
    // docs/protocol.md#dialogs-messages-and-documents
    if (line === 'ClWrkDlg') {
      closeWorking();
      return;
    }
    const colon = line.indexOf(':');
    const token = colon < 0 ? line : line.substring(0, colon);
    const handler = LineHandlers[token];
    if (handler) {
      handler(colon < 0 ? '' : line.substring(colon + 1));
      return;
    }
    console.warn('Ombrel: a line the page does not know:', line);
  }

  function lastWindow() {
    return s.windows.get(s.order[s.order.length - 1]) || null;
  }

  function update(line) {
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

  function endOfResponse() {
    if (s.phase !== 'handshake') return;
    const reply = s;
    if (reply.failure) {
      const failure = reply.failure;
      reply.failure = '';
      endSession(failure);
      return;
    }
    if (reply.ticket) {
      const ticket = reply.ticket;
      const password = reply.password;
      reply.ticket = '';
      reply.password = '';
      answerTicket(ticket, password);
      return;
    }
    if (reply.authRequest) {
      const request = reply.authRequest;
      reply.authRequest = null;
      askLogin(request.user, request.message);
      return;
    }
    if (reply.sessionId) {
      s.phase = 'running';
      s.started = true;
      $('login').hidden = true;
      $('exit').hidden = false;
      status(`${s.app}`);
      send(['Start']);
    }
  }

  // docs/protocol.md#a-ticket-or-the-encrypted-password: the server's values
  // for an encrypted password are asked at each login, as a server started
  // anew since the page was loaded may have others.
  function answerTicket(ticket, password) {
    const mine = s;
    fetch('settings.json', { cache: 'no-store' })
      .then((r) => (r.ok ? r.json() : {}))
      .catch(() => ({}))
      .then((settings) => {
        if (s !== mine || mine.ended) return;
        // A wrong password opens nothing: the ticket goes back unopened, and
        // the server refuses it and asks again.
        const answer = Tickets.answer(ticket, mine.user, password, settings && settings.clientPassword) || ticket;
        handshake([['AuthTicket', answer]]);
      });
  }

  function askLogin(user, message) {
    closeWorking();
    status(`${s.app} asks for a login`);
    const form = $('login');
    $('login-title').textContent = `Log in to ${s.app}`;
    $('login-message').textContent = message;
    $('login-user').value = user || s.user || '';
    $('login-password').value = '';
    form.hidden = false;
    ($('login-user').value ? $('login-password') : $('login-user')).focus();
  }

  // ---- Connection ----

  function connect(app) {
    const problem = P.appNameProblem(app);
    if (problem) {
      // Never sent: the name would be more than the one field it goes in.
      if (s && s.ws) s.ws.close();
      s = null;
      chooseApplication();
      $('choose-app').setAttribute('aria-invalid', 'true');
      status(problem);
      return;
    }
    $('choose-app').removeAttribute('aria-invalid');
    if (s && s.ws) s.ws.onclose = null;
    s = freshState(app);
    $('desktop').replaceChildren();
    $('desktop').inert = false;
    $('desktop').classList.remove('om-inert');
    $('ended').hidden = true;
    $('choose').hidden = true;
    $('notices').replaceChildren();
    status(`Opening ${app}…`);
    document.title = `${app} – Ombrel`;
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const ws = new WebSocket(`${scheme}//${location.host}/ws`);
    s.ws = ws;
    const mine = s;
    ws.onopen = () => { mine.opened = true; handshake([]); };
    ws.onmessage = (event) => { if (s === mine) Screens.feed(String(event.data)); };
    ws.onclose = () => {
      if (s !== mine || mine.ended) return;
      if (mine.exitSent) endSession(`${mine.app} has ended.`);
      else if (!mine.opened) endSession(`The server cannot be reached, so ${mine.app} cannot be opened. Try again when the server is running.`);
      else if (!mine.started) endSession(`The server closed the connection before ${mine.app} opened.`);
      else endSession(`The connection to the server has closed: ${mine.app} has ended.`);
    };
  }

  function chooseApplication() {
    const form = $('choose');
    form.hidden = false;
    status('');
    fetch('settings.json', { cache: 'no-store' })
      .then((r) => (r.ok ? r.json() : {}))
      .catch(() => ({}))
      .then((settings) => {
        if (!$('choose-app').value && settings && settings.defaultApp) $('choose-app').value = settings.defaultApp;
        $('choose-app').focus();
      });
  }

  function openApp(app) {
    const url = new URL(location.href);
    url.searchParams.set('app', app);
    history.replaceState(null, '', url);
    connect(app);
  }

  function init() {
    $('choose').addEventListener('submit', (event) => {
      event.preventDefault();
      const app = $('choose-app').value.trim();
      if (app) openApp(app);
    });
    $('login').addEventListener('submit', (event) => {
      event.preventDefault();
      const user = $('login-user').value.trim();
      const problem = P.fieldProblem(user);
      if (problem) {
        $('login-message').textContent = `A user name may not hold ${problem}.`;
        $('login-user').focus();
        return;
      }
      s.user = user;
      s.password = $('login-password').value;
      $('login-password').value = '';
      $('login').hidden = true;
      status(`Logging in to ${s.app}…`);
      // A ticket answered earlier must not stand for this login.
      handshake([['AuthUserName', s.user], ['AuthTicket', '']]);
    });
    $('reopen').addEventListener('click', () => connect(s.app));
    $('exit').addEventListener('click', () => {
      s.exitSent = true;
      group([...takeChanges()]);
      send(['EXIT']);
    });
    // Leaving the page ends its session, as closing a terminal ends its
    // program; a page the browser keeps for Back is never shown as live.
    window.addEventListener('pagehide', () => {
      if (!s || s.ended) return;
      s.exitSent = true;
      send(['EXIT']);
      endSession(`${s.app} has ended: you left the page.`);
    });
    window.addEventListener('pageshow', (event) => {
      if (event.persisted && s) endSession(`${s.app} has ended: you left the page.`);
    });
    const app = new URL(location.href).searchParams.get('app');
    if (app) connect(app);
    else chooseApplication();
  }

  init();
})();
