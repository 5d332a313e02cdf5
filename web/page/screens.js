// Character screens: the keyboard and the screen of a terminal in front of a
// served COBOL program. Keys typed while no ACCEPT is on show (the screen is
// on its way, being answered or replaced) wait here in order, as in a
// terminal's keyboard buffer, and go to the next ACCEPT's fields.
(function (root) {
  'use strict';

  // The keys a character-screen program may take, by the browser's key name.
  const ProgramKeys = {
    Enter: 'Enter', Escape: 'Escape', PageUp: 'PGUP', PageDown: 'PGDN',
    F1: 'F1', F2: 'F2', F3: 'F3', F4: 'F4', F5: 'F5', F6: 'F6', F7: 'F7', F8: 'F8', F9: 'F9', F10: 'F10',
    F11: 'F11', F12: 'F12',
  };
  // Keys that move between the fields of a screen unless the program takes them.
  const MovingKeys = { Tab: 'Tab', ArrowUp: 'CursorUp', ArrowDown: 'CursorDown' };
  // Keys that edit the field being typed in.
  const EditingKeys = new Set(['Backspace', 'Delete', 'ArrowLeft', 'ArrowRight', 'Home', 'End']);
  // Keys held while the program computes: far more than a person types ahead,
  // few enough that the page's memory stays small. Past it keys are refused
  // and the page says so.
  const HeldKeysLimit = 10000;
  // A cell of the page in pixels, as the bridge places by them; column 80 ends at 81 cells (a cell of margin).
  const CellWidth = 8;
  const CellHeight = 14;
  const PageRight = 81 * CellWidth;
  const Columns = 80;
  const Lines = 25;
  // A text area's width over its 80 columns: room for the font's cells,
  // which are a little wider than 8 px, and none for an 81st.
  const WrapSlack = 4;

  function create(hooks) {
    // hooks: state() (the connection's state), group(lines), takeChanges(), handleLine(line), notice(text)

    function screenState(s) {
      if (!s.screen) s.screen = { accepting: false, held: [], refused: 0, replaying: false };
      return s.screen;
    }

    function screenWindow(s) {
      for (const win of s.windows.values()) if (win.windowComponent && win.el.classList.contains('om-has-page')) return win;
      return null;
    }

    function keyName(event) {
      let name = ProgramKeys[event.key];
      if (event.key === 'Tab') name = event.shiftKey ? 'Shift+Tab' : 'Tab';
      else if (MovingKeys[event.key]) name = MovingKeys[event.key];
      if (!name) return '';
      if (/^F\d+$/.test(name)) {
        if (event.shiftKey) name = 'Shift+' + name;
        else if (event.ctrlKey) name = 'Ctrl+' + name;
        else if (event.altKey) name = 'Alt+' + name;
      }
      return name;
    }

    // An entry field of a screen: an input, or a text area for a field
    // longer than the rest of its line.
    function isEntry(el) {
      return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA';
    }

    // What of a key event a terminal's buffer keeps; null for what it does not
    // take (a modifier alone, the browser's own shortcuts).
    function keyOf(event) {
      const name = keyName(event);
      if (name) return { name, key: event.key };
      if (event.ctrlKey || event.metaKey || event.altKey) return null;
      if (event.key.length === 1 || EditingKeys.has(event.key)) return { name: '', key: event.key };
      return null;
    }

    // The fields that take input, in the order of their places on the
    // screen, line by line, as a terminal takes them; not the page's own
    // title bar, which is never on show, nor what the program hid.
    function pageFields(win) {
      return [...win.el.querySelectorAll('.om-page input:not([disabled]), .om-page textarea:not([disabled]), .om-page button:not([disabled])')]
        .filter((el) => !el.closest('.om-title') && !el.closest('[hidden]'))
        .map((el, index) => ({ el, index, at: placeOf(el) }))
        .sort((a, b) => a.at.line - b.at.line || a.at.left - b.at.left || a.index - b.index)
        .map((field) => field.el);
    }

    // Where a field starts: its line and its left edge in pixels (a text
    // area's first line starts at its indent).
    function placeOf(el) {
      return {
        line: Math.round((parseFloat(el.style.top) || 0) / CellHeight),
        left: (parseFloat(el.style.left) || 0) + (parseFloat(el.style.textIndent) || 0),
      };
    }

    // Between the fields of the screen, round and round, from the first and
    // the last alike: the focus never leaves for the browser. Up and Down
    // go to the first field of the line above or below that has fields.
    function move(win, name) {
      const fields = pageFields(win);
      if (!fields.length) return;
      const at = fields.indexOf(document.activeElement);
      const back = name === 'Shift+Tab' || name === 'CursorUp';
      let next = at < 0 ? (back ? fields.length - 1 : 0) : (at + (back ? fields.length - 1 : 1)) % fields.length;
      if (at >= 0 && (name === 'CursorUp' || name === 'CursorDown')) next = lineAway(fields, at, back);
      fields[next].focus();
    }

    // The first field of the next line with fields above (back) or below the
    // field at `at`, round from the last line to the first.
    function lineAway(fields, at, back) {
      const line = (i) => placeOf(fields[i]).line;
      const first = (i) => {
        while (i > 0 && line(i - 1) === line(i)) i -= 1;
        return i;
      };
      if (!back) {
        let i = at;
        while (i < fields.length && line(i) === line(at)) i += 1;
        return i < fields.length ? i : 0;
      }
      const start = first(at);
      return first(start > 0 ? start - 1 : fields.length - 1);
    }

    // A key that ends the ACCEPT (or that the program is asked about): the
    // values typed go first, and what is typed next waits for the next ACCEPT.
    function sendKey(s, win, name) {
      accepting(s, false);
      hooks.group([...hooks.takeChanges(), ...cursorLine(), `A|${win.token}|${win.windowComponent.tag}|FK|${name}`]);
    }

    let cursorCount = 0;
    // Where the cursor stands as the ACCEPT ends, for a program that reads it
    // (CURSOR IS): the field it is in, and how far into it.
    function cursorLine() {
      const el = document.activeElement;
      if (!el || !isEntry(el) || !el.closest('.om-page')) return [];
      const tagged = el.closest('[data-tag]');
      const win = el.closest('[data-window]');
      if (!tagged || !win) return [];
      // A count after the offset: the server passes on only a value that
      // differs from the one before, and the cursor may stand where it stood.
      cursorCount += 1;
      return [`AC|${win.dataset.window}|${tagged.dataset.tag}|cursor|${el.selectionStart || 0} ${cursorCount}`];
    }

    // A held key typed into the field with the focus as the browser types a
    // live one: over the selection, at the caret, within the field's length.
    function typeKey(key) {
      const el = document.activeElement;
      if (!el || !isEntry(el) || el.disabled || el.readOnly) return;
      let start = el.selectionStart ?? el.value.length;
      let end = el.selectionEnd ?? start;
      const value = el.value;
      if (key.length === 1) {
        if (start === end && el.maxLength > 0 && value.length >= el.maxLength) return;
        el.setRangeText(key, start, end, 'end');
      } else if (key === 'Backspace' || key === 'Delete') {
        if (start === end) {
          if (key === 'Backspace' && start > 0) start -= 1;
          else if (key === 'Delete' && end < value.length) end += 1;
          else return;
        }
        el.setRangeText('', start, end, 'end');
      } else {
        const at = key === 'Home' ? 0 : key === 'End' ? value.length
          : key === 'ArrowLeft' ? Math.max(0, start - (start === end ? 1 : 0)) : Math.min(value.length, end + (start === end ? 1 : 0));
        el.setSelectionRange(at, at);
        return;
      }
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }

    // One key on the ACCEPT on show. A live key that types or edits is left
    // to the browser (false); a held one is typed here.
    function apply(s, win, key, live) {
      const name = key.name;
      if (!name) {
        if (live) return false;
        typeKey(key.key);
        return true;
      }
      const moving = name === 'Tab' || name === 'Shift+Tab' || name === 'CursorUp' || name === 'CursorDown';
      if (moving && !win.keys.has(name)) {
        move(win, name);
        return true;
      }
      // Enter on a button of the screen presses that button.
      if (name === 'Enter' && live && document.activeElement && document.activeElement.tagName === 'BUTTON') return false;
      sendKey(s, win, name);
      return true;
    }

    function hold(sc, key) {
      if (sc.held.length >= HeldKeysLimit) {
        if (sc.refused++ === 0) {
          hooks.notice(`You typed ahead more than ${HeldKeysLimit} keys while the program was busy: ` +
            'the keys after those were not taken. Wait for the screen before you type on.');
          console.warn(`Ombrel: keys typed ahead past ${HeldKeysLimit} were refused.`);
        }
        return;
      }
      sc.held.push(key);
    }

    function onKey(event) {
      const s = hooks.state();
      if (!s || s.ended || event.isComposing || document.querySelector('dialog[open]')) return;
      const main = screenWindow(s);
      if (!main || !main.el.contains(document.activeElement) && document.activeElement !== document.body) return;
      const key = keyOf(event);
      if (!key) return;
      const sc = screenState(s);
      // Behind keys held already, while no ACCEPT is on show, or before the
      // new screen's cursor is in one of its fields, a key waits its turn.
      const fields = pageFields(main);
      const astray = fields.length > 0 && !fields.includes(document.activeElement);
      if (!sc.accepting || sc.held.length || sc.replaying || astray) {
        event.preventDefault();
        event.stopPropagation();
        hold(sc, key);
        if (sc.accepting) scheduleReplay(s);
        return;
      }
      if (apply(s, main, key, true)) {
        event.preventDefault();
        event.stopPropagation();
      }
    }

    // The held keys, after the screen's own focus has settled (a new page
    // takes its first field after the lines are applied).
    function replay(s) {
      const sc = screenState(s);
      sc.replaying = false;
      if (hooks.state() !== s || s.ended) return;
      const main = screenWindow(s);
      // The cursor of an ACCEPT is always in one of its fields: where the
      // screen put it, else in the first.
      const fields = main ? pageFields(main) : [];
      if (fields.length && !fields.includes(document.activeElement)) fields[0].focus();
      while (main && sc.accepting && sc.held.length) apply(s, main, sc.held.shift(), false);
      if (!sc.held.length) sc.refused = 0;
    }

    // Whether an ACCEPT is on show, also on the screen's window, where it
    // shows the screen as busy while the program works.
    function accepting(s, on) {
      screenState(s).accepting = on;
      const main = screenWindow(s);
      if (main) main.el.dataset.accepting = String(on);
    }

    // The program's ACCEPT is on show: keys are the program's again.
    function acceptShown() {
      const s = hooks.state();
      const sc = screenState(s);
      accepting(s, true);
      if (sc.held.length) scheduleReplay(s);
    }

    // Keys held for the program when its session ends: none reaches a new
    // run of it; their count, for the page to say.
    function dropHeld(s) {
      const sc = screenState(s);
      const count = sc.held.length;
      sc.held = [];
      return count;
    }

    function scheduleReplay(s) {
      const sc = screenState(s);
      if (sc.replaying) return;
      sc.replaying = true;
      setTimeout(() => replay(s), 0);
    }

    // The page of a screen is as large as what it shows: 25 lines of 80
    // cells. What goes past column 80 is cut at its edge, as a terminal's
    // line ends there, and said once on the console.
    function pageMade(win) {
      let width = 0;
      let height = 0;
      let clipped = 0;
      for (const c of win.components.values()) {
        if (c.kind === 'window-component' || c.type === 'Ap') continue;
        const x = c.def.x || 0;
        let w = c.def.width || 0;
        if (x + w > PageRight) {
          clipped += 1;
          w = Math.max(0, PageRight - x);
          c.el.style.width = w + 'px';
          c.el.classList.add('om-clipped');
        }
        width = Math.max(width, x + w);
        height = Math.max(height, (c.def.y || 0) + (c.def.height || 0));
        // A terminal's field is typed over: the focus takes its whole text.
        if (c.kind === 'field') c.input.addEventListener('focus', selectAll);
      }
      if (clipped) console.warn(`Ombrel: ${clipped} item(s) of the screen go past column 80; they are cut at its edge.`);
      // With a cell of margin on the right and below, as the bridge leaves one on the left and above.
      win.content.style.width = width + CellWidth + 'px';
      win.content.style.height = height + CellHeight + 'px';
      win.el.classList.add('om-screen-page');
      const s = hooks.state();
      if (win.owner) {
        // The window is the program's: its caption is the program's name unless the program names it.
        if (!win.owner.caption.textContent.trim() || win.owner.caption.textContent === 'Ombrel') win.owner.caption.textContent = s.app;
        win.owner.el.classList.add('om-screen-window');
      }
      document.title = `${s.app} – Ombrel`;
      // Measured once the page is in the window.
      setTimeout(() => fit(win.owner), 0);
    }

    function selectAll(event) {
      event.target.select();
    }

    // ---- Fields longer than the rest of their line ----

    // A field goes on at column 1 of the next lines past its line's end, as
    // on a terminal: one text area over its lines, its first line indented
    // to the field's column, whose cells alone show the field's ground. What
    // goes past the screen's end is cut there and said once on the console;
    // the field takes its whole length all the same.
    function wrap(c, value) {
      const cells = parseInt(value, 10) || 0;
      // A secure field keeps its input, whose entry shows no characters.
      const wraps = cells > 0 && c.input.type !== 'password';
      if (wraps !== (c.input.tagName === 'TEXTAREA')) swapEntry(c, wraps ? 'textarea' : 'input');
      c.wrapCells = wraps ? cells : 0;
      if (wraps) {
        layoutWrapped(c);
        return;
      }
      const def = c.def;
      Object.assign(c.el.style, { left: (def.x || 0) + 'px', top: (def.y || 0) + 'px', width: (def.width || 0) + 'px',
        height: (def.height || 0) + 'px', textIndent: '', backgroundImage: '', backgroundPosition: '', backgroundSize: '' });
    }

    // The same entry field as another element: its attributes, value, focus
    // and listeners go with it.
    function swapEntry(c, tag) {
      const old = c.input;
      const el = document.createElement(tag);
      for (const attribute of old.attributes) {
        if (attribute.name !== 'type' && attribute.name !== 'style') el.setAttribute(attribute.name, attribute.value);
      }
      // The page's rules take no style attribute: each property goes on its own.
      for (const name of old.style) el.style.setProperty(name, old.style.getPropertyValue(name));
      el.className = tag === 'textarea' ? 'om-wrapped' : 'om-field';
      el.value = old.value;
      el.addEventListener('input', () => c.win.changed(c));
      el.addEventListener('change', () => c.win.commit(c));
      el.addEventListener('focus', selectAll);
      // What goes past the screen's end is typed unseen, as on a terminal:
      // the lines shown stay where they are.
      if (tag === 'textarea') el.addEventListener('scroll', () => { el.scrollTop = 0; });
      const focused = document.activeElement === old;
      old.replaceWith(el);
      c.el = c.input = el;
      if (focused) el.focus();
      if (c.look) styleCell(el, c.look);
    }

    function layoutWrapped(c) {
      const el = c.el;
      const x = c.def.x || 0;
      const y = c.def.y || 0;
      const before = Math.max(0, Math.round(x / CellWidth) - 1);
      const line = Math.max(1, Math.round(y / CellHeight));
      const needed = Math.ceil((before + c.wrapCells) / Columns);
      const rows = Math.max(1, Math.min(needed, Lines - line + 1));
      const last = needed > rows ? Columns : before + c.wrapCells - (needed - 1) * Columns;
      if (needed > rows && !c.cutSaid) {
        c.cutSaid = true;
        console.warn(`Ombrel: the field of ${c.wrapCells} columns at line ${line}, column ${before + 1} goes past ` +
          'the screen\'s end; it is cut there and takes all its columns.');
      }
      const block = 'linear-gradient(var(--cell-bg), var(--cell-bg))';
      Object.assign(el.style, {
        left: CellWidth + 'px',
        top: y + 'px',
        width: Columns * CellWidth + WrapSlack + 'px',
        height: rows * CellHeight + 'px',
        textIndent: before * CellWidth + 'px',
        backgroundImage: [block, block, block].join(', '),
        backgroundRepeat: 'no-repeat',
        backgroundPosition: `${before * CellWidth}px 0, 0 ${CellHeight}px, 0 ${(rows - 1) * CellHeight}px`,
        backgroundSize: `${(Columns - before) * CellWidth}px ${CellHeight}px, ` +
          `${Columns * CellWidth}px ${Math.max(0, rows - 2) * CellHeight}px, ${last * CellWidth}px ${rows > 1 ? CellHeight : 0}px`,
      });
    }

    // ---- Colours and video attributes, as the terminal shows them ----

    // What the bridge says of a line's cells ('runs': "from,count,fore,back,flags"
    // joined by ';') or of a field ('look': "fore,back,flags"). True when taken.
    function attribute(c, key, value) {
      if (key === 'runs' && c.kind === 'label') {
        if (!c.screenRuns) {
          // The line's text is drawn again with its runs each time it changes.
          const plain = c.setValue;
          c.setValue = (text) => {
            plain(text);
            drawRuns(c);
          };
        }
        c.screenRuns = parseRuns(String(value));
        drawRuns(c);
        return true;
      }
      if (key === 'look' && c.kind === 'field') {
        const [fore, back, flags] = String(value).split(',');
        c.look = lookOf(fore, back, flags);
        styleCell(c.input, c.look);
        return true;
      }
      if (key === 'wrap' && c.kind === 'field') {
        wrap(c, value);
        return true;
      }
      // A secure field's entry shows no characters: it is never a text area.
      if ((key === 'pwm' || key === 'password') && c.kind === 'field' && c.input.tagName === 'TEXTAREA' &&
          value !== '' && value !== '0' && value.toLowerCase() !== 'false') {
        wrap(c, '0');
      }
      return false;
    }

    // A colour the program gave: 0 to 7, else the screen's own (-1); what is
    // out of range is said once on the console.
    function colourOf(text) {
      const n = Number(text);
      if (n === -1 || text === undefined || text === '') return -1;
      if (Number.isInteger(n) && n >= 0 && n <= 7) return n;
      const sc = screenState(hooks.state());
      if (!sc.badLook) {
        sc.badLook = true;
        console.warn(`Ombrel: the screen gave colour ${String(text).slice(0, 20)}, which a terminal does not have ` +
          '(0 to 7); the screen\'s own colour is shown.');
      }
      return -1;
    }

    function lookOf(fore, back, flags) {
      return { fore: colourOf(fore), back: colourOf(back), flags: (parseInt(flags, 10) || 0) & 31 };
    }

    // Runs within the 80 columns, each column drawn once (a later run over
    // an earlier is cut); what cannot be read is left out.
    function parseRuns(value) {
      const runs = [];
      let end = 0;
      for (const part of value.split(';').slice(0, Columns)) {
        const [from, count, fore, back, flags] = part.split(',');
        let start = parseInt(from, 10);
        const stop = Math.min(Columns, start + parseInt(count, 10));
        if (!(start >= 0) || !(stop > start)) continue;
        start = Math.max(start, end);
        if (stop <= start) continue;
        runs.push({ start, stop, look: lookOf(fore, back, flags) });
        end = stop;
      }
      return runs;
    }

    function drawRuns(c) {
      const runs = c.screenRuns || [];
      let text = String(c.value || '');
      const needed = runs.length ? runs[runs.length - 1].stop : 0;
      if (text.length < needed) text += ' '.repeat(needed - text.length);
      const parts = [];
      let at = 0;
      for (const run of runs) {
        if (run.start > at) parts.push(document.createTextNode(text.slice(at, run.start)));
        const cell = document.createElement('span');
        cell.textContent = text.slice(run.start, run.stop);
        styleCell(cell, run.look);
        parts.push(cell);
        at = run.stop;
      }
      if (at < text.length) parts.push(document.createTextNode(text.slice(at)));
      c.el.replaceChildren(...parts);
    }

    // The terminal's colours: HIGHLIGHT is the bright one of each; REVERSE
    // swaps text and ground; BLINK is shown steady, in italics, as a
    // blinking text would keep many from reading it.
    const Normal = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa'];
    const Bright = ['#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'];
    // The screen's own colours, colour 7 on colour 0, as screens.css draws them.
    const ScreenText = Normal[7];
    const ScreenGround = Normal[0];
    const Dim = '#777777';

    function styleCell(el, look) {
      const bright = (look.flags & 1) !== 0;
      const dim = (look.flags & 2) !== 0;
      let fore = look.fore >= 0 ? (bright ? Bright : Normal)[look.fore] : bright ? Bright[7] : dim ? Dim : '';
      let back = look.back >= 0 ? Normal[look.back] : '';
      if (look.flags & 8) [fore, back] = [back || ScreenGround, fore || ScreenText];
      el.style.color = fore;
      // A text area's ground is its cells' only.
      const area = el.tagName === 'TEXTAREA';
      el.style.backgroundColor = area ? '' : back;
      if (area && back) el.style.setProperty('--cell-bg', back);
      else el.style.removeProperty('--cell-bg');
      el.style.fontWeight = bright ? 'bold' : '';
      el.style.fontStyle = look.flags & 4 ? 'italic' : '';
      el.style.textDecoration = look.flags & 16 ? 'underline' : '';
      const chosen = !!(fore || back);
      el.classList.toggle('om-look', chosen || look.flags !== 0);
      // The program's colours, shown as it chose them.
      if (chosen) el.dataset.appColours = '1';
      else delete el.dataset.appColours;
      el.dataset.look = `${look.fore},${look.back},${look.flags}`;
    }

    // ---- Size: the screen scales with the window, or as the user chooses ----

    let sizeChoice = 'fit';
    try {
      sizeChoice = localStorage.getItem('ombrel.screenSize') || 'fit';
    } catch (error) {
      // A page without storage keeps the choice for its own life.
    }
    let sized = null; // the window the size applies to
    let lastField = null; // where the focus goes back after a choice

    function sizeControl() {
      if (document.getElementById('screen-size')) return;
      const label = document.createElement('label');
      label.className = 'om-screen-size';
      label.htmlFor = 'screen-size';
      label.textContent = 'Screen size';
      const select = document.createElement('select');
      select.id = 'screen-size';
      for (const [value, text] of [['fit', 'Fit the window'], ['1', '100%'], ['1.5', '150%'], ['2', '200%'], ['3', '300%']]) {
        select.add(new Option(text, value));
      }
      select.value = sizeChoice;
      select.addEventListener('change', () => {
        sizeChoice = select.value;
        try {
          localStorage.setItem('ombrel.screenSize', sizeChoice);
        } catch (error) {
          // Kept for this page only.
        }
        fit(sized);
        if (lastField && lastField.isConnected && !lastField.disabled) lastField.focus();
      });
      const bar = document.getElementById('bar');
      bar.insertBefore(label, document.getElementById('exit'));
      bar.insertBefore(select, document.getElementById('exit'));
    }

    // The whole window zoomed, so that its cells stay aligned at any size:
    // as large as the window holds it; a narrow window shows it as wide as
    // it is and scrolls down, never sideways.
    function fit(win) {
      if (!win || !win.el.isConnected) return;
      sized = win;
      sizeControl();
      win.el.style.zoom = '';
      const desk = document.getElementById('desktop');
      const w = win.el.offsetWidth;
      const h = win.el.offsetHeight;
      if (!w || !h) return;
      // The window's margin of 8 px all round is zoomed with it.
      const margin = 16;
      let scale = parseFloat(sizeChoice) || 1;
      if (sizeChoice === 'fit') {
        const byWidth = (desk.clientWidth - 2) / (w + margin);
        scale = Math.min(byWidth, (desk.clientHeight - 2) / (h + margin));
        if (scale < 1) scale = Math.min(1, byWidth);
      }
      win.el.style.zoom = String(Math.max(0.25, Math.floor(scale * 100) / 100));
    }

    window.addEventListener('resize', () => fit(sized));
    document.addEventListener('focusin', (event) => {
      if (event.target.closest && event.target.closest('.om-page')) lastField = event.target;
    });

    function feed(text) {
      const s = hooks.state();
      s.buffer += text;
      let newline;
      while ((newline = s.buffer.indexOf('\n')) >= 0) {
        let line = s.buffer.substring(0, newline);
        s.buffer = s.buffer.substring(newline + 1);
        if (line.endsWith('\r')) line = line.slice(0, -1);
        try {
          hooks.handleLine(line);
        } catch (error) {
          console.error('Ombrel: the line could not be shown:', line, error);
        }
      }
    }

    // A full field that says AUTO moves on by itself, as a terminal's does;
    // the last one ends the ACCEPT.
    function onInput(event) {
      const el = event.target;
      if (!el || !el.matches || !el.matches('.om-page input[data-attr-auto="1"], .om-page textarea[data-attr-auto="1"]')) return;
      if (el.maxLength <= 0 || el.value.length < el.maxLength || el.selectionEnd < el.value.length) return;
      const s = hooks.state();
      const main = s && !s.ended ? screenWindow(s) : null;
      if (!main || !screenState(s).accepting) return;
      const fields = pageFields(main);
      if (fields.indexOf(el) === fields.length - 1) sendKey(s, main, 'Enter');
      else move(main, 'Tab');
    }

    document.addEventListener('keydown', onKey, true);
    // After the field's own listener, which marks the value to be sent.
    document.addEventListener('input', onInput);
    return { feed, acceptShown, pageMade, attribute, dropHeld, HeldKeysLimit };
  }

  root.OmbrelScreens = { create };
})(typeof self !== 'undefined' ? self : this);
