// What the application asks of the browser beyond its windows: documents to
// show, print or save, a file chosen on the user's machine and sent to the
// server, and a file of the server's offered for download. Every such ask is
// answered to the application as the protocol says, a cancel or a failure
// too, so that none waits for ever.
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;

  // The web port's address for files both ways (relative: the page's own).
  const FilesPath = 'files';

  // Only web documents: an address the application names never runs script
  // in the page (javascript:, data:, vbscript:, blob: and the rest).
  function documentAddress(text) {
    return P.webAddress(text, root.location.href);
  }

  const Reserved = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$/i;

  // A name a file system takes: the last part of a path, without control
  // characters and those file systems refuse, not hidden, not a device,
  // 200 characters at most.
  function cleanFileName(text, fallback) {
    let name = String(text || '').split(/[\\/]/).pop();
    name = name.replace(/[\u0000-\u001f\u007f<>:"|?*]/g, '').replace(/^[.\s]+|[.\s]+$/g, '');
    name = Array.from(name).slice(0, 200).join('').replace(/[.\s]+$/g, '');
    if (Reserved.test(name)) name = '_' + name;
    return name || fallback || 'download';
  }

  function nameFromAddress(url) {
    return decodeURIComponent(url.pathname.split('/').pop() || '') || url.hostname;
  }

  // ctx: { send(lines), version(), state(), dialogs, windowTitle(token) }.
  function create(ctx) {
    const { dialog, notice } = ctx.dialogs;

    // The application's answer: the file (a path on the server, which
    // begins with "/"), else Cancelled or Failed with the reason. An empty
    // action would reach it as a click.
    const Cancelled = 'Cancel';
    const Failed = 'Failed';
    function answer(token, component, action, reason) {
      // The action field is cut at the protocol's separators: a file name never holds them.
      ctx.send([`A|${token}|${component}|${String(action).replace(/[|\r\n]/g, '')}|${P.escapeValue(reason || '', ctx.version())}`]);
    }

    function failed(title, text) {
      dialog('error', title, text, null);
    }

    function save(href, name) {
      const link = document.createElement('a');
      link.href = href;
      link.download = name;
      link.rel = 'noopener';
      link.hidden = true;
      document.body.append(link);
      link.click();
      link.remove();
    }

    function saveAddress(address, fileName) {
      const url = documentAddress(address);
      if (!url) {
        notice(`The application asked to save an address the page does not open: ${address}`);
        return;
      }
      save(url.href, cleanFileName(fileName, cleanFileName(nameFromAddress(url))));
    }

    // A view of what is printed, over the page, and the browser's print dialog.
    function printView(title, content, printTarget) {
      const view = dialog('print', title, '', null, content, [
        ['Print', () => { (printTarget() || root).print(); return false; }],
        ['Close', () => {}],
      ]);
      view.el.classList.add('om-print');
      setTimeout(() => (printTarget() || root).print(), 0);
      return view;
    }

    function printText(token, text) {
      const pre = document.createElement('pre');
      pre.className = 'om-print-text';
      pre.textContent = text;
      printView(ctx.windowTitle(token) || 'Print', pre, () => null);
    }

    function printDocument(address) {
      const url = documentAddress(address);
      if (!url) {
        notice(`The application asked to print an address the page does not open: ${address}`);
        return;
      }
      const holder = document.createElement('div');
      const frame = document.createElement('iframe');
      frame.className = 'om-print-document';
      frame.title = `Document to print: ${nameFromAddress(url)}`;
      frame.src = url.href;
      const link = document.createElement('a');
      link.href = url.href;
      link.target = '_blank';
      link.rel = 'noopener noreferrer';
      link.textContent = 'Open the document';
      holder.append(frame, link);
      // A document of the page's own origin prints by itself; another one
      // prints as part of the page.
      const target = () => {
        try {
          return url.origin === root.location.origin && frame.contentWindow && frame.contentWindow.document ? frame.contentWindow : null;
        } catch (error) {
          return null;
        }
      };
      const view = dialog('print', `Print ${nameFromAddress(url)}`, '', null, holder, [
        ['Print', () => { (target() || root).print(); return false; }],
        ['Close', () => {}],
      ]);
      view.el.classList.add('om-print');
      frame.addEventListener('load', () => (target() || root).print(), { once: true });
    }

    function chooseFile(token) {
      const state = ctx.state();
      const holder = document.createElement('div');
      holder.className = 'om-open-dialog';
      const label = document.createElement('label');
      label.textContent = 'File to send';
      const input = document.createElement('input');
      input.type = 'file';
      input.className = 'om-file-input';
      label.append(input);
      const status = document.createElement('p');
      status.className = 'om-open-status';
      status.setAttribute('role', 'alert');
      holder.append(label, status);
      let busy = false;
      const view = dialog('open', 'Choose a file', '', null, holder, [
        ['Send', () => {
          if (busy) return false;
          const file = input.files && input.files[0];
          if (!file) {
            status.textContent = 'Choose a file first.';
            return false;
          }
          busy = true;
          status.textContent = `Sending ${file.name}…`;
          upload(state, token, file).then((result) => {
            busy = false;
            view.close();
            if (ctx.state() !== state) return;
            if (result.file) {
              answer(token, 'OpenDialog', result.file);
            } else {
              answer(token, 'OpenDialog', Failed, result.error);
              failed('The file was not sent', result.error);
            }
          });
          return false;
        }],
        // A cancel while the file goes waits for the server's answer.
        ['Cancel', () => (busy ? false : answer(token, 'OpenDialog', Cancelled))],
      ]);
      input.focus();
    }

    // Answers { file } with the server's path of the stored file, or { error }.
    // A file past the server's limit is refused before it goes: the server
    // would cut it off, and the browser then tells no reason.
    function upload(state, token, file) {
      return root.OmbrelImages.pageSettings().then((settings) => {
        const limit = Number(settings.uploadLimit);
        if (settings.uploadLimit !== undefined && limit === 0) {
          return { error: 'The server takes no files: its operator has named no folder for them.' };
        }
        if (limit > 0 && file.size > limit) {
          return { error: `${file.name} is larger than the server takes (${limit} bytes).` };
        }
        return post(state, token, file);
      });
    }

    // The server takes the file only for the dialog of the window that asked.
    function post(state, token, file) {
      return fetch(FilesPath, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/octet-stream',
          'X-Ombrel-Session': state.sessionId,
          'X-Ombrel-Window': encodeURIComponent(token),
          'X-Ombrel-File-Name': encodeURIComponent(cleanFileName(file.name, 'file')),
        },
        body: file,
        cache: 'no-store',
      }).then((response) => response.json().catch(() => ({}))
        .then((body) => (response.ok && body.file ? { file: String(body.file) }
          : { error: body.error || `The server refused the file (${response.status}).` })))
        .catch(() => ({ error: `The connection broke before ${file.name} reached the server; nothing was kept.` }));
    }

    // "SendFile:window:file:number,name": the file from the server's folder,
    // downloaded under the name (by default the file's own).
    function sendFile(v) {
      const m = /^([^:]*):(.*?):(-?\d+),(.*)$/.exec(v);
      if (!m) {
        console.warn('Ombrel: a line the page does not know:', `SendFile:${v}`);
        return;
      }
      const [, token, file, , name] = m;
      const state = ctx.state();
      fetch(FilesPath, {
        headers: { 'X-Ombrel-Session': state.sessionId, 'X-Ombrel-File': encodeURIComponent(file) },
        cache: 'no-store',
      }).then((response) => {
        if (response.ok) return response.blob();
        return response.json().catch(() => ({})).then((body) => {
          throw new Error(body.error || `The server did not send the file (${response.status}).`);
        });
      }).then((blob) => {
        if (ctx.state() !== state) return;
        const href = URL.createObjectURL(blob);
        save(href, cleanFileName(name, cleanFileName(file, 'file')));
        setTimeout(() => URL.revokeObjectURL(href), 60000);
        answer(token, 'FileSent', file);
      }, (error) => {
        if (ctx.state() !== state) return;
        const reason = error.message.startsWith('The ') ? error.message
          : `The connection broke before ${cleanFileName(name || file, 'the file')} arrived.`;
        answer(token, 'FileSent', Failed, reason);
        failed('The file was not received', reason);
      });
    }

    return {
      handlers: {
        // docs/protocol.md#dialogs-messages-and-documents
        ShowDocument: (v) => {
          const colon = v.indexOf(':');
          const target = colon < 0 ? '' : v.substring(0, colon);
          const address = v.substring(colon + 1);
          if (target === 'Download') {
            saveAddress(address, '');
            return;
          }
          const url = documentAddress(address);
          if (!url) {
            notice(`The application offered an address the page does not open: ${address}`);
            return;
          }
          const link = document.createElement('a');
          link.href = url.href;
          link.textContent = url.href;
          link.target = '_blank';
          link.rel = 'noopener noreferrer';
          notice('The application offers a document:', link);
        },
        SvUrl: (v) => {
          const f = P.colonFields(v, ctx.version());
          saveAddress(f.slice(1).join(':'), f[0]);
        },
        Print: (v) => {
          const colon = v.indexOf(':');
          const first = colon < 0 ? '' : v.substring(0, colon);
          const text = P.unescapeText(v.substring(colon + 1), ctx.version());
          // ".pdf", ".html": the type of a document named by its address.
          if (first.startsWith('.')) printDocument(text);
          else printText(first, text);
        },
        // docs/protocol.md#window-types-and-windows
        OpenDialog: (v) => chooseFile(v),
        SendFile: (v) => sendFile(v),
      },
    };
  }

  root.OmbrelFiles = { create, documentAddress, cleanFileName };
})(typeof self !== 'undefined' ? self : this);
