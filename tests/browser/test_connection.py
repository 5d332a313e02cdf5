"""The connection under the page: a page of another site cannot open a
session, and a server that stops under an open page is said on the page,
which offers to open the application again."""

import os
import socket
import unittest

import browser_support as bs

FOREIGN_PAGE = """<!DOCTYPE html><html lang="en"><title>Another site</title><p id="said">waiting</p><script>
const ws = new WebSocket('ws://localhost:%d/ws');
ws.onopen = () => { document.getElementById('said').textContent = 'opened'; };
ws.onclose = () => { if (document.getElementById('said').textContent === 'waiting')
  document.getElementById('said').textContent = 'refused'; };
</script>"""


class Connection(bs.BrowserTest):
    @classmethod
    def make_server(cls):
        return bs.Server(hosts=[os.path.join(bs.PROGRAM, 'Apps/hello.so')])

    def test_1_a_page_of_another_origin_is_refused(self):
        self.allow_console('Unexpected response code: 403')
        port = self.server.web_port
        with bs.another_site(FOREIGN_PAGE % port) as site:
            self.browser.open(site)
            self.browser.text_becomes('#said', 'refused')
        # What the browser sent, by hand: the upgrade is answered 403.
        with socket.create_connection(('127.0.0.1', port)) as s:
            s.sendall((f'GET /ws HTTP/1.1\r\nHost: localhost:{port}\r\nUpgrade: websocket\r\n'
                       'Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n'
                       'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://elsewhere.example\r\n\r\n')
                      .encode())
            self.assertTrue(s.recv(4096).startswith(b'HTTP/1.1 403'))

    def test_2_a_server_that_stops_under_an_open_page_is_said_with_an_offer_to_reopen(self):
        self.open('Hello')
        self.browser.component('MainWindow', 'greet')
        self.assertEqual(self.server.quit(), 0)
        self.browser.text_becomes('#ended-text', 'The connection to the server has closed: Hello has ended.')
        self.assertEqual(self.browser.one('#reopen').text, 'Open Hello again')
        self.browser.screenshot('server-stopped.png')
        # Once the server is back, the offer opens the application.
        self.server.start()
        self.browser.one('#reopen').click()
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]',
                                  'Type your name and press the button.')


if __name__ == '__main__':
    bs.main()
