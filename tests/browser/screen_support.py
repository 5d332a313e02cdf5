"""The character-screen tests' shared parts. The reference: the same COBOL
source built by plain cobc and run by GnuCOBOL's own run time on an 80x25
terminal (a detached tmux session on a private socket), typed into as a
person would. The served side: the program served by the real server, its
page in Chromium, typed into at a pace the test sets."""

import glob
import os
import shlex
import shutil
import subprocess
import tempfile
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import browser_support as bs

HERE = os.path.dirname(os.path.abspath(__file__))
# The entry fields of a character screen's page: a field longer than the
# rest of its line is a text area.
FIELDS = '.om-page input, .om-page textarea'
# Fields sorted by where they start: their line, then their column (a text
# area's first line starts at its indent).
BY_PLACE = '''
    const at = (el) => [el.offsetTop, el.offsetLeft + (parseFloat(getComputedStyle(el).textIndent) || 0)];
    return [...arguments[0]].sort((a, b) => at(a)[0] - at(b)[0] || at(a)[1] - at(b)[1]);'''
NAMED = {'Enter': Keys.ENTER, 'Tab': Keys.TAB, 'Up': Keys.ARROW_UP, 'Down': Keys.ARROW_DOWN, 'Escape': Keys.ESCAPE,
         'F2': Keys.F2, 'Backspace': Keys.BACKSPACE}

# The tests' key names as tmux names them; any other text is typed as it is.
TMUX_KEYS = {'Enter': 'Enter', 'Tab': 'Tab', 'Shift+Tab': 'BTab', 'Up': 'Up', 'Down': 'Down', 'Escape': 'Escape',
             'Backspace': 'BSpace', **{f'F{n}': f'F{n}' for n in range(1, 13)}}


def build(source, folder):
    """The program built as the README's reference is: cobc -x -std=mf."""
    name = os.path.splitext(os.path.basename(source))[0]
    out = os.path.join(folder, name)
    subprocess.run(['cobc', '-x', '-std=mf', '-o', out, source], check=True, cwd=folder)
    return out


