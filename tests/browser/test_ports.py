"""The test port rule of the Python side: never a port that another test
process has reserved or that some program holds, and never one of the
system's ephemeral range. No browser: the rule's own test."""

import fcntl
import os
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# A lock file of this test's own, read at the first choice.
LOCKS = tempfile.NamedTemporaryFile(prefix='ombrel-test-port.')
os.environ['OMBREL_TEST_PORT_LOCK'] = LOCKS.name

import browser_support as bs  # noqa: E402

# Another test process: chooses three ports (on the machine's own lock file),
# then reserves every other byte of the test's lock file, and holds them all
# until its input ends.
HOLDER = '''
import fcntl, os, sys
sys.path.insert(0, sys.argv[1])
import browser_support as bs
ports = sorted(bs.test_port() for _ in range(3))
locks = os.open(sys.argv[2], os.O_RDWR)
start = 0
for end in ports + [65536]:
    fcntl.lockf(locks, fcntl.LOCK_EX | fcntl.LOCK_NB, end - start, start)
    start = end + 1
print(*ports, flush=True)
sys.stdin.read()
'''


class TestPort(unittest.TestCase):
    def test_lies_outside_the_ephemeral_range_and_is_never_handed_twice(self):
        # The choices of this process are its own, whatever the file holds.
        with open('/proc/sys/net/ipv4/ip_local_port_range') as f:
            first, last = (int(n) for n in f.read().split())
        ports = [bs.test_port() for _ in range(100)]
        self.assertEqual(len(set(ports)), len(ports))
        for port in ports:
            self.assertTrue(port >= 20000 and (port < first or port > last), port)

    def test_chooses_no_port_reserved_by_another_process_or_held_by_a_program(self):
        environment = {k: v for k, v in os.environ.items() if k != 'OMBREL_TEST_PORT_LOCK'}
        holder = subprocess.Popen([sys.executable, '-c', HOLDER, HERE, LOCKS.name], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, env=environment)
        try:
            listened, bound, free = (int(p) for p in holder.stdout.readline().split())
            with socket.socket() as listener, socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as datagrams:
                listener.bind(('127.0.0.1', listened))
                listener.listen()
                datagrams.bind(('127.0.0.1', bound))
                self.assertEqual(bs.test_port(), free)
                with self.assertRaisesRegex(RuntimeError, 'every port outside the ephemeral range is taken'):
                    bs.test_port()
        finally:
            holder.stdin.close()
            holder.wait()


if __name__ == '__main__':
    unittest.main()
