// The page's own dialogs and notes: the application's message boxes and
// error dialogs (answered when closed, so that an application waiting on one
// goes on), the working dialog, and the notes in the corner for what needs no
// answer (the push channel's alerts among them); the server's lines that ask
// for them.
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;

  let unique = 0;

  // ctx: { send(lines), version(), state() }.
  function create(ctx) {
    // A modal dialog with a title, a text, and what it holds beyond them;
    // `buttons` are [label, onClick] pairs (the first takes the focus), by
    // default one "OK". Escape counts as the last button.
    function dialog(kind, title, text, onClose, extra, buttons) {
      const d = document.createElement('dialog');
      d.className = `om-dialog om-${kind}`;
      d.dataset.dialog = kind;
      unique += 1;
      const h = document.createElement('h2');
      h.textContent = title;
      h.id = `dialog-title-${unique}`;
      d.setAttribute('aria-labelledby', h.id);
      d.append(h);
      if (text) {
        const p = document.createElement('p');
        p.textContent = text;
        p.className = 'om-dialog-text';
        d.append(p);
      }
      if (extra) d.append(extra);
      const row = document.createElement('div');
      row.className = 'om-dialog-buttons';
      const close = () => {
        if (!d.isConnected) return false;
        d.close();
        d.remove();
        return true;
      };
      const list = buttons || [['OK', () => {}]];
      const made = list.map(([label, onClick]) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = label;
        b.addEventListener('click', () => {
          if (onClick() === false) return;
          if (close() && onClose) onClose();
        });
        row.append(b);
        return b;
      });
      d.append(row);
      d.addEventListener('cancel', (event) => {
        event.preventDefault();
        made[made.length - 1].click();
      });
      document.body.append(d);
      d.showModal();
      made[0].focus();
      return { el: d, close };
    }

    function messageBox(text) {
      // "MsgBox:title:text"; the application knows the box by title and text.
      const body = text.substring('MsgBox:'.length);
      const colon = body.indexOf(':');
      const title = colon < 0 ? body : body.substring(0, colon);
      const message = colon < 0 ? '' : body.substring(colon + 1);
      dialog('message', title, message, () => ctx.send([`A||MsgDlg|Closed|${P.escapeValue(title + message, ctx.version())}`]));
    }

    function errorDialog(text, answer) {
      dialog('error', 'Error', text, answer ? () => ctx.send([`A||ErrorDlg|Closed|${P.escapeValue(text, ctx.version())}`]) : null);
    }

    function notice(text, detail) {
      const item = document.createElement('div');
      item.className = 'notice';
      item.setAttribute('role', 'status');
      const p = document.createElement('p');
      p.textContent = text;
      item.append(p);
      if (detail) item.append(detail);
      const close = document.createElement('button');
      close.type = 'button';
      close.textContent = 'Dismiss';
      close.addEventListener('click', () => item.remove());
      item.append(close);
      document.getElementById('notices').append(item);
      return item;
    }

    function showWorking(title, text) {
      document.getElementById('working-title').textContent = title;
      document.getElementById('working-text').textContent = text;
      document.getElementById('working').hidden = false;
    }

    function closeWorking() {
      document.getElementById('working').hidden = true;
    }

    function alertLine(v) {
      const texts = P.colonFields(v, ctx.version()).filter((t) => t && !/^\d+$/.test(t));
      notice(texts.join(' – ') || 'The application asks for your attention.');
    }

    const handlers = {
      // docs/protocol.md#the-handshake
      SWDS: (v) => {
        const [title, text] = P.colonFields(v, ctx.version());
        showWorking(title || '', text || '');
      },
      // docs/protocol.md#dialogs-messages-and-documents
      ServerError: (v) => {
        const text = P.unescapeText(v, ctx.version());
        // A program that failed: the end of its session says so.
        if (text.startsWith('Process Failure')) ctx.state().processFailure = text;
        if (text.startsWith('MsgBox:')) messageBox(text);
        else errorDialog(text, false);
      },
      ShErrDlg: (v) => errorDialog(P.unescapeText(v, ctx.version()), true),
      ShWrkDlg: (v) => {
        const [show, title, text] = P.colonFields(v, ctx.version());
        if (show === '1') showWorking(title || '', text || '');
        else closeWorking();
      },
      ClWrkDlg: () => closeWorking(),
      // docs/protocol.md#the-push-channel
      AWI: (v) => alertLine(v),
      AWAI: (v) => alertLine(v),
      AWP: (v) => alertLine(v),
      AWBTF: (v) => { alertLine(v); root.focus(); },
      DLSI: (v) => alertLine(v),
      DLHI: () => {},
      CDA: (v) => { console.info('Ombrel: a push channel was registered:', P.colonFields(v, ctx.version())); },
      SCHOK: (v) => { console.info('Ombrel: a push channel token:', P.colonFields(v, ctx.version())); },
      StOmb: (v) => {
        const f = P.colonFields(v, ctx.version());
        const link = document.createElement('a');
        link.href = `?app=${encodeURIComponent(f[0] || '')}`;
        link.textContent = `Open ${f[0] || 'the application'}`;
        link.target = '_blank';
        notice('The application asks to open another application:', link);
      },
    };

    return { dialog, messageBox, errorDialog, notice, showWorking, closeWorking, handlers };
  }

  root.OmbrelDialogs = { create };
})(typeof self !== 'undefined' ? self : this);