class Terminal:
    """One program on an 80x25 terminal, in a folder of its own (it writes there)."""

    def __init__(self, program, environment=None, keep=False):
        """`keep`: the screen stays as the program left it once it has ended
        (see ended and status)."""
        self.dir = tempfile.mkdtemp(prefix='ombrel-terminal.')
        self.socket = os.path.join(self.dir, 'tmux.socket')
        shutil.copy(program, self.dir)
        command = f'cd {shlex.quote(self.dir)} && exec ./{shlex.quote(os.path.basename(program))}'
        self.status_file = None
        if keep:
            # tmux may mark the pane dead and never learn its program's
            # status: the shell writes it down, in one step.
            self.status_file = os.path.join(self.dir, 'exit-status')
            command = (f'cd {shlex.quote(self.dir)} && ./{shlex.quote(os.path.basename(program))}; '
                       f'echo $? > exit-status.part && mv exit-status.part exit-status')
        # A terminal reads Escape and the key after it as one key when they
        # come within its escape delay: a person's Escape is a key of its own.
        env = dict(os.environ, ESCDELAY='25', **(environment or {}))
        # Held until kept, so that a program that ends at once is kept too.
        hold = ['set-option', '-g', 'remain-on-exit', 'on', ';'] if keep else []
        subprocess.run(['tmux', '-S', self.socket, '-f', '/dev/null', 'start-server', ';', *hold, 'new-session', '-d',
                        '-x', '80', '-y', '25', '-s', 'ref', command], check=True, env=env)

    def tmux(self, *arguments):
        return subprocess.run(['tmux', '-S', self.socket, *arguments], capture_output=True, text=True).stdout

    def running(self):
        return 'ref' in self.tmux('list-sessions', '-F', '#{session_name}') and not self.ended()

    def ended(self):
        """Whether the program of a kept screen has ended."""
        return self.status_file is not None and os.path.exists(self.status_file)

    def status(self):
        """The exit status of a kept screen's program, once it has ended."""
        with open(self.status_file) as f:
            return int(f.read())

    def type(self, keys):
        """Each key in turn: a named key (TMUX_KEYS) or text."""
        for key in keys:
            if key in TMUX_KEYS:
                self.tmux('send-keys', '-t', 'ref', TMUX_KEYS[key])
                if key == 'Escape':
                    self.waits_for_input()
            else:
                self.tmux('send-keys', '-t', 'ref', '-l', '--', key)

    def waits_for_input(self):
        """Once the program has read what was typed and waits for more: asleep
        at three looks 50 ms apart, well past its escape delay. (A program that
        a busy machine has not run for a while would read Escape and the next
        key together, as one key, which no person's typing gives.)"""
        pid = self.tmux('display-message', '-p', '-t', 'ref', '#{pane_pid}').strip()
        # The program itself, or the shell's child that it is in a kept screen.
        children = f'/proc/{pid}/task/{pid}/children'
        if self.status_file is not None and os.path.exists(children):
            with open(children) as f:
                pid = (f.read().split() or [pid])[0]
        asleep = [0]

        def waiting():
            try:
                with open(f'/proc/{pid}/stat') as f:
                    state = f.read().rsplit(')', 1)[1].split()[0]
            except (OSError, IndexError):
                return True  # ended: nothing more to wait for
            asleep[0] = asleep[0] + 1 if state == 'S' else 0
            return asleep[0] >= 3
        bs.eventually(waiting, what='the terminal\'s program to wait for keys')

    def lines(self):
        """The screen's 25 lines, trailing blanks dropped; the run time's '_'
        marks of free places read as blanks."""
        text = self.tmux('capture-pane', '-p', '-t', 'ref').replace('_', ' ')
        lines = [line.rstrip() for line in text.split('\n')][:25]
        return lines + [''] * (25 - len(lines))

    def output(self):
        """Every line the terminal shows and has scrolled away, blank ones left out."""
        return [line for line in self.tmux('capture-pane', '-p', '-S', '-', '-t', 'ref').split('\n') if line.strip()]

    def cells(self):
        """The screen's cells as the terminal draws them: {(line, column):
        (character, look)} from 1, for each cell that shows a character or a
        look of its own (see looks), blanks of a colour to the line's end
        included."""
        text = self.tmux('capture-pane', '-e', '-N', '-p', '-t', 'ref')
        return looks(text.split('\n')[:25])

    def settled(self, timeout=bs.WAIT):
        """The cells once two looks 0.3 s apart find them alike: the program
        has drawn what the keys typed ask of it; None once the program has
        ended."""
        before = [None]

        def same():
            now = self.cells()
            if not self.running():
                return [None]
            if now == before[0]:
                return [now]
            before[0] = now
            time.sleep(0.3)
            return None
        return bs.eventually(same, timeout, 'the terminal\'s screen to settle')[0]

    def shows(self, text):
        return bs.eventually(lambda: any(text in line for line in self.lines()), what=f'"{text}" on the terminal')

    def wait_until_ended(self, timeout=bs.WAIT):
        bs.eventually(lambda: not self.running(), timeout, 'the terminal\'s program to end')

    def file(self, name):
        with open(os.path.join(self.dir, name), errors='replace') as f:
            return f.read()

    def close(self):
        self.tmux('kill-server')
        shutil.rmtree(self.dir, ignore_errors=True)


# The terminal's colour numbers (SGR 30-37, 40-47) as COBOL numbers them.
ANSI_TO_COBOL = [0, 4, 2, 6, 1, 5, 3, 7]
# The video attributes as the bridge numbers them: SGR code -> bit.
SGR_FLAGS = {1: 1, 2: 2, 5: 4, 7: 8, 4: 16}


def plain_look(fore, back, flags):
    """A look with the screen's own colours as the terminal's run time gives
    them (white on black), so that both sides read alike."""
    return (7 if fore < 0 else fore, 0 if back < 0 else back, flags)


