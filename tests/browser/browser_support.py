"""The browser tests' shared parts: a server laid out in a private folder on
free ports with its web port, Debian's Chromium driven through chromedriver
or Debian's Firefox ESR through its own Marionette port, axe-core's check of
every page a test opens, and waiting on conditions rather than on time."""

import contextlib
import fcntl
import glob
import http.server
import json
import os
import random
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

import firefox_driver

BUILD = os.environ.get('OMBREL_BUILD', os.path.join(os.path.dirname(__file__), '../../build'))
PROGRAM = os.path.join(BUILD, 'server/program')
HOSTS = os.environ.get('OMBREL_BROWSER_HOSTS', os.path.join(BUILD, 'tests/browser/hosts'))
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '../..')
# axe-core as web/package-lock.json pins it; the page never loads it, the tests put it in.
AXE = os.path.join(SOURCE, 'web/node_modules/axe-core/axe.min.js')
# What a test may not leave on a page: a barrier of these impacts.
AXE_REFUSED = ('serious', 'critical')
SCREENSHOTS = os.environ.get('OMBREL_SCREENSHOTS', os.path.join(BUILD, 'tests/browser/screenshots'))
ROOT = 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer'
# Long enough for a loaded machine (a JVM's start, a program's compile-free
# start under load 25); every wait ends as soon as its condition holds.
WAIT = 90


# The ports that test_port may hand out: from 20000 (below lie the services a
# developer's machine may run) to the end, less the system's ephemeral range.
def _port_candidates():
    try:
        with open('/proc/sys/net/ipv4/ip_local_port_range') as f:
            first, last = (int(n) for n in f.read().split())
    except (OSError, ValueError):
        first, last = 32768, 60999
    return [p for p in range(20000, 65536) if p < first or p > last]


_ports = {'lock': threading.Lock(), 'handed': set(), 'file': None}


def test_port():
    """A port for a server that the test starts later: free for TCP and UDP on
    every address; outside the system's ephemeral range, where any outgoing
    connection of another test could take it before the server binds it; and
    reserved for this process among the machine's test processes until the
    process ends, by a lock on its byte of one file that the C++ tests' support
    (tests/support/ports) locks the same way. A start that still finds it taken
    chooses again (Server.start)."""
    with _ports['lock']:
        if _ports['file'] is None:
            # Never closed: closing it would let go of every lock on it.
            try:
                _ports['file'] = os.open(os.environ.get('OMBREL_TEST_PORT_LOCK', '/tmp/ombrel-test-ports.lock'),
                                         os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
            except OSError:
                _ports['file'] = -1
            with contextlib.suppress(OSError):
                os.fchmod(_ports['file'], 0o666)
        candidates = _port_candidates()
        if not candidates:
            raise RuntimeError('no test port: the ephemeral range (/proc/sys/net/ipv4/ip_local_port_range) '
                               'leaves no port from 20000 on')
        start = random.randrange(len(candidates))
        for port in candidates[start:] + candidates[:start]:
            if port in _ports['handed'] or not _reserve(_ports['file'], port):
                continue
            if all(_binds(port, kind) for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM)):
                _ports['handed'].add(port)
                return port
        raise RuntimeError('no test port: every port outside the ephemeral range is taken')


def _reserve(lock_file, port):
    if lock_file < 0:
        return True
    try:
        fcntl.lockf(lock_file, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, port)
        return True
    except OSError:
        return False


def _binds(port, kind):
    with socket.socket(socket.AF_INET, kind) as s:
        try:
            s.bind(('', port))
            return True
        except OSError:
            return False


def eventually(condition, timeout=WAIT, what='the condition'):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = condition()
        except WebDriverException:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f'{what} did not hold within {timeout} s')
        time.sleep(0.05)


@contextlib.contextmanager
def another_site(page):
    """A site of another origin on a free port that serves `page` at every
    address; yields its address."""

    class Site(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = page.encode()
            self.send_response(200)
            self.send_header('Content-Type', 'text/html')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    site = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Site)
    threading.Thread(target=site.serve_forever, daemon=True).start()
    try:
        yield f'http://127.0.0.1:{site.server_address[1]}/'
    finally:
        site.shutdown()
        site.server_close()


