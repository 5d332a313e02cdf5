"""Everything the mouse does in the browser tests, done with the keyboard
alone: one test for each kind of window (a form, the application's dialogs,
files and printing, the class library's widgets, a character screen). Keys
go to whatever has the focus, as a person's do; Tab is the only way to a
control, so each control reached is one the keyboard can reach. A normal
window writes nothing on the console."""

import os
import tempfile
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import browser_support as bs
import test_widgets

MESSAGE = '[data-window="MainWindow"] [data-tag="message"]'
# Presses of Tab allowed from wherever the focus is to the control asked for.
MOST_TABS = 60


class Keyboard(bs.BrowserTest):
    @classmethod
    def make_server(cls):
        hosts = [os.path.join(bs.PROGRAM, 'Apps/hello.so')] + [
            os.path.join(bs.HOSTS, name) for name in ('notes.so', 'browser_demo.so', 'files.so')]
        libraries = [os.path.join(bs.BUILD, 'screens/libadis_bridge.so'),
                     os.path.join(bs.BUILD, 'cobol/bridge/libcobol_app_api.so')]
        if test_widgets.DEMOS:
            hosts.append(test_widgets.DEMOS)
        server = bs.Server(hosts=hosts, libraries=libraries,
                           programs={'guidemo': os.path.join(bs.PROGRAM, 'ProcessAppsDebug/guidemo.exe')},
                           environment={'COB_STACKTRACE': '0'}, files={'ombrelsadis.cfg': 'EnableKey=F3\n'},
                           settings='\n'.join([f'[{bs.ROOT}\\Network]', '"WebFiles"="uploads"', '']))
        os.makedirs(os.path.join(server.dir, 'uploads'))
        return test_widgets.add_t1_picture(server)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The class library's demos report what they hear in the lines the
        # page gets, which only Chromium lets a test read from the page's start.
        if cls.browser.kind == 'chromium':
            cls.browser.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                               {'source': test_widgets.RECORDER})

    # The widget tests' ways of reading what a demo reports.
    say = test_widgets.Widgets.say
    sent = test_widgets.Widgets.sent
    tip_becomes = test_widgets.Widgets.tip_becomes

    def keys(self, *keys):
        ActionChains(self.browser.driver).send_keys(*keys).perform()

    def chord(self, modifier, key):
        ActionChains(self.browser.driver).key_down(modifier).send_keys(key).key_up(modifier).perform()

    def active(self):
        return self.browser.driver.switch_to.active_element

    def tab_to(self, element):
        """Tab until the focus is on `element` or inside it."""
        for _ in range(MOST_TABS):
            if self.browser.driver.execute_script('return arguments[0].contains(document.activeElement)', element):
                return
            self.keys(Keys.TAB)
        self.fail(f'Tab does not reach {element.get_attribute("outerHTML")[:200]} '
                  f'(the focus is on {self.active().get_attribute("outerHTML")[:200]})')

    def press(self, element, key=Keys.ENTER):
        self.tab_to(element)
        self.keys(key)

    def component(self, tag, window='MainWindow'):
        return self.browser.component(window, tag)

    def says(self, text):
        self.browser.text_becomes(MESSAGE, text)

    def test_a_form_window(self):
        self.open('Hello')
        self.says('Type your name and press the button.')
        self.tab_to(self.component('name'))
        self.keys('Ann', Keys.TAB)
        self.assertEqual(self.active(), self.component('greet'))
        self.keys(Keys.ENTER)
        self.says('Hello, Ann!')
        self.quiet_console()

        # A second window opened, read and closed from the keyboard.
        self.open('Notes')
        self.tab_to(self.component('note'))
        self.keys('milk')
        self.press(self.component('add'), Keys.SPACE)
        self.says('milk')
        self.press(self.component('count'))
        self.browser.text_becomes('[data-window="Count"] [data-tag="count"]', '1 notes')
        self.press(self.browser.one('[data-window="Count"] .om-close'))
        self.browser.gone('[data-window="Count"]')
        self.press(self.component('count'))
        self.browser.text_becomes('[data-window="Count"] [data-tag="count"]', '1 notes')
        self.quiet_console()

    def test_the_applications_windows_and_dialogs(self):
        self.open('BrowserDemo')
        self.press(self.component('open'))
        self.browser.window('Detail')
        self.press(self.component('done', 'Detail'))
        self.browser.gone('[data-window="Detail"]')
        self.says('Detail closed')
        for button, kind, key, answer in (('box', 'message', Keys.ENTER, 'Box closed'),
                                          ('error', 'error', Keys.ESCAPE, 'Error closed')):
            with self.subTest(kind=kind):
                self.press(self.component(button))
                self.browser.one(f'dialog[data-dialog="{kind}"]')
                self.assertEqual(self.active().text, 'OK')
                self.keys(key)
                self.browser.gone(f'dialog[data-dialog="{kind}"]')
                self.says(answer)
        self.quiet_console()
        self.press(self.component('exit'))
        self.browser.text_becomes('#ended-text', 'BrowserDemo has ended.')
        self.assertEqual(self.active(), self.browser.one('#reopen'))
        self.keys(Keys.ENTER)
        self.says('Ready')

    def test_files_and_printing(self):
        # Its images are missing and one address refused on purpose: nothing else is said.
        self.allow_console('/images/FilesDemo/', 'elsewhere.invalid')
        self.open('FilesDemo')
        self.browser.driver.execute_script('window.printed = 0; window.print = () => { window.printed += 1; };')
        self.press(self.component('print'))
        self.browser.text_becomes('dialog[data-dialog="print"] .om-print-text', 'Report line 1\nReport line 2')
        bs.eventually(lambda: self.browser.driver.execute_script('return window.printed') == 1, what='the print dialog')
        self.keys(Keys.ESCAPE)
        self.browser.gone('dialog[data-dialog="print"]')

        self.press(self.component('save'))
        with open(os.path.join(self.server.dir, 'Web/page/files.css'), 'rb') as f:
            self.assertEqual(self.browser.downloaded('report.css'), f.read())

        # The file chooser has the focus; the browser's own picker, which a
        # person opens with Space, is the one thing a test cannot drive: the
        # file is given to the chooser as WebDriver gives it.
        folder = tempfile.mkdtemp(prefix='ombrel-upload.')
        path = os.path.join(folder, 'typed.txt')
        with open(path, 'w') as out:
            out.write('by keys')
        self.addCleanup(lambda: (os.remove(path), os.rmdir(folder)))
        self.press(self.component('open'))
        chooser = self.browser.one('dialog[data-dialog="open"] input[type="file"]')
        self.assertEqual(self.active(), chooser)
        chooser.send_keys(path)
        self.keys(Keys.TAB)
        self.assertEqual(self.active().text, 'Send')
        self.keys(Keys.ENTER)
        self.says('Got 7 bytes: by keys')
        self.press(self.component('send'))
        self.assertEqual(self.browser.downloaded('back.txt'), b'by keys')
        self.says('Sent')

        self.press(self.component('open'))
        self.browser.one('dialog[data-dialog="open"]')
        self.keys(Keys.ESCAPE)
        self.says('No file')

    @unittest.skipUnless(test_widgets.DEMOS and os.path.exists(test_widgets.DEMOS), 'the COBOL demo plug-in is not built')
    def test_the_class_librarys_widgets(self):
        if self.browser.kind != 'chromium':
            self.skipTest('the demos\' reports are read through Chromium\'s own protocol')
        self.allow_console(*test_widgets.DEMO_PICTURES)
        demo = lambda name: (self.open(name), self.browser.one('[data-window="MainWindow"] [data-tag="MainPanel"]'))
        with self.subTest(demo='WG1 fields and buttons'):
            demo('WG1')
            self.tab_to(self.component('3'))
            self.keys('abc')
            self.press(self.component('1'))
            self.browser.text_becomes('[data-window="MainWindow"] [data-tag="11"]',
                                      'click listener 1 (not double), click listener 2, action OK/Click')
            self.assertIn('VC|MainWindow|3|abc', self.sent())
            self.quiet_console()

        with self.subTest(demo='WG2 radio group'):
            demo('WG2')
            no = self.browser.one('[data-window="MainWindow"] [data-tag="4"] input')
            bs.eventually(lambda: no.is_selected(), what='"No" checked')
            self.press(no, Keys.ARROW_UP)
            bs.eventually(lambda: 'VC|MainWindow|2|Yes' in self.sent(), what='the group\'s value sent')
            self.browser.text_becomes('[data-window="MainWindow"] [data-tag="10"]', 'Yes 1 No 0 member Yes')

        with self.subTest(demo='T1 table: a box and an edit'):
            demo('T1')
            table = self.component('0')
            box = '[data-tag="0"] [data-row="2"] [role="gridcell"] input[type="checkbox"]'
            self.browser.one(box)
            cells = self.browser.css('[data-tag="0"] [data-row="2"] [role="gridcell"]')
            column = next(i for i, cell in enumerate(cells) if cell.find_elements(By.CSS_SELECTOR, 'input'))
            self.tab_to(table)
            self.keys(*[Keys.ARROW_DOWN] * 2, *[Keys.ARROW_RIGHT] * column, Keys.SPACE)
            self.tip_becomes('1', 'paid-2|0|0|0')
            bs.eventually(lambda: not self.browser.one(box).is_selected(), what='the box cleared')
            self.chord(Keys.CONTROL, Keys.HOME)
            self.keys(*[Keys.ARROW_DOWN] * 5, *[Keys.ARROW_RIGHT] * 2, Keys.ENTER)
            editor = self.browser.one('[data-tag="0"] .om-cell-input')
            self.assertEqual(self.active(), editor)
            self.chord(Keys.CONTROL, 'a')
            self.keys('Small', Keys.ENTER)
            self.tip_becomes('1', 'size-5|Small|')
            self.assertEqual(self.active(), table)

        with self.subTest(demo='T2 table selection'):
            demo('T2')
            self.browser.text_becomes('[data-tag="1"] [data-row="4"] [role="gridcell"]', 'r4c0')
            self.tab_to(self.component('1'))
            self.keys(*[Keys.ARROW_DOWN] * 4)
            self.tip_becomes('0', 'sel 4,0,1,4')
            self.assertIn('AC|MainWindow|1|t_sel_|4,0,1,4', self.sent())
            self.assertEqual(self.browser.one('[data-tag="1"] [data-row="4"]').get_attribute('aria-selected'), 'true')
            # A column's header sorts with Enter, and again, the other way, with Space.
            self.press(self.browser.one('[data-tag="1"] [role="columnheader"] button'))
            bs.eventually(lambda: 'A|MainWindow|1|t_sort|0,1,-1,0' in self.sent(), what='the sort sent')
            self.keys(Keys.SPACE)
            bs.eventually(lambda: 'A|MainWindow|1|t_sort|0,0,-1,0' in self.sent(), what='the other order sent')

        with self.subTest(demo='TR1 tree and menu bar'):
            demo('TR1')
            tree = self.browser.one('[data-window="MainWindow"] [data-type="TR"]')
            tag = tree.get_attribute('data-tag')
            said = self.browser.one('[data-window="MainWindow"] [data-type="L"]').get_attribute('data-tag')
            menu = self.browser.one('[data-window="MainWindow"] [data-type="U"]').get_attribute('data-tag')
            self.browser.one(f'[data-tag="{tag}"] [role="treeitem"][aria-expanded="false"]')
            self.tab_to(tree)
            self.keys(Keys.HOME, Keys.ARROW_RIGHT)
            self.tip_becomes(said, 'will expand Fruit')
            self.keys(Keys.SPACE)
            self.tip_becomes(said, 'selected Fruit')
            self.keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.SPACE)
            self.tip_becomes(said, 'selected Apples')
            self.keys(Keys.F10)
            self.assertEqual(self.active().text, 'File')
            self.keys(Keys.ARROW_DOWN, Keys.ENTER)
            self.tip_becomes(said, 'S mi6')
            self.browser.gone(f'[data-tag="{menu}"] [role="menu"]')
            self.keys(Keys.F10, Keys.ARROW_DOWN)
            self.assertEqual(self.browser.one(f'[data-tag="{menu}"] [data-item="mi8"]').get_attribute('aria-disabled'),
                             'true')
            self.keys(Keys.ESCAPE)
            self.browser.gone(f'[data-tag="{menu}"] [role="menu"]')

        with self.subTest(demo='WG3 tab strips'):
            demo('WG3')
            self.browser.text_becomes('[data-tag="6"] [role="tab"]', 'Early')
            self.press(self.component('10'))
            self.browser.text_becomes('[data-tag="6"] [role="tab"]', 'Extra')
            self.tab_to(self.component('6'))
            self.keys(Keys.ARROW_RIGHT)
            self.browser.text_becomes('[data-window="MainWindow"] [data-tag="11"]', 'value Extra 6')
            self.assertEqual([t.get_attribute('aria-selected') for t in self.browser.css('[data-tag="6"] [role="tab"]')],
                             ['false', 'true'])
            self.tab_to(self.component('8'))
            self.keys(Keys.ARROW_RIGHT)
            self.browser.one('[data-tag="9"] > [data-window$="Two"]')
            self.browser.gone('[data-tag="9"] > [data-window$="One"]')

    def test_a_character_screen(self):
        self.open('guidemo')
        field = self.browser.one('.om-page input')
        bs.eventually(lambda: self.active() == field, what='the focus in the name field')
        self.keys('Alice', Keys.ENTER)
        bs.eventually(lambda: any(f.get_attribute('value').strip() == 'Hello, Alice!'
                                  for f in self.browser.css('.om-page input')), what='the greeting')
        self.quiet_console()
        self.keys(Keys.F3)
        self.browser.text_becomes('#ended-text', 'guidemo has ended.')


if __name__ == '__main__':
    bs.main()
