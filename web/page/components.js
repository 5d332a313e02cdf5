// One element per client type code the hosts write. Each component keeps its
// element, the element that takes the focus, and how it shows a value and an
// attribute; what it sends goes through the window's callbacks.
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;

  // The type codes of the hosts, by kind of element.
  const Kinds = {
    Label: 'label', L: 'label', RT: 'richtext',
    TextField: 'field', E: 'field',
    TextArea: 'area', T: 'area',
    Button: 'button', B: 'button', I: 'button', IB: 'button',
    List: 'list', S: 'list',
    Choice: 'choice', D: 'choice',
    CheckBox: 'check', C: 'check',
    O: 'radio', RadioButton: 'radio',
    IM: 'image', IL: 'image', Image: 'image',
    Panel: 'panel', G: 'panel', N: 'panel', Ap: 'panel', SpP: 'panel', GR: 'panel',
    P: 'radiogroup', CC: 'custom',
    WC: 'window-component',
    Table: 'table', TB: 'table', G2: 'table', Tree: 'tree', TR: 'tree',
    Menu: 'menu', MB: 'menu', MI: 'menu', U: 'menu', PopupMenu: 'menu',
    GrP: 'graph', BG: 'plot', LG: 'plot', GA: 'plot',
  };

  // The widget families of their own modules (table.js, tree.js, menu.js,
  // tabs.js, graph.js) register here by kind: create(c, def, win) gives the
  // element; setAttribute, setValue and setItems answer true when they took it.
  const Widgets = root.OmbrelWidgets = root.OmbrelWidgets || {};

  function truthy(value) {
    return value !== '' && value !== '0' && value.toLowerCase() !== 'false';
  }

  // "r,g,b" or a number of 0xRRGGBB, as the hosts write colours.
  function cssColor(value) {
    const parts = P.numbers(value);
    if (parts.length >= 3 && parts.every((p) => !Number.isNaN(p))) return `rgb(${parts[0]},${parts[1]},${parts[2]})`;
    const n = parseInt(value, 10);
    if (!Number.isNaN(n)) return '#' + (n & 0xffffff).toString(16).padStart(6, '0');
    return /^[#a-zA-Z0-9]+$/.test(value) ? value : '';
  }

  // "family,style,size": style P plain, B bold, I italic, BI both.
  function applyFont(el, value) {
    const [family, style = 'P', size] = value.split(',');
    const families = { Dialog: 'sans-serif', SansSerif: 'sans-serif', Serif: 'serif', Monospaced: 'monospace' };
    const generic = /courier|mono|fixed|console/i.test(family || '') ? 'monospace' : 'sans-serif';
    el.style.fontFamily = families[family] || (family ? `"${family.replace(/"/g, '')}", ${generic}` : '');
    el.style.fontWeight = style.includes('B') ? 'bold' : '';
    el.style.fontStyle = style.includes('I') ? 'italic' : '';
    if (parseInt(size, 10) > 0) el.style.fontSize = parseInt(size, 10) + 'px';
  }

  let uniqueId = 0;
  function nextId(prefix) {
    uniqueId += 1;
    return `${prefix}-${uniqueId}`;
  }

  // def: {tag, type, text, x, y, width, height}; win: the owning window.
  function createComponent(def, win) {
    const kind = Kinds[def.type] || 'unknown';
    const c = { tag: def.tag, type: def.type, kind, def, win, value: '', attributes: {}, items: [] };
    let el;
    switch (kind) {
      case 'label':
      case 'richtext':
        el = document.createElement('span');
        el.className = 'om-label';
        el.textContent = def.text;
        c.value = def.text;
        break;
      case 'field':
      case 'area':
        el = document.createElement(kind === 'field' ? 'input' : 'textarea');
        if (kind === 'field') el.type = 'text';
        el.className = `om-${kind}`;
        el.autocomplete = 'off';
        el.spellcheck = false;
        el.addEventListener('input', () => win.changed(c));
        el.addEventListener('change', () => win.commit(c));
        break;
      case 'button':
        el = document.createElement('button');
        el.type = 'button';
        el.className = 'om-button';
        el.textContent = def.text;
        el.addEventListener('click', () => win.action(c, '', ''));
        break;
      case 'list':
      case 'choice':
        el = document.createElement('select');
        el.className = kind === 'list' ? 'om-list' : 'om-choice';
        if (kind === 'list') el.size = Math.max(2, Math.floor((def.height || 40) / 18));
        el.addEventListener('change', () => {
          win.changed(c);
          win.commit(c);
        });
        break;
      case 'check':
      case 'radio': {
        el = document.createElement('label');
        el.className = 'om-check';
        const box = document.createElement('input');
        box.type = kind === 'check' ? 'checkbox' : 'radio';
        const text = document.createElement('span');
        // A radio button's creation text is its group's tag, a comma, its label.
        const comma = kind === 'radio' ? def.text.indexOf(',') : -1;
        if (kind === 'radio') box.name = `${win.token}-${comma >= 0 ? def.text.substring(0, comma) : 'group'}`;
        text.textContent = comma >= 0 ? def.text.substring(comma + 1) : def.text;
        el.append(box, text);
        c.box = box;
        c.group = comma >= 0 ? def.text.substring(0, comma) : '';
        c.label = text.textContent;
        box.addEventListener('change', () => {
          // A radio button of a class-library group: the group's value is the chosen label.
          const group = c.group && win.component && win.component(c.group);
          if (group && group.kind === 'radiogroup') {
            group.value = c.label;
            win.changed(group);
            win.commit(group);
            return;
          }
          win.changed(c);
          win.commit(c);
          win.action(c, '', '');
        });
        break;
      }
      case 'image':
        el = document.createElement('span');
        el.className = 'om-image';
        el.setAttribute('role', 'img');
        // Named by its picture's name, never by its internal tag.
        el.setAttribute('aria-label', def.text.replace(/\.[A-Za-z0-9]+$/, '') || 'Image');
        el.textContent = def.text;
        // An image component's text names its image.
        if (/\.[A-Za-z0-9]+$/.test(def.text)) root.OmbrelImages.showName({ el }, def.text);
        break;
      case 'radiogroup':
        // The group draws nothing: its radio buttons sit in the grid on their own.
        el = document.createElement('span');
        el.className = 'om-radiogroup';
        el.hidden = true;
        break;
      case 'table':
      case 'tree':
      case 'menu':
      case 'graph':
      case 'plot':
      case 'custom':
        if (Widgets[kind]) {
          c.widget = Widgets[kind];
          el = c.widget.create(c, def, win);
          break;
        }
        el = document.createElement('div');
        el.className = `om-${kind}`;
        el.setAttribute('role', kind === 'menu' ? 'menubar' : kind === 'tree' ? 'tree' : 'grid');
        el.tabIndex = 0;
        if (def.text) el.setAttribute('aria-label', def.text);
        break;
      case 'panel':
        el = document.createElement('div');
        el.className = 'om-panel';
        break;
      case 'window-component':
        el = document.createElement('div');
        el.className = 'om-window-component';
        el.hidden = true;
        break;
      default:
        el = document.createElement('div');
        el.className = 'om-unknown';
        el.textContent = def.text;
        console.warn(`Ombrel: a component of type "${def.type}" is shown as plain text`, def);
    }
    el.dataset.tag = def.tag;
    el.dataset.type = def.type;
    c.el = el;
    c.input = c.box || el;
    if (!el.id) el.id = nextId('om');
    c.setValue = (value) => setValue(c, value);
    c.getValue = () => getValue(c);
    c.setAttribute = (key, value, qualifier) => setAttribute(c, key, value, qualifier);
    return c;
  }

  function setValue(c, value) {
    c.value = value;
    if (c.widget && c.widget.setValue && c.widget.setValue(c, value)) return;
    if (c.kind === 'radiogroup') {
      // The application's choice: the button of the group with that label.
      for (const each of c.win.members ? c.win.members(c.tag) : []) each.box.checked = each.label === value;
      return;
    }
    switch (c.kind) {
      case 'label':
        c.el.textContent = value;
        break;
      case 'richtext':
        c.el.textContent = value;
        break;
      case 'field':
      case 'area':
        if (c.input.value !== value) c.input.value = value;
        break;
      case 'button':
        if (c.attributes.drawValue === undefined || truthy(c.attributes.drawValue)) c.el.textContent = value;
        // Its own text names it now, not the name it had while it showed none.
        if (value && c.el.dataset.fallbackName) {
          c.el.removeAttribute('aria-label');
          delete c.el.dataset.fallbackName;
        }
        break;
      case 'list':
      case 'choice': {
        const index = c.items.indexOf(value);
        c.el.selectedIndex = index >= 0 ? index : /^\d+$/.test(value) ? parseInt(value, 10) : -1;
        break;
      }
      case 'check':
      case 'radio':
        c.box.checked = truthy(value);
        break;
      case 'image':
        if (value) c.el.setAttribute('aria-label', value);
        break;
      default:
        if (c.kind !== 'panel' && c.kind !== 'window-component') c.el.textContent = value;
    }
  }

  function getValue(c) {
    switch (c.kind) {
      case 'field':
      case 'area':
        return c.input.value;
      case 'list':
      case 'choice':
        return c.el.selectedIndex >= 0 ? c.items[c.el.selectedIndex] || '' : '';
      case 'check':
      case 'radio':
        return c.box.checked ? '1' : '0';
      default:
        return c.value;
    }
  }

  function setItems(c, items) {
    c.items = items;
    if (c.widget && c.widget.setItems && c.widget.setItems(c, items)) return;
    if (c.kind === 'list' || c.kind === 'choice') {
      const selected = getValue(c);
      c.el.replaceChildren(...items.map((item) => {
        const option = document.createElement('option');
        option.textContent = item;
        return option;
      }));
      c.el.selectedIndex = items.indexOf(selected);
    } else if (c.kind === 'table' || c.kind === 'tree' || c.kind === 'menu') {
      c.el.replaceChildren(...items.map((item) => {
        const row = document.createElement('div');
        row.className = `om-${c.kind}-item`;
        row.textContent = item;
        row.setAttribute('role', c.kind === 'menu' ? 'menuitem' : c.kind === 'tree' ? 'treeitem' : 'row');
        row.tabIndex = -1;
        row.addEventListener('click', () => c.win.action(c, 'Click', item));
        return row;
      }));
    }
  }

  function setAttribute(c, key, value, qualifier) {
    c.attributes[key] = value;
    const el = c.el;
    const version = c.win.version();
    if (c.widget && c.widget.setAttribute && c.widget.setAttribute(c, key, value, qualifier)) return;
    switch (key) {
      case 'items':
        setItems(c, P.parseItems(value, version));
        break;
      case 'append':
        if (c.kind === 'richtext') el.textContent += P.unescapeText(value, version);
        break;
      case 'clear':
        if (c.kind === 'richtext') el.textContent = '';
        break;
      case 'enabled':
        c.input.disabled = !truthy(value);
        el.classList.toggle('om-disabled', !truthy(value));
        break;
      case 'visible':
        el.hidden = !truthy(value);
        break;
      case 'editable':
      case 'ed':
        if ('readOnly' in c.input) c.input.readOnly = !truthy(value);
        break;
      case 'pwm':
      case 'password':
        if (c.kind === 'field') c.input.type = truthy(value) ? 'password' : 'text';
        break;
      case 'maxlength':
      case 'len':
        if (c.kind === 'field' && parseInt(value, 10) > 0) c.input.maxLength = parseInt(value, 10);
        break;
      case 'ttip':
        el.title = value;
        break;
      case 'fc':
        el.style.color = cssColor(value);
        // The application's own colours, which the page shows as chosen.
        el.dataset.appColours = '1';
        break;
      case 'bc':
        el.style.backgroundColor = cssColor(value);
        el.dataset.appColours = '1';
        break;
      case 'fn':
        applyFont(el, value);
        break;
      case 'rfoc':
        c.win.focus(c);
        break;
      case 'imagename':
      case 'image-name':
        // An image button keeps a class of its own for its size.
        if (c.kind === 'button') el.classList.add('om-image-button');
        root.OmbrelImages.showName(c, value);
        break;
      case 'imagef':
        root.OmbrelImages.showName(c, value);
        break;
      case 'imageu':
        root.OmbrelImages.showAddress(c, value);
        break;
      case 'linktourl': {
        // A link the user follows in a new tab; only web addresses.
        const url = P.webAddress(value, root.location.href);
        if (!url) break;
        const a = document.createElement('a');
        a.href = url.href;
        a.target = '_blank';
        a.rel = 'noopener noreferrer';
        a.textContent = el.textContent || value;
        el.replaceChildren(a);
        el.removeAttribute('role');
        el.removeAttribute('aria-label');
        el.classList.add('om-link');
        break;
      }
      case 'drawValue':
        break;
      default:
        c.win.attributeOnly(c, key, value, qualifier);
    }
  }

  // A field that edits a value in place (a table cell's, a graph point's):
  // `place` puts it in the page; Enter or leaving it keeps the text, Escape
  // drops it; `finish(keep, text)` runs once, after the field is gone.
  function editInPlace(className, label, text, place, finish) {
    const input = document.createElement('input');
    input.className = className;
    input.setAttribute('aria-label', label);
    input.value = text;
    place(input);
    input.focus();
    input.select();
    let done = false;
    const end = (keep) => {
      if (done) return;
      done = true;
      input.remove();
      finish(keep, input.value);
    };
    input.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'Enter') end(true);
      else if (event.key === 'Escape') end(false);
    });
    input.addEventListener('blur', () => end(true));
    return input;
  }

  // Type-ahead in a list of items (a tree's nodes, a menu's items): the
  // letters typed in quick succession find the next item whose name begins
  // with them, from the one after `current`, round to the first; a letter
  // typed again moves on to the next item of that letter. `state` keeps what
  // was typed. The index found, or -1 (nothing found, or not a letter).
  const TypeAheadPause = 600;
  function typeAhead(state, event, names, current) {
    const key = event.key;
    if (key.length !== 1 || !key.trim() || event.ctrlKey || event.altKey || event.metaKey || !names.length) return -1;
    const lower = key.toLowerCase();
    const typed = event.timeStamp - (state.typedAt || -Infinity) < TypeAheadPause ? (state.typed || '') + lower : lower;
    state.typedAt = event.timeStamp;
    const find = (text, from) => {
      for (let i = 0; i < names.length; ++i) {
        const at = (((from + i) % names.length) + names.length) % names.length;
        if (names[at].trim().toLowerCase().startsWith(text)) return at;
      }
      return -1;
    };
    // A word goes on matching the item it reached; a new letter starts anew.
    const repeated = [...typed].every((ch) => ch === lower);
    let found = repeated ? -1 : find(typed, current);
    state.typed = typed;
    if (found < 0) {
      state.typed = repeated ? typed : lower;
      found = find(lower, current + 1);
    }
    return found;
  }

  root.OmbrelComponents = { createComponent, Kinds, cssColor, truthy, Widgets, editInPlace, typeAhead };
})(typeof self !== 'undefined' ? self : this);
