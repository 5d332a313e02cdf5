// The browser client's connection: one WebSocket to the server's web port,
// the line protocol on it, the state of the session it carries, each line
// from the server handed to the module that acts on it (the windows, the
// login, the dialogs, the files, the character screens), the session's end,
// and the page's start: the application named in its address, or chosen.
(function () {
  'use strict';
  const P = window.OmbrelProtocol;
  const Dialogs = window.OmbrelDialogs.create({ send: (lines) => send(lines), version: () => s.version, state: () => s });
  const { notice, closeWorking } = Dialogs;
  const Screens = window.OmbrelScreens.create({
    state: () => s, group: (lines) => group(lines), takeChanges: () => Windows.takeChanges(), handleLine: (line) => handleLine(line),
    notice: (text) => notice(text),
  });
  const Windows = window.OmbrelWindows.create({
    state: () => s, send: (lines) => send(lines), group: (lines) => group(lines), screens: Screens,
  });
  const Login = window.OmbrelLogin.create({
    state: () => s, send: (lines) => send(lines), group: (lines) => group(lines), status: (text) => status(text),
    endSession: (text) => endSession(text), closeWorking: () => closeWorking(),
  });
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

  // ---- Lines from the server ----

  const LineHandlers = {
    // docs/protocol.md#dialogs-messages-and-documents
    PT: (v) => setPollTime(parseInt(v, 10)),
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
  };
  Object.assign(LineHandlers, Login.handlers, Windows.handlers, Dialogs.handlers);

  // Documents, printing and files both ways.
  Object.assign(LineHandlers, window.OmbrelFiles.create({
    send: (lines) => send(lines), version: () => s.version, state: () => s, dialogs: Dialogs,
    windowTitle: (token) => (s.windows.get(token) ? s.windows.get(token).caption.textContent : ''),
  }).handlers);

  function setPollTime(value) {
    s.pollTime = value;
    clearInterval(s.pollTimer);
    s.pollTimer = null;
    // Hundredths of a second; none below one.
    if (value > 0) s.pollTimer = setInterval(() => { if (s.started) send(['A||PollTimer||']); }, value * 10);
  }

  function handleLine(line) {
    // docs/protocol.md#window-types-and-windows
    if (s.definition) {
      if (line === 'END_OF_FIELDS') {
        Windows.defineType(s.definition.type, s.definition.lines);
        s.definition = null;
      } else {
        s.definition.lines.push(line);
      }
      return;
    }
    // docs/protocol.md#requests-batches-and-answers
    if (line === '::END') return;
    if (line === '::ENDRESPONSE') {
      Login.answered();
      return;
    }
    if (line === 'END_OF_FIELDS') {
      Windows.applyDefinition(Windows.lastWindow(), s.loose || []);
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
      Windows.update(line);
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
    ws.onopen = () => { mine.opened = true; Login.handshake([]); };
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
    $('reopen').addEventListener('click', () => connect(s.app));
    $('exit').addEventListener('click', () => {
      s.exitSent = true;
      group([...Windows.takeChanges()]);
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
