// The application's images: by name from the server's image folder of the
// application ("images/<application>/<name>" on the web port), or by an
// address of the page's own origin or one the operator allows
// (Network\WebImageOrigins, told through settings.json). Image components,
// image buttons, tab images and table image cells all show theirs through
// these functions.
(function (root) {
  'use strict';
  const ImagesPath = 'images';

  // The page's settings from the server, asked once.
  let settings = null;
  function pageSettings() {
    if (!settings) {
      settings = fetch('settings.json', { cache: 'no-store' })
        .then((r) => (r.ok ? r.json() : {}))
        .catch(() => ({}))
        .then((s) => s || {});
    }
    return settings;
  }

  function allowedOrigins() {
    return pageSettings().then((s) => new Set((s.imageOrigins || []).map((o) => String(o).toLowerCase().replace(/\/$/, ''))));
  }

  function application() {
    return new URL(root.location.href).searchParams.get('app') || '';
  }

  // The served address of an image by name; '' for no name. Each part of a
  // name is encoded, so that none leaves the application's folder.
  function url(name, app) {
    const parts = String(name || '').split(/[\\/]/).filter((p) => p !== '');
    const owner = app === undefined ? application() : app;
    if (!parts.length || !owner || parts.some((p) => p === '.' || p === '..')) return '';
    return `${ImagesPath}/${encodeURIComponent(owner)}/${parts.map(encodeURIComponent).join('/')}`;
  }

  // An image address the page may show: http(s), of the page's origin or an
  // allowed one. Answers a promise of the URL or null.
  function address(text) {
    const u = root.OmbrelProtocol.webAddress(text, root.location.href);
    if (!u) return Promise.resolve(null);
    if (u.origin === root.location.origin) return Promise.resolve(u);
    return allowedOrigins().then((origins) => (origins.has(u.origin.toLowerCase()) ? u : null));
  }

  // An <img> for a table cell or a tab; `alt` names it for those who do not see it.
  function element(name, alt) {
    const img = document.createElement('img');
    img.className = 'om-img';
    img.alt = alt === undefined ? '' : alt;
    img.src = url(name);
    img.addEventListener('error', () => img.classList.add('om-img-missing'));
    return img;
  }

  function place(el, src, label) {
    let img = el.querySelector(':scope > img.om-img');
    if (!src) {
      if (img) img.remove();
      return;
    }
    if (!img) {
      img = document.createElement('img');
      img.className = 'om-img';
      img.addEventListener('error', () => el.classList.add('om-image-missing'));
      img.addEventListener('load', () => el.classList.remove('om-image-missing'));
      el.prepend(img);
    }
    // The element itself carries the name; the picture adds nothing to say.
    img.alt = '';
    el.classList.add('om-has-image');
    img.src = src;
    // Only what a screen reader names takes the picture's name: a button or
    // an element with a role, never a plain panel with a background.
    const named = el.tagName === 'BUTTON' || el.hasAttribute('role');
    if (named && label && !el.textContent.trim() && !el.getAttribute('aria-label')) {
      el.setAttribute('aria-label', label);
      el.dataset.fallbackName = '1';
    }
  }

  // A component's image by name: an image component's or a button's.
  function showName(c, name) {
    place(c.el, url(name), String(name || '').replace(/\.[^.]*$/, ''));
  }

  // A component's image by address; one the page may not show is named in
  // the console and left out.
  function showAddress(c, text) {
    address(text).then((u) => {
      if (u) place(c.el, u.href, '');
      else console.warn('Ombrel: an image address of an origin the server does not allow:', text);
    });
  }

  root.OmbrelImages = { url, address, element, showName, showAddress, pageSettings };
})(typeof self !== 'undefined' ? self : this);
