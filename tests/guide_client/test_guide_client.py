"""The client that docs/protocol.md's reader writes: it computes the guide's
worked example byte for byte, and it logs in to the real server through both
kinds of user manager (one that tells passwords, one that checks them), over
TCP and over the WebSocket, opens Hello, types, clicks and reads the answer."""

import base64
import hashlib
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '../browser'))

import browser_support as bs  # noqa: E402
import ombrel_client as oc  # noqa: E402

PROTOCOL_MD = os.path.join(HERE, '../../docs/protocol.md')
PLUGINS = os.path.join(bs.BUILD, 'tests/fixtures/e2e_hosts/plugins')
# Both user managers know alice (and bob) with this password.
USER, PASSWORD = 'alice', 'wonderland'


def worked_example():
    """The example block of protocol.md's "A worked example": its
    `label: value` lines in order."""
    with open(PROTOCOL_MD, encoding='utf-8') as f:
        text = f.read()
    block = re.search(r'#### A worked example\n.*?```\n(.*?)```', text, re.S).group(1)
    return [(label.strip(), value.strip()) for label, value in
            (re.match(r'(.*?:|CV\|AuthTicket\|)\s+(.*)', line).groups() for line in block.splitlines()
             if re.match(r'.*?:\s|CV\|AuthTicket\|', line))]


class WorkedExample(unittest.TestCase):
    def test_the_client_computes_the_guides_example_byte_for_byte(self):
        lines = worked_example()
        values = dict(lines[:8])
        key, user, password = values['client-password key:'], values['user name:'], values['password:']
        hexes = lambda text: bytes.fromhex(text)
        self.assertEqual(oc.des_key(key), hexes(lines[1][1]))
        self.assertEqual(oc.des_key(password), hexes(lines[7][1]))
        client_password = {'key': key, 'proof': values['proof text:'], 'prefix': values['password prefix:'],
                           'suffix': values['password suffix:']}
        proof, opened, plain, digest, sealed, answer = [value for _, value in lines[8:14]]
        self.assertEqual(oc.open_sealed(base64.b64decode(proof), key).decode(), opened)
        self.assertEqual(plain, client_password['prefix'] + user + password + client_password['suffix'])
        self.assertEqual(hashlib.md5(plain.encode()).digest(), hexes(digest))
        self.assertEqual(oc.seal(plain.encode(), key), hexes(sealed))
        self.assertEqual(oc.answer_atkt(proof, user, password, client_password), answer)
        ticket, ticket_digest, ticket_answer = [value for _, value in lines[14:17]]
        self.assertIsNone(oc.open_sealed(base64.b64decode(ticket), key))
        self.assertEqual(hashlib.md5(base64.b64decode(ticket_answer)).digest(), hexes(ticket_digest))
        self.assertEqual(oc.answer_atkt(ticket, user, password, client_password), ticket_answer)
        # A wrong password opens nothing: the ticket goes back as it came.
        self.assertEqual(oc.answer_atkt(ticket, user, 'looking-glass', client_password), ticket)


class Logins:
    """One server with the class's user manager and the sample Hello; the
    test runs over each transport."""

    user_manager = None
    server = None

    @classmethod
    def setUpClass(cls):
        plugin = os.path.join(PLUGINS, cls.user_manager)
        cls.server = bs.Server(hosts=[os.path.join(bs.PROGRAM, 'Apps/hello.so')], libraries=[plugin],
                               settings=f'[{bs.ROOT}\\Apps\\<default>]\n"UserManager"="{cls.user_manager}"\n')
        try:
            cls.server.start()
        except BaseException:
            cls.server.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def connect(self, transport):
        if transport == 'tcp':
            return oc.Client(oc.TcpLines('127.0.0.1', self.server.port, timeout=bs.WAIT))
        return oc.Client(oc.WebSocketLines('localhost', self.server.web_port, timeout=bs.WAIT))

    def test_a_wrong_password_is_refused_and_the_right_one_opens_hello(self):
        values = oc.client_password_values('localhost', self.server.web_port)
        for transport in ('tcp', 'websocket'):
            with self.subTest(transport=transport):
                refused = self.connect(transport)
                with self.assertRaises(oc.LoginRefused) as refusal:
                    refused.log_in('Hello', USER, 'looking-glass', values)
                self.assertEqual(str(refusal.exception), 'Incorrect password for user')
                refused.exit()

                client = self.connect(transport)
                reply = client.log_in('Hello', USER, PASSWORD, values)
                self.assertEqual(oc.field(reply, 'Form'), 'ASCII')
                self.assertTrue(client.session_id)
                client.start()
                self.assertIn('name', client.values['MainWindow'])
                client.act('MainWindow', 'greet', {'name': 'Ada: a\nb'})
                self.assertEqual(client.values['MainWindow']['message'], 'Hello, Ada: a\nb!')
                client.exit()
        self.assertNotIn(PASSWORD, self.server.log() + self.server.said())


class TicketLogins(Logins, unittest.TestCase):
    user_manager = 'e2e_um_lookup.so'


class EncryptedPasswordLogins(Logins, unittest.TestCase):
    user_manager = 'e2e_um_checking.so'


if __name__ == '__main__':
    unittest.main(verbosity=2)
