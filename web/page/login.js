// The handshake and the login: the handshake's group (the page's forms and
// protocol, the application, and what a login adds), the lines of its reply,
// and what the reply's end leads to: a failure said where the session ends,
// a ticket answered with the password, the login form, or the application
// started; the login form itself.
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;
  const Tickets = root.OmbrelTickets;
  const $ = (id) => document.getElementById(id);

  // ctx: { state(), send(lines), group(lines), status(text), endSession(text), closeWorking() }.
  function create(ctx) {
    const { state, send, group, status, endSession } = ctx;

    // `extra`: [name, value] pairs of client variables sent with it.
    function handshake(extra) {
      const s = state();
      s.phase = 'handshake';
      s.sessionId = '';
      group([
        ...[['ClientForms', 'UTF-8,ASCII'], ['ClientProtocol', P.ClientProtocol], ['AppName', s.app], ...extra]
          .map(([name, value]) => P.clientVariable(name, value)),
        'FPSHAKE',
      ]);
    }

    // The end of a response: what it means for a handshake.
    function answered() {
      const s = state();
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
      const mine = state();
      fetch('settings.json', { cache: 'no-store' })
        .then((r) => (r.ok ? r.json() : {}))
        .catch(() => ({}))
        .then((settings) => {
          if (state() !== mine || mine.ended) return;
          // A wrong password opens nothing: the ticket goes back unopened, and
          // the server refuses it and asks again.
          const answer = Tickets.answer(ticket, mine.user, password, settings && settings.clientPassword) || ticket;
          handshake([['AuthTicket', answer]]);
        });
    }

    function askLogin(user, message) {
      const s = state();
      ctx.closeWorking();
      status(`${s.app} asks for a login`);
      const form = $('login');
      $('login-title').textContent = `Log in to ${s.app}`;
      $('login-message').textContent = message;
      $('login-user').value = user || s.user || '';
      $('login-password').value = '';
      form.hidden = false;
      ($('login-user').value ? $('login-password') : $('login-user')).focus();
    }

    $('login').addEventListener('submit', (event) => {
      event.preventDefault();
      const s = state();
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

    return {
      handshake, answered,
      handlers: {
        // docs/protocol.md#the-handshake
        Ombrel: () => {},
        Form: () => {},
        AURL: () => {},
        OMVT: () => {},
        OVT: (v) => { document.title = `${state().app} – Ombrel`; status(v); },
        AuthExpr: () => {},
        LgCxt: () => {},
        Protocol: (v) => { const s = state(); s.version = parseInt(v, 16) || s.version; },
        Compat: (v) => {
          if (v === 'xc') state().failure = 'The server does not speak this page\'s protocol version.';
          else if (v === 'xf') state().failure = 'The server and this page share no text encoding.';
        },
        SessionId: (v) => { state().sessionId = v; },
        SECURE: (v) => { const s = state(); s.failure = `${s.app} is served only over a secure connection (port ${v}).`; },
        // docs/protocol.md#logging-in
        AREQ: (v) => {
          const colon = v.indexOf(':');
          state().authRequest = { user: colon < 0 ? v : v.substring(0, colon), message: colon < 0 ? '' : v.substring(colon + 1) };
        },
        ATKT: (v) => { state().ticket = v; },
        // docs/protocol.md#the-handshake
        FPERR: (v) => { state().failure = v; },
      },
    };
  }

  root.OmbrelLogin = { create };
})(typeof self !== 'undefined' ? self : this);
