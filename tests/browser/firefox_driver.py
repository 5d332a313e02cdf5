"""Debian's firefox-esr for the browser tests, with no driver program: the
browser's own Marionette port (length-prefixed JSON over TCP on loopback)
answers the WebDriver commands, and this module gives them the part of
Selenium's API the tests use, with Selenium's exceptions."""

import base64
import json
import re
import os
import shutil
import socket
import subprocess
import tempfile
import time

from selenium.common.exceptions import (NoSuchElementException, StaleElementReferenceException,
                                        TimeoutException, WebDriverException)
from selenium.webdriver.remote.webelement import WebElement

ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'
FIREFOX = '/usr/bin/firefox-esr'
# The narrowest window Firefox makes.
MIN_WIDTH = 500

# A profile that stays on the machine: no updates, reports, studies or
# first-run pages; downloads go to a folder without asking.
PREFERENCES = {
    'app.update.auto': False,
    'app.update.enabled': False,
    'browser.shell.checkDefaultBrowser': False,
    'browser.startup.homepage_override.mstone': 'ignore',
    'browser.startup.page': 0,
    'browser.aboutwelcome.enabled': False,
    'datareporting.policy.dataSubmissionEnabled': False,
    'datareporting.healthreport.uploadEnabled': False,
    'toolkit.telemetry.reportingpolicy.firstRun': False,
    'app.normandy.enabled': False,
    'app.shield.optoutstudies.enabled': False,
    'extensions.update.enabled': False,
    'extensions.getAddons.cache.enabled': False,
    'network.captive-portal-service.enabled': False,
    'network.connectivity-service.enabled': False,
    'browser.safebrowsing.malware.enabled': False,
    'browser.safebrowsing.phishing.enabled': False,
    'browser.safebrowsing.downloads.enabled': False,
    'services.settings.server': 'http://127.0.0.1:9/',
    'network.proxy.type': 0,
    'browser.download.folderList': 2,
    'browser.download.useDownloadDir': True,
    'browser.download.always_ask_before_handling_new_types': False,
    'browser.download.alwaysOpenPanel': False,
    'remote.prefs.recommended': True,
    # Scroll bars that take their room beside the content, as on a
    # person's desktop, never bars laid over it.
    'ui.useOverlayScrollbars': 0,
    # The pages' console on the browser's standard output (its log), where
    # get_log reads it: from the first line a page runs, unlike a script
    # put in the page once it has loaded.
    'devtools.console.stdout.content': True,
}

# A page's console line as the log has it: its level, then the arguments as
# quoted texts (the browser's own lines name their part unquoted instead).
CONSOLE = re.compile(r'^console\.(warn|error): (".*)$')
PAGE_ERROR = re.compile(r'^JavaScript error: (https?://.*)$')


def _error(error):
    kind = error.get('error', '')
    message = f"{kind}: {error.get('message', '')}"
    if kind == 'no such element':
        return NoSuchElementException(message)
    if kind == 'stale element reference':
        return StaleElementReferenceException(message)
    if kind in ('timeout', 'script timeout'):
        return TimeoutException(message)
    return WebDriverException(message)


class Element(WebElement):
    """One of Selenium's elements, so that its ActionChains point at it too."""

    def __init__(self, driver, ident):
        super().__init__(driver, ident)
        self.driver = driver

    def __eq__(self, other):
        return isinstance(other, Element) and other.id == self.id

    def __hash__(self):
        return hash(self.id)

    def _call(self, command, **params):
        return self.driver.call(command, id=self.id, **params)

    def find_elements(self, by, value):
        return self.driver.find_elements(by, value, self)

    def find_element(self, by, value):
        return self.driver.find_element(by, value, self)

    def click(self):
        self._call('WebDriver:ElementClick')

    def clear(self):
        self._call('WebDriver:ElementClear')

    def send_keys(self, *texts):
        self._call('WebDriver:ElementSendKeys', text=''.join(str(t) for t in texts))

    def get_attribute(self, name):
        # As Selenium's: the property when there is one, else the attribute.
        value = self.driver.execute_script(
            'const e = arguments[0], n = arguments[1];'
            'if (n in e && typeof e[n] !== "object" && typeof e[n] !== "function") return e[n] === null ? null : String(e[n]);'
            'return e.getAttribute(n);', self, name)
        return value

    def get_property(self, name):
        return self._call('WebDriver:GetElementProperty', name=name)

    def is_displayed(self):
        return self.driver.execute_script(
            'const e = arguments[0]; if (!e.isConnected) return false;'
            'const s = getComputedStyle(e); if (s.visibility === "hidden" || s.display === "none") return false;'
            'const r = e.getBoundingClientRect(); return r.width > 0 || r.height > 0;', self)

    def is_enabled(self):
        return self._call('WebDriver:IsElementEnabled')

    def is_selected(self):
        return self._call('WebDriver:IsElementSelected')

    @property
    def text(self):
        return self._call('WebDriver:GetElementText')

    @property
    def tag_name(self):
        return self._call('WebDriver:GetElementTagName').lower()

    @property
    def aria_role(self):
        return self._call('WebDriver:GetComputedRole')

    @property
    def accessible_name(self):
        return self._call('WebDriver:GetComputedLabel')

    def _rect(self):
        return self._call('WebDriver:GetElementRect')

    @property
    def size(self):
        r = self._rect()
        return {'width': round(r['width']), 'height': round(r['height'])}

    @property
    def location(self):
        r = self._rect()
        return {'x': round(r['x']), 'y': round(r['y'])}

    @property
    def rect(self):
        return self._rect()


