"""What an application asks of the browser beyond its windows, through the
page and the web port: a print view, an address saved as a file, a file sent
to the server and back with the application's answers, and the
application's images; and what the web port refuses on the way."""

import contextlib
import http.client
import os
import resource
import socket
import struct
import subprocess
import tempfile
import unittest
import zlib

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import browser_support as bs

# Past the web port's chunk of 64 KiB, so that a file can fail half-way.
LIMIT = 200000


def png(width, height, rgb):
    """A small PNG of one colour."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + bytes(rgb) * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


class Files(bs.BrowserTest):
    @classmethod
    def make_server(cls):
        server = bs.Server(hosts=[os.path.join(bs.HOSTS, 'files.so')])
        # The allowed origin of images is the server itself by another name.
        other = f'http://127.0.0.1:{server.web_port}'
        server.environment['FILES_DEMO_IMAGE_ADDRESS'] = other + '/images/FilesDemo/logo.png'
        with open(os.path.join(server.dir, 'ombrel.reg'), 'a') as f:
            f.write('\n'.join(['', f'[{bs.ROOT}\\Network]', '"WebFiles"="uploads"', f'"WebUploadLimit"="{LIMIT}"',
                               f'"WebImageOrigins"="{other}"', '']))
        images = os.path.join(server.dir, 'Apps/FilesDemo/Images')
        os.makedirs(images)
        for name, picture in (('logo.png', png(48, 32, (200, 40, 40))), ('tools.png', png(16, 16, (30, 90, 200)))):
            with open(os.path.join(images, name), 'wb') as out:
                out.write(picture)
        with open(os.path.join(images, 'notes.txt'), 'w') as out:
            out.write('not an image')
        os.symlink(os.path.join(server.dir, 'ombrel.reg'), os.path.join(images, 'link.png'))
        os.makedirs(os.path.join(server.dir, 'uploads'))
        return server

    def setUp(self):
        super().setUp()
        # The demo names a picture the server does not have, and one of an origin it does not allow.
        self.allow_console('/images/FilesDemo/nothere.png', 'elsewhere.invalid', '/files - Failed to load resource')
        self.open('FilesDemo')
        self.browser.component('MainWindow', 'open')
        # What the page sends the web port, seen as it goes.
        self.browser.driver.execute_script(
            'window.printed = 0; window.print = () => { window.printed += 1; };'
            'window.lines = []; const sending = WebSocket.prototype.send;'
            'WebSocket.prototype.send = function (data) { window.lines.push(data); return sending.call(this, data); };'
            'window.sent = []; const fetched = window.fetch;'
            'window.fetch = (url, options) => { window.sent.push(options || {}); return fetched(url, options); };')

    def click(self, tag):
        self.browser.component('MainWindow', tag).click()

    def says(self, text):
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]', text)

    def stored(self):
        return sorted(os.listdir(os.path.join(self.server.dir, 'uploads')))

    def choose(self, path):
        dialog = self.browser.one('dialog[data-dialog="open"]')
        dialog.find_element(By.CSS_SELECTOR, 'input[type="file"]').send_keys(path)
        return dialog

    def temporary(self, data, name='note.txt'):
        folder = tempfile.mkdtemp(prefix='ombrel-upload.')
        path = os.path.join(folder, name)
        with open(path, 'wb') as out:
            out.write(data)
        self.addCleanup(lambda: (os.remove(path), os.rmdir(folder)))
        return path

    def session_id(self):
        self.click('open')
        self.choose(self.temporary(b'x'))
        self.browser.one('dialog[data-dialog="open"] button').click()
        self.says('Got 1 bytes: x')
        return self.session_of_upload()

    def session_of_upload(self):
        """The session the page named in its upload."""
        return bs.eventually(lambda: self.browser.driver.execute_script(
            'return window.sent.map((o) => (o.headers || {})["X-Ombrel-Session"]).find(Boolean)'), what='an upload')

    def request(self, method, path, headers=None, body=None):
        connection = http.client.HTTPConnection('127.0.0.1', self.server.web_port, timeout=bs.WAIT)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def test_a_text_to_print_opens_its_print_view_and_the_print_dialog(self):
        self.click('print')
        view = self.browser.one('dialog[data-dialog="print"]')
        self.assertEqual(view.find_element(By.TAG_NAME, 'h2').text, 'Files')
        self.assertEqual(view.find_element(By.CSS_SELECTOR, '.om-print-text').text, 'Report line 1\nReport line 2')
        bs.eventually(lambda: self.browser.driver.execute_script('return window.printed') == 1, what='the print dialog')
        self.browser.screenshot('print-view.png')
        self.browser.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.browser.gone('dialog[data-dialog="print"]')

    def test_a_document_prints_by_its_address_and_no_address_runs_script(self):
        self.click('printdoc')
        frame = self.browser.one('dialog[data-dialog="print"] iframe')
        self.assertTrue(frame.get_attribute('src').endswith('/page/files.css'))
        for address, shown in (('javascript:alert(1)', None), ('data:text/html,<b>x</b>', None),
                               ('vbscript:msgbox', None), (' JavaScript:alert(1)', None),
                               ('file:///etc/passwd', None), ('page/files.css', 'page/files.css'),
                               ('https://example.org/a.pdf', 'https://example.org/a.pdf')):
            with self.subTest(address=address):
                href = self.browser.driver.execute_script(
                    'const u = OmbrelFiles.documentAddress(arguments[0]); return u && u.href;', address)
                self.assertEqual(href and href.replace(self.server.url(), ''), shown)

    def test_an_address_is_saved_under_its_cleaned_file_name(self):
        self.click('save')
        with open(os.path.join(self.server.dir, 'Web/page/files.css'), 'rb') as f:
            self.assertEqual(self.browser.downloaded('report.css'), f.read())
        names = [('..\\\\re<port>.css', 'report.css'), ('a/b/../c.txt', 'c.txt'), ('\u0000\u0007.bashrc', 'bashrc'),
                 ('CON.txt', '_CON.txt'), ('x' * 10000, 'x' * 200), ('', 'download'), ('..', 'download')]
        for given, clean in names:
            with self.subTest(given=given[:20]):
                self.assertEqual(self.browser.driver.execute_script(
                    'return OmbrelFiles.cleanFileName(arguments[0])', given), clean)

    def test_a_file_goes_to_the_server_and_back_and_a_cancel_is_answered_too(self):
        self.click('open')
        self.browser.screenshot('open-dialog.png')
        self.choose(self.temporary('hello upload ✓'.encode(), 'my note.txt'))
        self.browser.one('dialog[data-dialog="open"] button').click()
        self.says('Got 16 bytes: hello upload ✓')
        self.browser.gone('dialog[data-dialog="open"]')
        stored = self.stored()
        self.assertEqual(len(stored), 1, stored)
        self.assertRegex(stored[0], r'^[0-9a-f]{16}-my note\.txt$')

        self.click('send')
        self.assertEqual(self.browser.downloaded('back.txt'), 'hello upload ✓'.encode())
        self.says('Sent')

        # Chosen with the keyboard alone, then cancelled.
        self.click('open')
        self.browser.one('dialog[data-dialog="open"] button').send_keys(Keys.ESCAPE)
        self.says('No file')

        # A file the application names outside the folder is not sent.
        self.click('outside')
        self.says('Not sent')
        dialog = self.browser.one('dialog[data-dialog="error"]')
        self.assertIn('not in the server\'s folder for files', dialog.text)
        self.browser.driver.switch_to.active_element.send_keys(Keys.ENTER)
        bs.eventually(lambda: 'a file outside the folder for files' in self.server.log(), what='the refusal logged')

    def test_a_file_past_the_limit_is_refused_and_the_application_told(self):
        self.click('open')
        self.choose(self.temporary(b'y' * (LIMIT + 1), 'big.bin'))
        self.browser.one('dialog[data-dialog="open"] button').click()
        dialog = self.browser.one('dialog[data-dialog="error"]')
        self.assertIn(f'big.bin is larger than the server takes ({LIMIT} bytes).', dialog.text)
        self.says('Failed')
        self.assertEqual([n for n in self.stored() if 'big' in n], [])

    @unittest.skipUnless(os.geteuid() == 0, 'a full disk is made with a mount, which asks for root')
    def test_a_file_to_a_full_disk_is_refused_and_the_application_told(self):
        # The folder for files on a disk of one page, filled.
        folder = os.path.join(self.server.dir, 'uploads')
        mounted = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=4k,mode=0700', 'ombrel-full', folder],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest(f'no disk of its own can be mounted here: {mounted.stderr.strip()}')
        self.addCleanup(subprocess.run, ['umount', folder], check=True)
        filler = os.open(os.path.join(folder, 'filler'), os.O_CREAT | os.O_WRONLY)
        with contextlib.suppress(OSError):
            while os.write(filler, b'f' * 512):
                pass
        os.close(filler)
        self.click('open')
        self.choose(self.temporary(b'z' * 1000, 'full.txt'))
        self.browser.one('dialog[data-dialog="open"] button').click()
        dialog = self.browser.one('dialog[data-dialog="error"]')
        self.assertIn('The server\'s disk is full: the file was not kept.', dialog.text)
        self.says('Failed')
        self.assertEqual(self.stored(), ['filler'])
        bs.eventually(lambda: 'an upload with the disk full' in self.server.log(), what='the refusal logged')

        # The disk fills while the file still comes: the sender still gets
        # the answer, which a close under its feet would lose.
        session = self.session_of_upload()
        with socket.create_connection(('127.0.0.1', self.server.web_port), timeout=bs.WAIT) as late:
            late.sendall(f'POST /files HTTP/1.1\r\nHost: 127.0.0.1:{self.server.web_port}\r\n'
                         f'X-Ombrel-Session: {session}\r\nX-Ombrel-File-Name: late.txt\r\n'
                         f'Content-Length: {LIMIT}\r\n\r\n'.encode())
            parts = lambda: [n for n in self.stored() if n.startswith('.upload-')]
            bs.eventually(parts, what='the part file')
            # Past the port's first chunk: the write fails and the part goes.
            late.sendall(b'a' * 100000)
            bs.eventually(lambda: not parts(), what='the part file gone')
            late.sendall(b'a' * (LIMIT - 100000))
            answer = b''
            while chunk := late.recv(4096):
                answer += chunk
        self.assertTrue(answer.startswith(b'HTTP/1.1 507'), answer)
        self.assertIn(b'The server\'s disk is full: the file was not kept.', answer)
        self.assertEqual(self.stored(), ['filler'])

    def test_the_web_port_refuses_bad_uploads_and_keeps_no_part_of_them(self):
        session = self.session_id()
        before = self.stored()
        cases = [
            ({}, b'x', 403),                                                              # no session
            ({'X-Ombrel-Session': 'made-up'}, b'x', 403),
            ({'X-Ombrel-Session': session, 'X-Ombrel-File-Name': '..'}, b'x', 400),
            ({'X-Ombrel-Session': session, 'X-Ombrel-File-Name': 'a'}, b'z' * (LIMIT + 1), 413),
        ]
        for headers, body, status in cases:
            with self.subTest(headers=headers, size=len(body)):
                self.assertEqual(self.request('POST', '/files', headers, body)[0], status)
        # Hostile names are cleaned, never followed.
        for name, kept in (('..%2F..%2Fombrel.reg', 'ombrel.reg'), ('%00%0Aevil%3Cx%3E.txt', 'evilx.txt'),
                           ('sub%2Fdir%5Cname.txt', 'name.txt'), ('%01tab%09bell%07%7F.txt', 'tabbell.txt'),
                           ('x' * 5000, 'x' * 200), ('%C3%A9' * 150, '\u00e9' * 100)):
            status, _, answer = self.request('POST', '/files', {'X-Ombrel-Session': session,
                                                                'X-Ombrel-File-Name': name}, b'data')
            self.assertEqual(status, 200, answer)
            self.assertIn(f'-{kept}"', answer.decode())
        # A name of 10,000 characters makes a header past what the port reads: refused whole.
        status, _, _ = self.request('POST', '/files', {'X-Ombrel-Session': session, 'X-Ombrel-File-Name': 'y' * 10000},
                                    b'data')
        self.assertIn(status, (400, 431), status)
        self.assertEqual(len(self.stored()), len(before) + 6)

        # Cut off half-way: nothing of it stays.
        with socket.create_connection(('127.0.0.1', self.server.web_port)) as cut:
            cut.sendall(f'POST /files HTTP/1.1\r\nHost: 127.0.0.1:{self.server.web_port}\r\nX-Ombrel-Session: {session}\r\n'
                        f'X-Ombrel-File-Name: cut.txt\r\nContent-Length: 1000\r\n\r\n'.encode() + b'a' * 500)
            bs.eventually(lambda: any(n.startswith('.upload-') for n in self.stored()), what='the part file')
        bs.eventually(lambda: not [n for n in self.stored() if n.startswith('.upload-') or 'cut' in n],
                      what='the part file gone')

        # Many at once from one address: four go on, the rest are refused,
        # logged through the log's limit (ten lines, then a count a minute).
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < 2000 and (hard == resource.RLIM_INFINITY or hard >= 2000):
            resource.setrlimit(resource.RLIMIT_NOFILE, (2000, hard))
        sockets = []
        try:
            for _ in range(1000):
                s = socket.create_connection(('127.0.0.1', self.server.web_port))
                s.sendall(f'POST /files HTTP/1.1\r\nHost: 127.0.0.1:{self.server.web_port}\r\nX-Ombrel-Session: {session}\r\n'
                          f'X-Ombrel-File-Name: many.txt\r\nContent-Length: 10\r\n\r\n'.encode())
                sockets.append(s)
            refused = 0
            for s in sockets:
                s.settimeout(0.5)
                try:
                    refused += s.recv(100).startswith(b'HTTP/1.1 429')
                except socket.timeout:
                    pass
            self.assertEqual(refused, 996)
        finally:
            for s in sockets:
                s.close()
        bs.eventually(lambda: not [n for n in self.stored() if n.startswith('.upload-')], what='no part files')
        bs.eventually(lambda: 'more than 4 uploads at once from one address' in self.server.log(), what='the refusal logged')
        self.assertLessEqual(self.server.log().count('more than 4 uploads at once from one address'), 10)

    def test_images_come_from_the_applications_folder_and_other_origins_only_when_allowed(self):
        logo = self.browser.component('MainWindow', 'logo')
        picture = logo.find_element(By.TAG_NAME, 'img')
        bs.eventually(lambda: self.browser.driver.execute_script('return arguments[0].naturalWidth', picture) == 48,
                      what='the logo drawn')
        self.assertTrue(picture.get_attribute('src').endswith('/images/FilesDemo/logo.png'))
        tools = self.browser.component('MainWindow', 'tools')
        self.assertEqual(tools.tag_name, 'button')
        bs.eventually(lambda: self.browser.driver.execute_script(
            'return arguments[0].querySelector("img").naturalWidth', tools) == 16, what='the button\'s image')
        allowed = self.browser.component('MainWindow', 'allowed').find_element(By.TAG_NAME, 'img')
        bs.eventually(lambda: self.browser.driver.execute_script('return arguments[0].naturalWidth', allowed) == 48,
                      what='the image of an allowed origin')
        self.assertEqual(self.browser.component('MainWindow', 'remote').find_elements(By.TAG_NAME, 'img'), [])
        bs.eventually(lambda: 'om-image-missing' in self.browser.component('MainWindow', 'missing').get_attribute('class'),
                      what='a missing image shown as missing')
        self.browser.screenshot('images.png')

        status, headers, body = self.request('GET', '/images/FilesDemo/logo.png')
        self.assertEqual((status, headers['Content-Type']), (200, 'image/png'))
        self.assertEqual(self.request('GET', '/images/FilesDemo/logo.png', {'If-None-Match': headers['ETag']})[0], 304)
        for path in ('/images/FilesDemo/link.png', '/images/FilesDemo/notes.txt', '/images/FilesDemo/..%2F..%2Fombrel.reg',
                     '/images/FilesDemo/../../ombrel.reg', '/images/..%2FWeb/index.html', '/images/FilesDemo/',
                     '/images/FilesDemo/nothere.png'):
            with self.subTest(path=path):
                self.assertEqual(self.request('GET', path)[0], 404)
        bs.eventually(lambda: 'image that is not in its application\'s folder' in self.server.log(),
                      what='the refusal logged')

    def test_components_are_named_by_the_label_beside_them_or_their_kind_never_their_tag(self):
        self.browser.check_page()  # puts axe-core in the page
        names = {tag: self.browser.driver.execute_script(
            'axe.setup(document); try { return axe.commons.text.accessibleTextVirtual(axe.utils.getNodeFromTree('
            'arguments[0])); } finally { axe.teardown(); }',
            self.browser.component('MainWindow', tag)) for tag in ('name', 'notes', 'kinds', 'size', 'grid', 'logo')}
        self.assertEqual(names, {'name': 'Name:', 'notes': 'Text area', 'kinds': 'List', 'size': 'Choice',
                                 'grid': 'Table', 'logo': 'logo'})


if __name__ == '__main__':
    bs.main()
