// The line protocol as the page speaks it: escaping of values both ways, the
// definition lines of a window type, and the value and attribute lines.
// Pure functions, so that node can check them without a browser.
(function (root, factory) {
  if (typeof module === 'object' && module.exports) module.exports = factory();
  else root.OmbrelProtocol = factory();
})(typeof self !== 'undefined' ? self : this, function () {
  'use strict';

  // What the page asks for; the server answers the version it will speak,
  // capped by what the application can.
  const ClientProtocol = '30000';
  const EscapingVersion = 0x10007;

  // A value written by the server: backslash escapes from 1.7 on, form feeds
  // for line breaks before.
  function unescapeText(text, version) {
    if (version < EscapingVersion) return text.replace(/\f/g, '\n');
    let out = '';
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (c !== '\\') {
        out += c;
      } else if (i + 1 < text.length) {
        const next = text[++i];
        out += next === 'n' ? '\n' : next;
      }
    }
    return out;
  }

  // A value the page sends in a "VC" or "A" line.
  function escapeValue(text, version) {
    text = String(text).replace(/\r/g, '');
    if (version < EscapingVersion) return text.replace(/\n/g, '\f');
    return text.replace(/\\/g, '\\\\').replace(/\n/g, '\\n');
  }

  // A field of a line other than its last value ("CV|name|value", a window
  // or a tag) is never unescaped by the server: a separator or a line end in
  // it would start another field or another line, so such a text is never
  // sent. Form feeds are line ends to a 1.6 server.
  const Unsendable = /[|\r\n\f]/;

  function fieldProblem(text) {
    const bad = Unsendable.exec(String(text));
    if (!bad) return '';
    return bad[0] === '|' ? 'the character "|"' : 'a line break';
  }

  // A client variable's line; throws, and sends nothing, for a value that
  // would be more than one field.
  function clientVariable(name, value) {
    const problem = fieldProblem(name) || fieldProblem(value);
    if (problem) throw new Error(`${name} may not hold ${problem}.`);
    return `CV|${name}|${value}`;
  }

  // Application names are the hosts' own: letters, digits, blanks inside, and
  // "." "_" "-" "$" "+" (file and class names); nothing a line or a field
  // could end at, and nothing a registry key or a log's field would not take.
  const MaxAppName = 255;
  const AppNameCharacters = /^[\p{L}\p{N} ._$+-]*$/u;

  // '' for a name the page may ask for, else why not, to show.
  function appNameProblem(name) {
    name = String(name);
    if (name === '') return 'Give the name of an application.';
    if (name.length > MaxAppName) return `An application name has at most ${MaxAppName} characters.`;
    if (!AppNameCharacters.test(name) || name.trim() !== name) {
      return `"${name.replace(/[\u0000-\u001f\u007f]/g, '\ufffd')}" is not an application name: ` +
        'a name holds letters, digits, blanks inside, and . _ - $ + only.';
    }
    return '';
  }

  // An address the server gives the page to show or open (a document, a
  // link): '' for one that would run script or carry its own content
  // ("javascript:", "data:", "vbscript:"), however it is written (case, blanks
  // and control characters before or inside the scheme, as browsers ignore
  // them); else the address, resolved against the page's own.
  function safeAddress(text, base) {
    const cleaned = String(text).replace(/[\u0000-\u0020\u007f]/g, '');
    const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(cleaned);
    if (scheme && /^(javascript|data|vbscript)$/i.test(scheme[1])) return '';
    try {
      const url = new URL(String(text).trim(), base);
      return /^(javascript|data|vbscript):$/i.test(url.protocol) ? '' : url.href;
    } catch (error) {
      return '';
    }
  }

  // A web address (http or https) for the page to fetch, print, download or
  // link to, resolved against the page's own; null for anything else.
  function webAddress(text, base) {
    const href = safeAddress(text, base);
    if (!href) return null;
    const url = new URL(href);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
  }

  // Splits at the separators that no backslash escapes.
  function splitEscaped(text, separator) {
    const parts = [];
    let current = '';
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (c === '\\' && i + 1 < text.length) {
        current += c + text[++i];
      } else if (c === separator) {
        parts.push(current);
        current = '';
      } else {
        current += c;
      }
    }
    parts.push(current);
    return parts;
  }

  // An "items" value: items joined by commas, each comma inside one escaped.
  function parseItems(text, version) {
    if (text === '') return [];
    if (version < EscapingVersion) return text.split(',');
    return splitEscaped(text, ',').map((item) => unescapeText(item, version));
  }

  // "3,0,1,4": the numbers of a list the server writes with commas, NaN
  // where a field holds no number.
  function numbers(text) {
    return String(text).split(',').map((n) => parseInt(n, 10));
  }

  // "x,y" or "width,height": "C" (centred) is null, no number 0.
  function pair(text) {
    const fields = String(text).split(',');
    const n = numbers(text);
    return [0, 1].map((i) => (fields[i] === 'C' ? null : n[i] || 0));
  }

  // One line of a window definition: a component, ":tag:Type:text:x,y:w,h:L",
  // or an attribute of the last named one, ":tag:A:key:value" or
  // ":tag:A:key:$qualifier$value". An empty tag repeats the previous one.
  function parseDefinitionLine(line, previousTag, version) {
    if (!line.startsWith(':')) return null;
    const body = line.substring(1);
    const first = body.indexOf(':');
    if (first < 0) return null;
    const tag = body.substring(0, first) || previousTag;
    const rest = body.substring(first + 1);
    if (rest.startsWith('A:')) {
      const keyEnd = rest.indexOf(':', 2);
      const key = keyEnd < 0 ? rest.substring(2) : rest.substring(2, keyEnd);
      let value = keyEnd < 0 ? '' : rest.substring(keyEnd + 1);
      let qualifier = '';
      const qualified = /^\$([^$]*)\$/.exec(value);
      if (qualified) {
        qualifier = qualified[1];
        value = value.substring(qualified[0].length);
      }
      return { kind: 'attribute', tag, key, qualifier, value };
    }
    // The text may hold escaped colons; the three fields after it hold none.
    const fields = rest.split(':');
    if (fields.length < 5) return null;
    const type = fields[0];
    const tail = fields.slice(-3);
    const text = fields.slice(1, -3).join(':');
    const [x, y] = pair(tail[0]);
    const [width, height] = pair(tail[1]);
    return { kind: 'component', tag, type, text: unescapeText(text, version), x, y, width, height };
  }

  // "Y:window:component:field:value": the field is a number for a value and
  // a name for an attribute. Empty window names repeat the previous one.
  function parseUpdateLine(line, previousWindow, version) {
    const flag = line[0];
    const body = line.substring(2);
    const fields = [];
    let at = 0;
    for (let i = 0; i < 3; ++i) {
      const next = body.indexOf(':', at);
      if (next < 0) return null;
      fields.push(body.substring(at, next));
      at = next + 1;
    }
    const window = fields[0] || previousWindow;
    const component = fields[1];
    const raw = body.substring(at);
    if (/^-?\d+$/.test(fields[2])) {
      return { kind: 'value', flag, window, component, number: parseInt(fields[2], 10), value: unescapeText(raw, version) };
    }
    return { kind: 'attribute', flag, window, component, key: fields[2], value: raw };
  }

  // "name/m,n/suffix": a cell of a table or a node of a tree.
  function parseLocation(text) {
    const m = /^([^/]*)\/(-?\d+),(-?\d+)\/(.*)$/.exec(text);
    return m ? { name: m[1], row: parseInt(m[2], 10), column: parseInt(m[3], 10), suffix: m[4] } : null;
  }

  // The fields of a line whose own fields the server escaped with colons.
  function colonFields(text, version) {
    if (version < EscapingVersion) return text.split(':');
    return splitEscaped(text, ':').map((part) => unescapeText(part, version));
  }

  return {
    ClientProtocol, EscapingVersion, unescapeText, escapeValue, fieldProblem, clientVariable, appNameProblem,
    safeAddress, webAddress, splitEscaped, parseItems, numbers, pair,
    parseDefinitionLine, parseUpdateLine, parseLocation, colonFields,
  };
});