class Server:
    """ombrel_server -console in a folder of its own, with Web/ beside it."""

    def __init__(self, hosts=(), programs=None, libraries=(), java=False, settings='', environment=None,
                 files=None, prelude=None):
        self.dir = tempfile.mkdtemp(prefix='ombrel-browser.')
        for name in ('ombrel_server', 'libticket_crypto.so'):
            shutil.copy(os.path.join(PROGRAM, name), self.dir)
        shutil.copytree(os.path.join(PROGRAM, 'Web'), os.path.join(self.dir, 'Web'))
        os.makedirs(os.path.join(self.dir, 'Apps'))
        for host in hosts:
            shutil.copy(host, os.path.join(self.dir, 'Apps'))
        if programs:
            os.makedirs(os.path.join(self.dir, 'ProcessAppsDebug'))
            shutil.copy(os.path.join(PROGRAM, 'Apps/process_host.so'), os.path.join(self.dir, 'Apps'))
            for name, path in programs.items():
                shutil.copy(path, os.path.join(self.dir, 'ProcessAppsDebug', name + '.exe'))
        for library in libraries:
            shutil.copy(library, self.dir)
        for name, text in (files or {}).items():
            with open(os.path.join(self.dir, name), 'w') as out:
                out.write(text)
        if prelude:
            self._add_prelude(prelude)
        self.programs = programs
        self.served = False
        registry = []
        if java:
            os.makedirs(os.path.join(self.dir, 'Java'))
            shutil.copy(os.path.join(PROGRAM, 'Apps/java_host.so'), os.path.join(self.dir, 'Apps'))
            shutil.copy(os.path.join(BUILD, 'hosts/java/api/ombrel-api.jar'), os.path.join(self.dir, 'Java'))
            shutil.copy(os.path.join(BUILD, 'examples/java_hello/java-hello.jar'), os.path.join(self.dir, 'Java'))
            registry += [f'[{ROOT}\\JavaApps]', '"server1"="com.ombrels.samples.hello.HelloFactory"',
                         '"classpath1"="Java/ombrel-api.jar"', '"classpath2"="Java/java-hello.jar"', '',
                         f'[{ROOT}\\Java]', '"JVM"="/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so"', '']
        self.settings = '\n'.join(registry) + '\n' + settings
        self._choose_ports()
        self.environment = dict(os.environ)
        self.environment.pop('OMBREL_REGISTRY', None)
        self.environment.update(environment or {})
        self.process = None
        self.output = ''
        self.lock = threading.Lock()

    def _add_prelude(self, script):
        """A script of the test's that the page runs before its own, in
        either browser: put in this server's copy of the page."""
        web = os.path.join(self.dir, 'Web')
        with open(os.path.join(web, 'page/test-prelude.js'), 'w') as out:
            out.write(script)
        with open(os.path.join(web, 'index.html')) as f:
            page = f.read()
        with open(os.path.join(web, 'index.html'), 'w') as out:
            out.write(page.replace('<script ', '<script src="page/test-prelude.js"></script>\n<script ', 1))

    def _choose_ports(self):
        self.port = test_port()
        self.web_port = test_port()
        network = ['Windows Registry Editor Version 5.00', '',
                   f'[{ROOT}\\Logs]', '"LogDir"="logs"', '',
                   f'[{ROOT}\\Network]', f'"Port"="{self.port}"', f'"WebPort"="{self.web_port}"',
                   f'"SnmpPort"="{test_port()}"', '']
        if self.programs:
            network += [f'[{ROOT}\\Apps\\process_host]', f'"Port"="{test_port()}"', '']
        with open(os.path.join(self.dir, 'ombrel.reg'), 'w') as out:
            out.write('\n'.join(network) + '\n' + self.settings)

    def start(self):
        for _ in range(5):
            self._close_pipes()
            mark = len(self.said())
            self.process = subprocess.Popen([os.path.join(self.dir, 'ombrel_server'), '-console'], cwd=self.dir,
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                            env=self.environment)
            self.reader = threading.Thread(target=self._read, daemon=True)
            self.reader.start()
            eventually(lambda: 'Ombrel> ' in self.said()[mark:] or self.process.poll() is not None,
                       what='the server\'s prompt')
            # A program outside the tests took a port meanwhile (the server
            # ends, or serves on without the process host): new ports, as long
            # as no page has been given the ones it has.
            if self.served or 'Address already in use' not in self.said()[mark:]:
                break
            self.quit()
            self._choose_ports()
        if self.process.poll() is not None:
            raise AssertionError('the server did not start:\n' + self.said())
        self.served = True
        return self

    def _read(self):
        for chunk in iter(lambda: self.process.stdout.read1(4096), b''):
            with self.lock:
                self.output += chunk.decode('utf-8', 'replace')

    def said(self):
        with self.lock:
            return self.output

    def log(self):
        text = ''
        for path in sorted(glob.glob(os.path.join(self.dir, 'logs/system/*.log'))):
            with open(path, errors='replace') as f:
                text += f.read()
        return text

    def quit(self):
        if self.process and self.process.poll() is None:
            try:
                self.process.stdin.write(b'Quit\n')
                self.process.stdin.flush()
            except OSError:
                pass
            try:
                return self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                return self.process.wait()
        return self.process.returncode if self.process else None

    def _close_pipes(self):
        if self.process:
            self.process.stdin.close()
            self.reader.join(10)
            self.process.stdout.close()

    def close(self):
        self.quit()
        self._close_pipes()
        shutil.rmtree(self.dir, ignore_errors=True)

    def url(self, app=None, host='localhost'):
        return f'http://{host}:{self.web_port}/' + (f'?app={app}' if app else '')


