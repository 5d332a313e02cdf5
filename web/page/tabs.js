// Custom components ("CC", named by the client adapter of the class
// library's creation text "archive,adapter") and binder panels. The tabs
// adapter is a tab strip: "X-init" starts a list of tabs, "X-tab" gives one
// ("1|label|image"), "X-update" draws them, "C-sel" chooses one; the user's
// choice goes back as the attribute "C-sel". An adapter the page does not
// know is a named placeholder.
(function (root) {
  'use strict';
  const P = root.OmbrelProtocol;
  const Widgets = root.OmbrelWidgets = root.OmbrelWidgets || {};
  const MaxTabs = 200;

  const Adapters = {
    OcTabsAdapter: 'tabs',
  };

  function adapterOf(text) {
    const comma = text.indexOf(',');
    const name = comma < 0 ? text : text.substring(comma + 1);
    return name.substring(name.lastIndexOf('.') + 1);
  }

  function create(c, def) {
    const adapter = adapterOf(def.text || '');
    const kind = Adapters[adapter];
    if (kind === 'tabs') return createTabs(c);
    const el = document.createElement('div');
    el.className = 'om-placeholder';
    el.setAttribute('role', 'note');
    el.textContent = `${adapter || 'A custom component'} is not shown in the browser`;
    console.warn(`Ombrel: the custom component "${c.tag}" of the adapter "${adapter}" is shown as a placeholder.`);
    c.placeholder = true;
    return el;
  }

  function createTabs(c) {
    const el = document.createElement('div');
    el.className = 'om-tabs om-tablist';
    el.setAttribute('role', 'tablist');
    c.tabs = { list: [], next: [], selected: -1 };
    el.addEventListener('keydown', (event) => key(c, event));
    return el;
  }

  function setAttribute(c, key, value) {
    if (c.placeholder) return /^[XC]-/.test(key);
    const t = c.tabs;
    switch (key) {
      case 'X-init':
        t.next = [];
        return true;
      case 'X-tab': {
        const f = value.split('|');
        const index = parseInt(f[0], 10);
        if (!(index >= 1 && index <= MaxTabs)) {
          console.warn('Ombrel: a tab out of range:', value);
          return true;
        }
        t.next[index - 1] = { label: P.unescapeText(f[1] || '', c.win.version()), image: f[2] || '' };
        return true;
      }
      case 'X-update':
        t.list = Array.from(t.next, (tab) => tab || { label: '', image: '' });
        draw(c);
        return true;
      case 'C-sel': {
        const n = parseInt(value, 10);
        t.selected = Number.isNaN(n) ? -1 : n;
        draw(c);
        return true;
      }
      case 'C-dir':
        c.el.classList.toggle('om-tabs-bottom', /BOTTOM/.test(value));
        return true;
      case 'C-tabrgb':
        c.el.style.setProperty('--om-tab', root.OmbrelComponents.cssColor(value));
        return true;
      default:
        return /^[XC]-/.test(key);
    }
  }

  function draw(c) {
    const t = c.tabs;
    const hadFocus = c.el.contains(document.activeElement);
    c.el.replaceChildren(...t.list.map((tab, i) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'om-tab';
      b.setAttribute('role', 'tab');
      b.id = `${c.el.id}-tab-${i}`;
      b.textContent = tab.label;
      if (tab.image) {
        // The tab's picture beside its label; one the server does not have is left out.
        const img = root.OmbrelImages.element(tab.image, '');
        img.addEventListener('error', () => img.remove());
        b.prepend(img);
      }
      const chosen = i === t.selected;
      b.setAttribute('aria-selected', chosen ? 'true' : 'false');
      b.tabIndex = chosen || (t.selected < 0 && i === 0) ? 0 : -1;
      b.addEventListener('click', () => choose(c, i));
      return b;
    }));
    // Drawn anew under the person's keys, the strip keeps the focus, on the tab chosen.
    if (hadFocus) c.el.querySelector('[tabindex="0"]')?.focus();
    // The strip of a tabbed panel names the binder beside it as its tab panel.
    const parent = c.el.parentElement;
    const panel = parent && parent.querySelector(':scope > .om-binderpanel');
    if (panel) {
      const tab = c.el.children[t.selected];
      panel.setAttribute('role', 'tabpanel');
      if (tab) panel.setAttribute('aria-labelledby', tab.id);
      c.el.querySelectorAll('[role="tab"]').forEach((b) => b.setAttribute('aria-controls', panel.id));
    }
  }

  function choose(c, i) {
    const t = c.tabs;
    if (i === t.selected) return;
    t.selected = i;
    draw(c);
    const tab = c.el.children[i];
    if (tab) tab.focus();
    c.win.attributeChange(c, 'C-sel', String(i));
  }

  function key(c, event) {
    const t = c.tabs;
    const n = t.list.length;
    if (!n) return;
    const at = Math.max(0, t.selected);
    const step = { ArrowRight: 1, ArrowLeft: -1, Home: -at, End: n - 1 - at }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    choose(c, (at + step + n) % n);
  }

  // A binder panel shows the one page its "p" names.
  function showPage(panel, token) {
    for (const page of panel.el.querySelectorAll(':scope > .om-binder-page')) page.hidden = page.dataset.window !== token;
  }

  Widgets.custom = { create, setAttribute, adapterOf };
  root.OmbrelTabs = { showPage };
})(typeof self !== 'undefined' ? self : this);