class _SwitchTo:
    def __init__(self, driver):
        self.driver = driver

    @property
    def active_element(self):
        return self.driver.call('WebDriver:GetActiveElement')


class FirefoxDriver:
    """firefox-esr --headless --marionette with a private profile."""

    def __init__(self, width=1280, height=800, downloads=None):
        self.profile = tempfile.mkdtemp(prefix='ombrel-firefox.')
        # Port 0: Firefox binds a port of its own and names it in the
        # profile's MarionetteActivePort, so no other program can take it first.
        self.port = None
        preferences = dict(PREFERENCES, **{'marionette.port': 0})
        if downloads:
            preferences['browser.download.dir'] = downloads
        with open(os.path.join(self.profile, 'user.js'), 'w') as out:
            for name, value in preferences.items():
                out.write(f'user_pref({json.dumps(name)}, {json.dumps(value)});\n')
        environment = dict(os.environ, MOZ_HEADLESS='1', MOZ_CRASHREPORTER_DISABLE='1')
        self.log = open(os.path.join(self.profile, 'firefox.log'), 'wb')
        self.log_read = 0
        self.process = subprocess.Popen(
            # System access lets set_window_size zoom the page.
            [FIREFOX, '--headless', '--marionette', '--remote-allow-system-access', '--no-remote', '--profile', self.profile,
             f'--width={width}', f'--height={height}', 'about:blank'],
            stdout=self.log, stderr=subprocess.STDOUT, env=environment)
        self.next_id = 0
        self.zoom = 1.0
        self.socket = None
        try:
            self._connect()
            self.call('WebDriver:NewSession', capabilities={'alwaysMatch': {'acceptInsecureCerts': True}})
            self.call('WebDriver:SetWindowRect', width=width, height=height)
        except BaseException:
            self.quit()
            raise
        self.switch_to = _SwitchTo(self)

    def _connect(self, timeout=90):
        deadline = time.monotonic() + timeout
        while True:
            if self.process.poll() is not None:
                raise WebDriverException('firefox-esr ended before its Marionette port opened')
            try:
                with open(os.path.join(self.profile, 'MarionetteActivePort')) as f:
                    self.port = int(f.read())
                self.socket = socket.create_connection(('127.0.0.1', self.port), timeout=5)
                break
            except (OSError, ValueError):
                if time.monotonic() > deadline:
                    raise WebDriverException('firefox-esr\'s Marionette port did not open')
                time.sleep(0.1)
        self.socket.settimeout(None)
        self.buffer = b''
        self._receive()  # the greeting: {"applicationType": "gecko", "marionetteProtocol": 3}

    def _receive(self):
        while b':' not in self.buffer:
            self._more()
        length, _, rest = self.buffer.partition(b':')
        size = int(length)
        self.buffer = rest
        while len(self.buffer) < size:
            self._more()
        message, self.buffer = self.buffer[:size], self.buffer[size:]
        return json.loads(message)

    def _more(self):
        chunk = self.socket.recv(1 << 16)
        if not chunk:
            raise WebDriverException('firefox-esr closed its Marionette port')
        self.buffer += chunk

    def call(self, command, **params):
        self.next_id += 1
        data = json.dumps([0, self.next_id, command, _wire(params)]).encode()
        self.socket.sendall(str(len(data)).encode() + b':' + data)
        while True:
            kind, ident, error, result = self._receive()
            if kind == 1 and ident == self.next_id:
                break
        if error:
            raise _error(error)
        value = result.get('value', result) if isinstance(result, dict) else result
        return self._unwire(value)

    def _unwire(self, value):
        if isinstance(value, dict):
            if ELEMENT in value:
                return Element(self, value[ELEMENT])
            return {k: self._unwire(v) for k, v in value.items()}
        if isinstance(value, list):
            return [self._unwire(v) for v in value]
        return value

    # ---- Selenium's API, as the tests use it ----

    def get(self, url):
        self.call('WebDriver:Navigate', url=url)
        if self.zoom != 1.0:
            self._apply_zoom()

    @property
    def current_url(self):
        return self.call('WebDriver:GetCurrentURL')

    def set_page_load_timeout(self, seconds):
        self.call('WebDriver:SetTimeouts', pageLoad=int(seconds * 1000), script=int(seconds * 1000))

    def set_window_size(self, width, height):
        """The page `width` CSS pixels wide, as in Chromium. Firefox keeps its
        window at least MIN_WIDTH pixels wide: a narrower page is had as a
        phone has it, zoomed, with more of the screen's pixels to each CSS
        pixel (and zoomed again on each page opened)."""
        self.zoom = max(1.0, MIN_WIDTH / width)
        self.call('WebDriver:SetWindowRect', width=round(width * self.zoom), height=round(height * self.zoom))
        self._apply_zoom()

    def _apply_zoom(self):
        self.call('Marionette:SetContext', value='chrome')
        try:
            self.call('WebDriver:ExecuteScript', args=[self.zoom], script=(
                'Services.wm.getMostRecentWindow("navigator:browser").gBrowser.selectedBrowser.fullZoom = arguments[0];'))
        finally:
            self.call('Marionette:SetContext', value='content')

    def find_elements(self, by, value, within=None):
        params = {'using': by, 'value': value}
        if within is not None:
            params['element'] = within.id
        return self.call('WebDriver:FindElements', **params)

    def find_element(self, by, value, within=None):
        found = self.find_elements(by, value, within)
        if not found:
            raise NoSuchElementException(f'no element for {by} "{value}"')
        return found[0]

    def execute_script(self, script, *args):
        return self.call('WebDriver:ExecuteScript', script=script, args=list(args))

    def execute_async_script(self, script, *args):
        return self.call('WebDriver:ExecuteAsyncScript', script=script, args=list(args))

    def execute(self, command, params=None):
        """Selenium's command channel as its ActionChains use it: the
        keyboard's and the pointer's actions."""
        if command == 'actions':
            # Headless, no window manager gives the window back its focus
            # when Tab has left the page for the browser's own bar and come
            # back: keys then reach the page, but Enter and Space press nothing.
            if not self.execute_script('return document.hasFocus()'):
                self.call('WebDriver:SwitchToWindow', handle=self.call('WebDriver:GetWindowHandle'), focus=True)
            return {'value': self.call('WebDriver:PerformActions', **(params or {}))}
        if command == 'clearActionState':
            return {'value': self.call('WebDriver:ReleaseActions')}
        raise WebDriverException(f'the Firefox driver of the tests does not carry out "{command}"')

    def get_log(self, kind):
        """The pages' console warnings and errors, and their script errors,
        since the last call, as Chromium's 'browser' log gives them."""
        self.log.flush()
        with open(self.log.name, 'rb') as f:
            f.seek(self.log_read)
            text = f.read()
        end = text.rfind(b'\n') + 1
        self.log_read += end
        entries = []
        for line in text[:end].decode('utf-8', 'replace').splitlines():
            said = CONSOLE.match(line)
            if said:
                entries.append({'level': 'WARNING' if said.group(1) == 'warn' else 'SEVERE', 'message': said.group(2)})
            elif PAGE_ERROR.match(line):
                entries.append({'level': 'SEVERE', 'message': line})
        return entries

    def save_screenshot(self, path):
        data = self.call('WebDriver:TakeScreenshot', full=False)
        with open(path, 'wb') as out:
            out.write(base64.b64decode(data))
        return True

    def quit(self):
        try:
            if self.socket:
                # Quit within the session: after WebDriver:DeleteSession
                # Marionette refuses it, and Firefox stays until killed.
                try:
                    self.call('Marionette:Quit', flags=['eForceQuit'])
                except (WebDriverException, OSError, ValueError):
                    pass
                self.socket.close()
        finally:
            if self.process.poll() is None:
                try:
                    self.process.wait(20)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
            self.log.close()
            shutil.rmtree(self.profile, ignore_errors=True)


def _wire(value):
    if isinstance(value, Element):
        return {ELEMENT: value.id}
    if isinstance(value, dict):
        return {k: _wire(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_wire(v) for v in value]
    return value

