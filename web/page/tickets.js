// The password exchange of a login (docs/protocol.md#logging-in). A user
// manager that tells passwords has the server send a ticket sealed with the
// user's password, which the page opens, so that the password never leaves
// the page; one that checks passwords itself has the server send its proof,
// sealed with the client-password key, and the page answers the password
// sealed with that key. The format is the server's: MD5 of the data, then the
// data, every whole 8-byte block enciphered with single DES in ECB mode under
// a key folded from a text, the last bytes in clear. Digest and cipher are
// node-forge's.
(function (root, factory) {
  if (typeof module === 'object' && module.exports) module.exports = factory(require('node-forge'));
  else root.OmbrelTickets = factory(root.forge);
})(typeof self !== 'undefined' ? self : this, function (forge) {
  'use strict';
  const DigestSize = 16;

  function reverseBits(c) {
    let r = 0;
    for (let bit = 0; bit < 8; ++bit) r = ((r << 1) | ((c >> bit) & 1)) & 0xff;
    return r;
  }

  // The server folds a text of any length into the 8 key bytes this way; the
  // text's bytes are its UTF-8 form, as the server reads the password.
  function foldKey(text) {
    const bytes = forge.util.encodeUtf8(text);
    const key = [0, 0, 0, 0, 0, 0, 0, 0];
    for (let i = 0; i < bytes.length; ++i) {
      const c = bytes.charCodeAt(i);
      if (i % 16 < 8) key[i % 8] ^= (c << 1) & 0xff;
      else key[7 - (i % 8)] ^= reverseBits(c);
    }
    for (let i = 0; i < 8; ++i) {
      let ones = 0;
      for (let bit = 1; bit < 8; ++bit) ones += (key[i] >> bit) & 1;
      key[i] = (key[i] & 0xfe) | (ones % 2 === 0 ? 1 : 0);
    }
    return String.fromCharCode.apply(null, key);
  }

  // Enciphers or deciphers the whole blocks of a binary string; the tail stays.
  function desEcb(data, key, decrypt) {
    const whole = data.length - (data.length % 8);
    const cipher = decrypt ? forge.cipher.createDecipher('DES-ECB', key) : forge.cipher.createCipher('DES-ECB', key);
    cipher.start();
    cipher.update(forge.util.createBuffer(data.substring(0, whole)));
    // No padding: the format has none, and whole blocks only went in.
    cipher.finish(() => true);
    return cipher.output.getBytes() + data.substring(whole);
  }

  function md5(data) {
    return forge.md.md5.create().update(data).digest().getBytes();
  }

  // Binary string in, binary string out, as the server's EncryptData.
  function encrypt(data, keyText) {
    return desEcb(md5(data) + data, foldKey(keyText), false);
  }

  // null when the digest does not match: a wrong password.
  function decrypt(data, keyText) {
    if (data.length < DigestSize) return null;
    const plain = desEcb(data, foldKey(keyText), true);
    const body = plain.substring(DigestSize);
    return md5(body) === plain.substring(0, DigestSize) ? body : null;
  }

  function decode(text) {
    try {
      return forge.util.decode64(text);
    } catch (e) {
      return null;
    }
  }

  // The server's "ATKT" text opened with the typed password: the answer the
  // page returns as "AuthTicket", or null for a wrong password.
  function answerTicket(ticketText, password) {
    const sealed = decode(ticketText);
    const ticket = sealed === null ? null : decrypt(sealed, password);
    return ticket === null ? null : forge.util.encode64(ticket);
  }

  // What the page returns as "AuthTicket" for the server's "ATKT" text: when
  // the text is the server's proof (it opens with the client-password key of
  // `values`, the server's {key, proof, prefix, suffix}), the encrypted
  // password; else the ticket opened with the password; else null (a wrong
  // password, or a proof that the page holds no values for).
  function answer(ticketText, user, password, values) {
    const sealed = decode(ticketText);
    if (sealed === null) return null;
    const known = values && ['key', 'proof', 'prefix', 'suffix'].every((name) => typeof values[name] === 'string');
    if (known && decrypt(sealed, values.key) === forge.util.encodeUtf8(values.proof)) {
      const plain = forge.util.encodeUtf8(values.prefix + user + password + values.suffix);
      return forge.util.encode64(encrypt(plain, values.key));
    }
    return answerTicket(ticketText, password);
  }

  return { encrypt, decrypt, answerTicket, answer, foldKey };
});