class Browser:
    """One headless browser for a test file, Chromium or Firefox ("firefox"
    as `kind` or in OMBREL_BROWSER); nothing leaves the machine. Downloads go
    to `downloads`. Each page is checked with axe-core before the browser
    leaves it and when the test asks (`check_page`)."""

    def __init__(self, width=1280, height=800, kind=None):
        self.kind = kind or os.environ.get('OMBREL_BROWSER', 'chromium')
        self.profile = tempfile.mkdtemp(prefix=f'ombrel-{self.kind}.')
        self.downloads = os.path.join(self.profile, 'downloads')
        os.makedirs(self.downloads)
        self.console = []
        self.barriers = []
        self.on_page = False
        if self.kind == 'firefox':
            self.driver = firefox_driver.FirefoxDriver(width, height, downloads=self.downloads)
            self.driver.set_page_load_timeout(WAIT)
            return
        options = webdriver.ChromeOptions()
        options.binary_location = '/usr/bin/chromium'
        for argument in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                         '--disable-background-networking', '--disable-component-update', '--disable-sync',
                         '--disable-dev-shm-usage', f'--user-data-dir={self.profile}',
                         f'--window-size={width},{height}'):
            options.add_argument(argument)
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        options.add_experimental_option('prefs', {'download.default_directory': self.downloads,
                                                  'download.prompt_for_download': False})
        for attempt in range(5):
            try:
                self.driver = webdriver.Chrome(
                    service=Service(executable_path='/usr/bin/chromedriver', port=test_port()), options=options)
                break
            except WebDriverException as error:
                # chromedriver ends at once when its port was taken meanwhile.
                if attempt == 4 or 'unexpectedly exited' not in str(error):
                    raise
        self.driver.set_page_load_timeout(WAIT)
        self.driver.execute_cdp_cmd('Browser.setDownloadBehavior',
                                    {'behavior': 'allow', 'downloadPath': self.downloads})

    def open(self, url):
        if self.on_page:
            self.check_page()
        self.driver.get(url)
        self.on_page = True

    def check_page(self):
        """axe-core on the page as it is now: every serious or critical
        barrier it finds is kept, for the test to fail on (`take_barriers`)."""
        try:
            if not self.driver.execute_script('return location.protocol.startsWith("http")'):
                return []
            if not self.driver.execute_script('return typeof axe === "object"'):
                with open(AXE) as f:
                    self.driver.execute_script(f.read() + '\n;window.axe = axe;')
            found = self.driver.execute_async_script(
                'const done = arguments[arguments.length - 1];'
                'axe.run(document, {resultTypes: ["violations"]})'
                # The colours an application chose for its components are shown as it
                # chose them: their contrast is the application's, not the page's.
                '.then((r) => r.violations.map((v) => v.id !== "color-contrast" ? v : {...v, nodes: v.nodes.filter('
                '(n) => !(document.querySelector(n.target[0]) || document.body).closest("[data-app-colours]"))})'
                '.filter((v) => v.nodes.length))'
                '.then((violations) => done(JSON.stringify(violations)), (e) => done(JSON.stringify([{id: "axe-failed", '
                'impact: "critical", help: String(e), nodes: []}])));')
        except WebDriverException as error:
            # A page being left or a browser gone: nothing to check.
            return [f'axe-core could not run: {error}'.splitlines()[0]]
        barriers = []
        url = self.driver.current_url
        for v in json.loads(found):
            if v.get('impact') in AXE_REFUSED:
                where = '; '.join(' '.join(n.get('target', [])) for n in v.get('nodes', [])[:4])
                barriers.append(f'{v["impact"]} {v["id"]} ({v.get("help", "")}) at {where} on {url}')
        self.barriers += barriers
        return barriers

    def take_barriers(self):
        barriers, self.barriers = self.barriers, []
        return barriers

    def downloaded(self, name, timeout=WAIT):
        """The bytes of a finished download of that name."""
        path = os.path.join(self.downloads, name)
        # Under way, Chromium writes "<name>.crdownload"; Firefox an empty
        # "<name>" beside a "<random>.part".
        busy = lambda: [n for n in os.listdir(self.downloads) if n.endswith(('.part', '.crdownload'))]
        eventually(lambda: os.path.exists(path) and not busy(), timeout,
                   f'the download "{name}" (the folder holds {os.listdir(self.downloads)})')
        with open(path, 'rb') as f:
            return f.read()

    def css(self, selector):
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def one(self, selector, timeout=WAIT):
        return eventually(lambda: next(iter(self.css(selector)), None) if self._shown(selector) else None,
                          timeout, f'"{selector}" on show')

    def _shown(self, selector):
        found = self.css(selector)
        return bool(found) and found[0].is_displayed()

    def window(self, token):
        return self.one(f'[data-window="{token}"]')

    def component(self, token, tag):
        return self.one(f'[data-window="{token}"] [data-tag="{tag}"]')

    def text_becomes(self, selector, text, timeout=WAIT):
        # What the elements read is looked at once the wait failed: read
        # before it, an element the page redraws meanwhile ends the test.
        try:
            return eventually(lambda: any(e.text == text for e in self.css(selector)), timeout,
                              f'"{selector}" reading "{text}"')
        except AssertionError as failure:
            raise AssertionError(f'{failure} (it reads {[e.text for e in self.css(selector)]})') from None

    def gone(self, selector, timeout=WAIT):
        return eventually(lambda: not self._shown(selector), timeout, f'"{selector}" gone')

    def logs(self):
        self.console += self.driver.get_log('browser')
        return self.console

    def resources(self):
        """Every address the page has loaded from, its own included."""
        return self.driver.execute_script(
            'return [location.href, ...performance.getEntriesByType("resource").map(e => e.name)]')

    def screenshot(self, name):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        path = os.path.join(SCREENSHOTS, name)
        # No blinking caret: the same page gives the same picture on every run.
        self.driver.execute_script("document.documentElement.style.caretColor = 'transparent'")
        self.driver.save_screenshot(path)
        self.driver.execute_script("document.documentElement.style.caretColor = ''")
        return path

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)


