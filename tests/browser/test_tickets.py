"""The page's password exchange against the server's own ticket library: a
ticket sealed by the library under a password opens in the page's code with
that password only, whatever its length, and what the page seals the library
opens."""

import base64
import ctypes
import json
import os
import subprocess
import unittest

import browser_support as bs

WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../web')
TICKETS = os.path.join(WEB, 'page/tickets.js')


def page(calls):
    """Runs each (name, args) as OmbrelTickets.name(...args) in one node, as the
    page would; binary strings travel as Base64."""
    script = (f'const t = require({json.dumps(TICKETS)});'
              'const b = (x) => Buffer.from(x, "base64").toString("binary");'
              'const e = (x) => x === null ? null : Buffer.from(x, "binary").toString("base64");'
              'const run = { answerTicket: (s, p) => t.answerTicket(s, p), encrypt: (d, p) => e(t.encrypt(b(d), p)) };'
              'process.stdout.write(JSON.stringify(JSON.parse(process.argv[1]).map(([n, a]) => run[n](...a))));')
    out = subprocess.run(['node', '-e', script, json.dumps(calls)], check=True, capture_output=True, cwd=WEB,
                         text=True).stdout
    return json.loads(out)


class Tickets(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = ctypes.CDLL(os.path.join(bs.PROGRAM, 'libticket_crypto.so'))
        cls.lib.EncryptData.restype = ctypes.c_void_p
        cls.lib.EncryptData.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint), ctypes.c_char_p]
        cls.lib.DecryptData.restype = ctypes.c_bool
        cls.lib.DecryptData.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_uint),
                                        ctypes.c_char_p, ctypes.c_uint, ctypes.c_char_p]
        cls.lib.FreeEncryptBuffer.argtypes = [ctypes.c_void_p]

    def seal(self, data, password):
        length = ctypes.c_uint(len(data))
        out = self.lib.EncryptData(data, ctypes.byref(length), password.encode())
        sealed = ctypes.string_at(out, length.value)
        self.lib.FreeEncryptBuffer(out)
        return sealed

    def open_(self, data, password):
        out, length = ctypes.c_void_p(), ctypes.c_uint()
        if not self.lib.DecryptData(ctypes.byref(out), ctypes.byref(length), data, len(data), password.encode()):
            return None
        plain = ctypes.string_at(out, length.value)
        self.lib.FreeEncryptBuffer(out)
        return plain

    def test_tickets_open_with_their_password_only(self):
        # Keys past 8 and 16 characters fold differently; tails of every length stay in clear.
        cases = [(password, ticket)
                 for password in ('wonderland', 'a', 'sixteen-chars-ab', 'a much longer pass phrase 123', 'grüße')
                 for ticket in (b'', b'\x00\x01ticket', bytes(range(256))[:29])]
        calls = []
        for password, ticket in cases:
            sealed = base64.b64encode(self.seal(ticket, password)).decode()
            calls += [('answerTicket', [sealed, password]), ('answerTicket', [sealed, password + 'x']),
                      ('encrypt', [base64.b64encode(ticket).decode(), password])]
        answers = page(calls)
        for i, (password, ticket) in enumerate(cases):
            with self.subTest(password=password, size=len(ticket)):
                opened, wrong, mine = answers[3 * i:3 * i + 3]
                self.assertEqual(opened, base64.b64encode(ticket).decode())
                self.assertIsNone(wrong)
                self.assertEqual(self.open_(base64.b64decode(mine), password), ticket)


if __name__ == '__main__':
    unittest.main(verbosity=2)