def looks(rows):
    """{(line, column): (character, (fore, back, flags))} of rows written with
    SGR sequences; a blank in the plain look is left out, and the run time's
    '_' marks of free places read as blanks."""
    cells = {}
    # tmux writes a look where it changes: a row goes on in the look the row
    # before ended in.
    fore, back, flags = -1, -1, 0
    for line, row in enumerate(rows, start=1):
        column = 1
        i = 0
        while i < len(row):
            if row.startswith('\x1b[', i):
                end = row.index('m', i)
                codes = [int(c) if c else 0 for c in row[i + 2:end].split(';')]
                for code in codes:
                    if code == 0:
                        fore, back, flags = -1, -1, 0
                    elif 30 <= code <= 37:
                        fore = ANSI_TO_COBOL[code - 30]
                    elif 40 <= code <= 47:
                        back = ANSI_TO_COBOL[code - 40]
                    elif code == 39:
                        fore = -1
                    elif code == 49:
                        back = -1
                    elif code in SGR_FLAGS:
                        flags |= SGR_FLAGS[code]
                i = end + 1
                continue
            char = ' ' if row[i] == '_' else row[i]
            look = plain_look(fore, back, flags)
            if char != ' ' or look != plain_look(-1, -1, 0):
                cells[(line, column)] = (char, look)
            column += 1
            i += 1
    return cells


# The page's cells: each line's text with the look of its runs, and each
# field's value with its own look, as {"line,column": [character, look]}.
PAGE_CELLS = '''
    const cells = {};
    const put = (line, column, text, look) => {
      for (let i = 0; i < text.length; i++) cells[`${line},${column + i}`] = [text[i], look];
    };
    const lookOf = (el) => (el.dataset.look || '-1,-1,0').split(',').map(Number);
    for (const label of document.querySelectorAll('.om-page .om-label')) {
      const line = Math.round(label.offsetTop / 14);
      let column = Math.round(label.offsetLeft / 8);
      for (const node of label.childNodes) {
        const text = node.textContent;
        put(line, column, text, node.nodeType === 1 ? lookOf(node) : [-1, -1, 0]);
        column += text.length;
      }
    }
    for (const field of document.querySelectorAll('.om-page input, .om-page textarea')) {
      if (field.closest('[hidden]')) continue;
      const line = Math.round(field.offsetTop / 14);
      const text = field.value.padEnd(field.maxLength > 0 ? field.maxLength : field.value.length);
      // A field longer than the rest of its line goes on from column 1 of
      // the next lines, to the screen's end.
      let column = Math.round((field.offsetLeft + (parseFloat(getComputedStyle(field).textIndent) || 0)) / 8);
      for (let at = 0, row = line; at < text.length && row <= 25; row++) {
        const room = 81 - column;
        put(row, column, text.slice(at, at + room), lookOf(field));
        at += room;
        column = 1;
      }
    }
    return cells;'''


def page_cells(driver):
    """The page's cells in the form of looks()."""
    cells = {}
    for at, (char, look) in driver.execute_script(PAGE_CELLS).items():
        line, column = map(int, at.split(','))
        look = plain_look(*look)
        if char != ' ' or look != plain_look(-1, -1, 0):
            cells[(line, column)] = (char, look)
    return cells


def differ(expected, served):
    """The cells that differ: {(line, column): (terminal, page)}."""
    return {at: (expected.get(at), served.get(at)) for at in sorted(set(expected) | set(served))
            if expected.get(at) != served.get(at)}


