"""What an application asks of the browser beyond its windows, through the
page and the web port: a print view, an address saved as a file, a file sent
to the server and back with the application's answers, and the
application's images; what the web port refuses on the way; and files of any
size the settings allow, in Chromium and in Firefox."""

import base64
import contextlib
import http.client
import os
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


class BareSession:
    """A client of the web port's WebSocket that does the handshake for an
    application and no more: no Start, no login."""

    def __init__(self, port, application):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=bs.WAIT)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(f'GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n'
                          f'Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n'
                          .encode())
        self.bytes = b''
        while b'\r\n\r\n' not in self.bytes:
            self.bytes += self.sock.recv(4096)
        head, self.bytes = self.bytes.split(b'\r\n\r\n', 1)
        assert head.startswith(b'HTTP/1.1 101'), head
        self.send(f'CV|ClientForms|UTF-8,ASCII\nCV|ClientProtocol|10007\nCV|AppName|{application}\nFPSHAKE\n')
        reply = self.response()
        self.session = next(line.split(':', 1)[1] for line in reply if line.startswith('SessionId:'))

    def send(self, text):
        payload, mask = text.encode(), os.urandom(4)
        size = bytes([0x80 | len(payload)]) if len(payload) < 126 else bytes([0xfe]) + struct.pack('>H', len(payload))
        self.sock.sendall(bytes([0x81]) + size + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def response(self):
        """The lines up to the next "::ENDRESPONSE"."""
        text = ''
        while '::ENDRESPONSE\n' not in text:
            while len(self.bytes) < 2 or len(self.bytes) < self.frame_size():
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise AssertionError(f'the server closed the WebSocket after {text!r}')
                self.bytes += chunk
            size, head = self.frame_size(), 2 + {126: 2, 127: 8}.get(self.bytes[1] & 0x7f, 0)
            text += self.bytes[head:size].decode()
            self.bytes = self.bytes[size:]
        return text.splitlines()

    def frame_size(self):
        length = self.bytes[1] & 0x7f
        if length < 126:
            return 2 + length
        extended = 2 if length == 126 else 8
        if len(self.bytes) < 2 + extended:
            return 2 + extended + 1
        return 2 + extended + int.from_bytes(self.bytes[2:2 + extended], 'big')

    def close(self):
        self.sock.close()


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

    def access_log(self):
        entries = []
        for name in sorted(os.listdir(os.path.join(self.server.dir, 'logs/access'))):
            with open(os.path.join(self.server.dir, 'logs/access', name)) as f:
                entries += [line for line in f.read().splitlines() if not line.startswith('#')]
        return entries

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
        stored = [name for name in self.stored() if name.endswith('-my note.txt')]
        self.assertEqual(len(stored), 1, self.stored())
        self.assertRegex(stored[0], r'^[0-9a-f]{16}-my note\.txt$')

        self.click('send')
        self.assertEqual(self.browser.downloaded('back.txt'), 'hello upload ✓'.encode())
        self.says('Sent')
        # Each file that went is one line of the system log and one entry of
        # the access log, with its session, user and application.
        session = self.session_of_upload()
        for line in (f'Web port: upload of "my note.txt" (16 bytes) for session {session}, user -, '
                     f'application FilesDemo, from 127.0.0.1.',
                     f'Web port: download of "{stored[0]}" (16 bytes) for session {session}, user -, '
                     f'application FilesDemo, from 127.0.0.1.'):
            bs.eventually(lambda: self.server.log().count(line) == 1, what=line)
        access = self.access_log()
        self.assertEqual(len([e for e in access if ' POST /FilesDemo/Upload/my+note.txt 200 0 16 ' in e]), 1, access)
        self.assertEqual(len([e for e in access if f' GET /FilesDemo/Download/{stored[0].replace(" ", "+")} 200 16 0 '
                              in e]), 1, access)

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
        self.browser.screenshot('file-refused.png')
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
        self.browser.driver.switch_to.active_element.send_keys(Keys.ENTER)
        self.browser.gone('dialog[data-dialog="error"]')
        session = self.session_of_upload()
        self.click('open')
        self.browser.one('dialog[data-dialog="open"]')
        with socket.create_connection(('127.0.0.1', self.server.web_port), timeout=bs.WAIT) as late:
            late.sendall(f'POST /files HTTP/1.1\r\nHost: 127.0.0.1:{self.server.web_port}\r\n'
                         f'X-Ombrel-Session: {session}\r\nX-Ombrel-Window: MainWindow\r\n'
                         f'X-Ombrel-File-Name: late.txt\r\nContent-Length: {LIMIT}\r\n\r\n'.encode())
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
        self.browser.one('dialog[data-dialog="open"] button').send_keys(Keys.ESCAPE)
        self.says('No file')

    def test_a_bare_session_reads_no_file_of_another_and_sends_none_without_a_dialog(self):
        """A handshake alone gives a session identifier: with it, neither a
        file that the application offered to another session nor an upload
        without a file dialog goes, and nothing is kept."""
        page_session = self.session_id()
        self.click('send')
        self.assertEqual(self.browser.downloaded('back.txt'), b'x')
        os.remove(os.path.join(self.browser.downloads, 'back.txt'))
        stored = os.path.join(self.server.dir, 'uploads', self.stored()[0])
        bare = BareSession(self.server.web_port, 'FilesDemo')
        self.addCleanup(bare.close)
        self.assertTrue(bare.session)
        for session, file in ((bare.session, stored), (bare.session, self.stored()[0]),
                              # The page's own session, once its offer is taken, from another client of its address.
                              (page_session, stored), (page_session, '../ombrel.reg')):
            with self.subTest(session=session, file=file):
                status, _, body = self.request('GET', '/files', {'X-Ombrel-Session': session, 'X-Ombrel-File': file})
                self.assertEqual(status, 404, body)
        before = self.stored()
        for window in ('MainWindow', ''):
            with self.subTest(window=window):
                status, _, body = self.request('POST', '/files', {'X-Ombrel-Session': bare.session,
                                                                  'X-Ombrel-Window': window,
                                                                  'X-Ombrel-File-Name': 'planted.txt'}, b'planted')
                self.assertEqual(status, 403, body)
        self.assertEqual(self.stored(), before)
        bs.eventually(lambda: 'Web port: refused 127.0.0.1: an upload for no file dialog of its session.'
                      in self.server.log(), what='the refusal logged')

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


class LargeFiles(bs.BrowserTest):
    """Files of any size the settings allow, sent through the page as a person
    sends them: 9 MiB with the default limit (10 MiB), 100 MiB with it raised.
    The server streams them to disk; past the limit the page says so."""

    MIB = 1024 * 1024
    # What each MiB of a file holds.
    PIECE = (b'abcdefghijklmnopqrstuvwxyz0123456789' * (MIB // 36 + 1))[:MIB]

    @classmethod
    def make_server(cls):
        server = bs.Server(hosts=[os.path.join(bs.HOSTS, 'files.so')])
        os.makedirs(os.path.join(server.dir, 'uploads'))
        cls.registry = os.path.join(server.dir, 'ombrel.reg')
        with open(cls.registry) as f:
            cls.settings = f.read()
        cls.limit = None
        cls.serve_with(None, server)
        return server

    @classmethod
    def serve_with(cls, limit, server=None):
        """The server's settings with this upload limit (None: the default),
        restarting it for a change."""
        if server is None and limit == cls.limit:
            return
        with open(cls.registry, 'w') as out:
            out.write(cls.settings + '\n'.join(['', f'[{bs.ROOT}\\Network]', '"WebFiles"="uploads"'] +
                                                ([f'"WebUploadLimit"="{limit}"'] if limit else []) + ['']))
        cls.limit = limit
        if server is None:
            cls.server.quit()
            cls.server.start()

    def setUp(self):
        super().setUp()
        # The demo's pictures are not laid out here, and it names one of an origin the server does not allow.
        self.allow_console('/images/FilesDemo/', 'elsewhere.invalid')

    def send(self, size, name):
        folder = tempfile.mkdtemp(prefix='ombrel-upload.')
        path = os.path.join(folder, name)
        with open(path, 'wb') as out:
            for at in range(0, size, self.MIB):
                out.write(self.PIECE[:size - at])
        self.addCleanup(lambda: (os.remove(path), os.rmdir(folder)))
        self.open('FilesDemo')
        self.browser.component('MainWindow', 'open').click()
        dialog = self.browser.one('dialog[data-dialog="open"]')
        dialog.find_element(By.CSS_SELECTOR, 'input[type="file"]').send_keys(path)
        dialog.find_element(By.TAG_NAME, 'button').click()

    def says(self, text):
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]', text)

    def stored(self, name):
        folder = os.path.join(self.server.dir, 'uploads')
        return [os.path.join(folder, n) for n in os.listdir(folder) if n.endswith('-' + name)]

    def test_a_file_of_9_mib_arrives_with_the_default_limit_and_one_past_it_is_refused(self):
        self.serve_with(None)
        self.send(9 * self.MIB, 'nine.bin')
        self.says(f'Got {9 * self.MIB} bytes: ' + self.PIECE[:40].decode())
        [stored] = self.stored('nine.bin')
        self.assertEqual(os.path.getsize(stored), 9 * self.MIB)

        self.send(10 * self.MIB + 1, 'eleven.bin')
        dialog = self.browser.one('dialog[data-dialog="error"]')
        self.assertIn('eleven.bin is larger than the server takes (10485760 bytes).', dialog.text)
        self.says('Failed')
        self.assertEqual(self.stored('eleven.bin'), [])

    def test_a_file_of_100_mib_arrives_with_the_limit_raised(self):
        self.serve_with(100 * self.MIB)
        self.send(100 * self.MIB, 'hundred.bin')
        self.says(f'Got {100 * self.MIB} bytes: ' + self.PIECE[:40].decode())
        [stored] = self.stored('hundred.bin')
        with open(stored, 'rb') as f:
            self.assertTrue(all(f.read(self.MIB) == self.PIECE for _ in range(100)))
            self.assertEqual(f.read(1), b'')


class LargeFilesInFirefox(LargeFiles):
    browser_kind = 'firefox'


if __name__ == '__main__':
    bs.main()
