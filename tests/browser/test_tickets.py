"""The page's password exchange against the server's own ticket library: a
ticket sealed by the library under a password opens in the page's code with
that password only, whatever its length, and what the page seals the library
opens; the server's proof is answered with the encrypted password, and only
the proof is."""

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
              'const run = { answerTicket: (s, p) => t.answerTicket(s, p), encrypt: (d, p) => e(t.encrypt(b(d), p)),'
              '  answer: (s, u, p, v) => t.answer(s, u, p, v) };'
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

    def test_the_proof_gets_the_encrypted_password_and_a_ticket_stays_a_ticket(self):
        values = {'key': 'Kx7pQ2mZa', 'proof': 'ProofOfKey', 'prefix': 'PasswordStart', 'suffix': '#End.Of.Password'}
        sealed = lambda data, key: base64.b64encode(self.seal(data, key)).decode()
        proof = sealed(b'ProofOfKey', values['key'])
        ticket = b'\x00\x01ticket'
        # (ATKT text, user, password, values): what the server opens under the
        # key, or the ticket, or None for no answer.
        cases = [
            (proof, 'alice', 'wonderland', values, ('key', 'PasswordStartalicewonderland#End.Of.Password')),
            (proof, 'jürgen', 'grüße', values, ('key', 'PasswordStartjürgengrüße#End.Of.Password')),
            (proof, 'alice', '', values, ('key', 'PasswordStartalice#End.Of.Password')),
            # Without the server's values the page cannot answer a proof.
            (proof, 'alice', 'wonderland', None, None),
            (proof, 'alice', 'wonderland', {'key': values['key']}, None),
            # Opened by the key but not the proof: a ticket, opened with the password.
            (sealed(b'NotTheProof', values['key']), 'alice', values['key'], values, ('ticket', b'NotTheProof')),
            (sealed(ticket, 'wonderland'), 'alice', 'wonderland', values, ('ticket', ticket)),
            (sealed(ticket, 'wonderland'), 'alice', 'looking-glass', values, None),
        ]
        answers = page([('answer', list(case[:4])) for case in cases])
        for (text, user, password, given, expected), answer in zip(cases, answers):
            with self.subTest(user=user, password=password, values=given and sorted(given)):
                if expected is None:
                    self.assertIsNone(answer)
                elif expected[0] == 'ticket':
                    self.assertEqual(base64.b64decode(answer), expected[1])
                else:
                    self.assertEqual(self.open_(base64.b64decode(answer), values['key']), expected[1].encode())


if __name__ == '__main__':
    unittest.main(verbosity=2)