class BrowserTest(unittest.TestCase):
    """One server and one browser for the file; each test opens its page."""

    server = None
    browser = None
    # "firefox" runs the file's tests in Firefox ESR; None takes OMBREL_BROWSER.
    browser_kind = None

    @classmethod
    def make_server(cls):
        raise NotImplementedError

    @classmethod
    def setUpClass(cls):
        try:
            cls.server = cls.make_server()
            cls.server.start()
            cls.browser = Browser(kind=cls.browser_kind)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.browser:
                cls.browser.close()
        finally:
            cls.browser = None
            if cls.server:
                cls.server.close()
            cls.server = None

    def setUp(self):
        # Whatever page the test leaves open is checked too, and what the
        # browser found on the pages before it.
        self.addCleanup(self.no_barriers)
        self.browser.take_barriers()
        self.console_mark = len(self.browser.logs())
        # Every test holds the page to a quiet console; a test of bad input
        # names what it makes the page or the browser say (`allow_console`).
        self.console_allowed = []
        self.addCleanup(lambda: self.quiet_console(self.console_allowed))

    def allow_console(self, *texts):
        """Lets the console hold the lines with one of these texts until the
        test ends; with no text, any line."""
        if not texts:
            self.console_allowed = None
        elif self.console_allowed is not None:
            self.console_allowed += texts

    def console_noise(self, allowed=()):
        """The page's console warnings and errors since the test began,
        less those holding one of the `allowed` texts."""
        said = self.browser.logs()[self.console_mark:]
        return [e['message'] for e in said if e['level'] in ('WARNING', 'SEVERE')
                and not any(text in e['message'] for text in allowed)]

    def quiet_console(self, allowed=()):
        """A normal window writes no warning and no error on the console."""
        if allowed is None:
            return
        noise = self.console_noise(allowed)
        if noise:
            self.fail('the page wrote on the console:\n' + '\n'.join(noise))

    def no_barriers(self):
        if self.browser.on_page:
            self.browser.check_page()
        barriers = self.browser.take_barriers()
        if barriers:
            self.fail('axe-core finds barriers on the pages of the test:\n' + '\n'.join(barriers))

    def open(self, app):
        self.browser.open(self.server.url(app))

    def type_into(self, element, text):
        element.clear()
        element.send_keys(text)

    def fail_with_context(self):
        return f'\nserver said:\n{self.server.said()[-3000:]}\nlog:\n{self.server.log()[-3000:]}'


def main():
    unittest.main(verbosity=2)

