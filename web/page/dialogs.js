// The page's own dialogs and notes: the application's message boxes and
// error dialogs (answered when closed, so that an application waiting on one
// goes on), and the notes in the corner for what needs no answer.
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;

  let unique = 0;

  // ctx: { send(lines), version() }.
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

    return { dialog, messageBox, errorDialog, notice };
  }

  root.OmbrelDialogs = { create };
})(typeof self !== 'undefined' ? self : this);
