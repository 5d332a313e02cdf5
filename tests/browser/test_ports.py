"""The test port rule of the Python side: never a port that another test
process has reserved or that some program holds, never one of the system's
ephemeral range, and a server's start that finds its port taken chooses
again. No browser: the rule's own test."""

import fcntl
import os
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import browser_support as bs  # noqa: E402

# Another test process, on the lock file that OMBREL_TEST_PORT_LOCK names:
# chooses two ports, or says why it cannot.
PICKER = '''
import sys
sys.path.insert(0, sys.argv[1])
import browser_support as bs
try:
    for _ in range(2):
        print(bs.test_port(), flush=True)
except RuntimeError as error:
    print(error)
'''


class TestPort(unittest.TestCase):
    def test_lies_outside_the_ephemeral_range_and_is_never_handed_twice(self):
        with open('/proc/sys/net/ipv4/ip_local_port_range') as f:
            first, last = (int(n) for n in f.read().split())
        ports = [bs.test_port() for _ in range(100)]
        self.assertEqual(len(set(ports)), len(ports))
        for port in ports:
            self.assertTrue(port >= 20000 and (port < first or port > last), port)

    def test_chooses_no_port_reserved_by_another_process_or_held_by_a_program(self):
        # This process reserves every port of a lock file of the test's own
        # but three; of those, one is listened on and one bound for UDP by
        # "other programs": the picker may choose only the third.
        listened, bound, free = sorted(bs.test_port() for _ in range(3))
        with tempfile.NamedTemporaryFile(prefix='ombrel-test-port.') as locks, \
                socket.socket() as listener, socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as datagrams:
            start = 0
            for end in (listened, bound, free, 65536):
                fcntl.lockf(locks.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB, end - start, start)
                start = end + 1
            listener.bind(('127.0.0.1', listened))
            listener.listen()
            datagrams.bind(('127.0.0.1', bound))
            picked = subprocess.run([sys.executable, '-c', PICKER, HERE], capture_output=True, text=True,
                                    env=dict(os.environ, OMBREL_TEST_PORT_LOCK=locks.name)).stdout
        self.assertEqual(picked, f'{free}\nno test port: every port outside the ephemeral range is taken\n')

    def test_a_servers_port_taken_after_it_was_chosen_is_chosen_again(self):
        server = bs.Server()
        try:
            chosen = server.web_port
            with socket.socket() as taker:
                taker.bind(('127.0.0.1', chosen))
                taker.listen()
                server.start()
                self.assertNotEqual(server.web_port, chosen)
                self.assertIn(f':{server.web_port}/ (Network\\WebPort)', server.said())
                with socket.create_connection(('127.0.0.1', server.web_port)):
                    pass
        finally:
            server.close()


if __name__ == '__main__':
    unittest.main()