class ScreenTest(bs.BrowserTest):
    """Programs of this folder served as the README serves one (F2 enabled),
    each also built by plain cobc for the terminal."""

    PROGRAMS = ()
    maxDiff = None

    @classmethod
    def make_server(cls):
        return bs.Server(
            programs={name: os.path.join(bs.HOSTS, name + '.exe') for name in cls.PROGRAMS},
            libraries=[os.path.join(bs.BUILD, 'screens/libadis_bridge.so'),
                       os.path.join(bs.BUILD, 'cobol/bridge/libcobol_app_api.so')],
            files={'ombrelsadis.cfg': 'EnableKey=F2\n'},
            environment={'COB_STACKTRACE': '0'})

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.built = tempfile.mkdtemp(prefix='ombrel-reference.')
        cls.references = {name: build(os.path.join(HERE, name + '.cbl'), cls.built) for name in cls.PROGRAMS}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(getattr(cls, 'built', ''), ignore_errors=True)
        super().tearDownClass()

    def on_terminal(self, program, keys, shows, file):
        """The file the program writes on the terminal when the keys are typed
        as soon as it shows the text."""
        terminal = Terminal(self.references[program])
        try:
            terminal.shows(shows)
            terminal.type(keys)
            terminal.wait_until_ended()
            return terminal.file(file)
        finally:
            terminal.close()

    def side_by_side(self, program, steps, fields, file, shows, pause=0.01):
        """Each step's keys typed on the terminal, then on the page, each screen
        compared cell by cell with the terminal's after each step (but the
        last, which ends the program); the files both wrote, terminal's first
        (None for a program that writes none)."""
        terminal = Terminal(self.references[program])
        screens = []
        try:
            terminal.shows(shows)
            for keys in steps:
                terminal.type(keys)
                screens.append(terminal.settled())
            terminal.wait_until_ended()
            expected = terminal.file(file) if file else None
        finally:
            terminal.close()
        self.open_screen(program, fields, file)
        for n, (keys, screen) in enumerate(zip(steps, screens), start=1):
            self.type_in_browser(keys, pause)
            if screen is None:
                continue
            try:
                bs.eventually(lambda: page_cells(self.browser.driver) == screen, 30, f'the screen after step {n}')
            except AssertionError:
                self.assertEqual(differ(screen, page_cells(self.browser.driver)), {},
                                 f'step {n}: cells that differ (terminal, page)')
        if not file:
            self.browser.text_becomes('#ended-text', f'{program} has ended.')
            return None, None
        return expected, self.served_file(program, file)

    def served_files(self, file):
        return glob.glob(os.path.join(self.server.dir, '**', file), recursive=True)

    def open_screen(self, program, fields, file=None, script=None):
        """The program's page with its first ACCEPT's fields, the focus in
        the first; a script given runs in the page before it opens the program."""
        # A program left by the page before ends first: two at once would
        # share the file the run time locks.
        self.browser.open('about:blank')
        bs.eventually(lambda: not self.program_processes(), 60, 'the programs of pages before to end')
        for path in self.served_files(file) if file else ():
            os.remove(path)
        if script:
            # The program is chosen on the page, after the script: in every browser alike.
            self.browser.open(self.server.url())
            self.browser.driver.execute_script(script)
            self.type_into(self.browser.one('#choose-app'), program)
            self.browser.one('#choose button[type="submit"]').click()
        else:
            self.open(program)
        def focused():
            # Looked up each time: a page made in place of another has fields of its own.
            found = self.browser.css(FIELDS)
            if len(found) != fields:
                return None
            # In the order of their places, line by line, as a terminal takes them.
            found = self.browser.driver.execute_script(BY_PLACE, found)
            return found if self.active() == found[0] else None
        found = bs.eventually(focused, what=f'{fields} fields on the screen, the focus in the first')
        self.accepting()
        return found

    def accepting(self):
        """Waits until the page shows that an ACCEPT is on show."""
        self.browser.one('[data-accepting="true"]')

    def active(self):
        return self.browser.driver.switch_to.active_element

    def served_file(self, program, file):
        """The file the served program wrote, once the page says it has ended."""
        self.browser.text_becomes('#ended-text', f'{program} has ended.')
        paths = bs.eventually(lambda: self.served_files(file), what='the served program\'s file')
        with open(paths[0], errors='replace') as f:
            return f.read()

    def type_in_browser(self, keys, pause=0.01):
        """Real key presses, `pause` seconds apart."""
        chain = ActionChains(self.browser.driver, duration=0)
        for key in keys:
            if key == 'Shift+Tab':
                chain.key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).pause(pause)
            elif key in NAMED:
                chain.send_keys(NAMED[key]).pause(pause)
            else:
                for char in key:
                    chain.send_keys(char).pause(pause)
        chain.perform()

    def program_processes(self):
        """The served programs' processes of this test's server."""
        found = []
        for pid in filter(str.isdigit, os.listdir('/proc')):
            try:
                exe = os.readlink(f'/proc/{pid}/exe')
            except OSError:
                continue
            if exe.startswith(os.path.join(self.server.dir, 'ProcessAppsDebug')):
                found.append(int(pid))
        return found
