// The password exchange of a login: the server's ticket, encrypted under the
// user's password, is opened here so that the password never leaves the page.
// The format is the server's: MD5 of the data, then the data, every whole
// 8-byte block enciphered with single DES in ECB mode under a key folded from
// the password text, the last bytes in clear. Digest and cipher are node-forge's.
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

  // The server's "ATKT" text opened with the typed password: the answer the
  // page returns as "AuthTicket", or null for a wrong password.
  function answerTicket(ticketText, password) {
    let sealed;
    try {
      sealed = forge.util.decode64(ticketText);
    } catch (e) {
      return null;
    }
    const ticket = decrypt(sealed, password);
    return ticket === null ? null : forge.util.encode64(ticket);
  }

  return { encrypt, decrypt, answerTicket, foldKey };
});
