"""The samples and the demo host through the page: open, type, click and see
the result; windows the application opens and closes; message boxes, error
dialogs and an end by the application; the page's own files only."""

import os
import unittest
from urllib.parse import urlparse

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import browser_support as bs


class Samples(bs.BrowserTest):
    @classmethod
    def make_server(cls):
        return bs.Server(
            hosts=[os.path.join(bs.PROGRAM, 'Apps/hello.so'), os.path.join(bs.HOSTS, 'notes.so'),
                   os.path.join(bs.HOSTS, 'browser_demo.so')],
            programs={'HelloProcess': os.path.join(bs.PROGRAM, 'ProcessAppsDebug/HelloProcess.exe')},
            java=True,
            settings='\n'.join([f'[{bs.ROOT}\\Network]', '"WebDefaultApp"="Hello"', '']))

    def greet(self, app, name):
        self.open(app)
        field = self.browser.component('MainWindow', 'name')
        self.assertEqual(field.tag_name, 'input')
        self.assertEqual(self.browser.component('MainWindow', 'greet').tag_name, 'button')
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]',
                                  'Type your name and press the button.')
        self.type_into(field, name)
        # The click follows the typing at once: the typed value must reach
        # the application before the click does.
        self.browser.component('MainWindow', 'greet').click()
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]', f'Hello, {name}!')

    def test_hello_greets_the_typed_name_and_the_page_loads_only_its_own_files(self):
        self.greet('Hello', 'Ann')
        # The window's content area is the application's size, the label where it said.
        content = self.browser.one('[data-window="MainWindow"] .om-content')
        self.assertEqual((content.size['width'], content.size['height']), (320, 80))
        label = self.browser.component('MainWindow', 'message')
        self.assertEqual((label.location['x'] - content.location['x'], label.location['y'] - content.location['y']),
                         (10, 10))
        self.assertEqual(self.browser.component('MainWindow', 'name').get_attribute('aria-labelledby'),
                         label.get_attribute('id'))
        self.browser.screenshot('hello.png')
        origins = {urlparse(u).netloc for u in self.browser.resources()}
        self.assertEqual(origins, {f'localhost:{self.server.web_port}'})
        self.assertEqual([e for e in self.browser.logs() if e['level'] == 'SEVERE'], [])

    def test_the_java_sample_and_the_process_sample_greet(self):
        for app in ('JavaHello', 'HelloProcess'):
            with self.subTest(app=app):
                self.greet(app, 'Bo' + app)

    def test_without_an_application_the_page_asks_with_the_default_filled_in(self):
        self.browser.open(self.server.url())
        field = self.browser.one('#choose-app')
        bs.eventually(lambda: field.get_attribute('value') == 'Hello', what='the default application')
        field.send_keys(Keys.ENTER)
        self.browser.component('MainWindow', 'greet')
        self.assertIn('app=Hello', self.browser.driver.current_url)

    def test_notes_lists_what_was_added_and_its_count_window_opens_and_closes(self):
        self.open('Notes')
        for note in ('milk', 'bread, rye'):
            self.type_into(self.browser.component('MainWindow', 'note'), note)
            self.browser.component('MainWindow', 'add').click()
            self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]', note)
        notes = self.browser.component('MainWindow', 'notes')
        bs.eventually(lambda: [o.text for o in notes.find_elements(By.TAG_NAME, 'option')] == ['milk', 'bread, rye'],
                      what='both notes listed')
        self.browser.component('MainWindow', 'count').click()
        self.browser.text_becomes('[data-window="Count"] [data-tag="count"]', '2 notes')
        self.browser.one('[data-window="Count"] .om-close').click()
        self.browser.gone('[data-window="Count"]')
        # The application knows the window is closed: it opens it anew.
        self.browser.component('MainWindow', 'count').click()
        self.browser.text_becomes('[data-window="Count"] [data-tag="count"]', '2 notes')

    def test_a_window_the_application_opens_and_closes(self):
        self.open('BrowserDemo')
        self.browser.component('MainWindow', 'open').click()
        detail = self.browser.window('Detail')
        self.assertEqual(self.browser.component('Detail', 'text').text, 'Opened by the application.')
        content = detail.find_element(By.CSS_SELECTOR, '.om-content')
        self.assertEqual(content.size['width'], 220)
        self.browser.component('Detail', 'done').click()
        self.browser.gone('[data-window="Detail"]')
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]', 'Detail closed')

    def test_message_box_and_error_dialog_are_shown_and_their_closing_reported(self):
        self.open('BrowserDemo')
        for button, kind, title, text, answer in (
                ('box', 'message', 'Note', 'The note is saved.', 'Box closed'),
                ('error', 'error', 'Error', 'The record is locked.', 'Error closed')):
            with self.subTest(kind=kind):
                self.browser.component('MainWindow', button).click()
                dialog = self.browser.one(f'dialog[data-dialog="{kind}"]')
                self.assertEqual(dialog.find_element(By.TAG_NAME, 'h2').text, title)
                self.assertEqual(dialog.find_element(By.CSS_SELECTOR, '.om-dialog-text').text, text)
                if kind == 'message':
                    self.browser.screenshot('message-box.png')
                # The keyboard alone closes it.
                self.assertEqual(self.browser.driver.switch_to.active_element.text, 'OK')
                self.browser.driver.switch_to.active_element.send_keys(Keys.ENTER)
                self.browser.gone(f'dialog[data-dialog="{kind}"]')
                self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]', answer)

    def test_printing_opens_a_print_view_and_an_unknown_line_is_logged(self):
        self.allow_console('DM:NoSuchCommand')
        self.open('BrowserDemo')
        self.browser.driver.execute_script('window.printed = 0; window.print = () => { window.printed += 1; };')
        self.browser.component('MainWindow', 'print').click()
        self.browser.text_becomes('dialog[data-dialog="print"] .om-print-text', 'Total: 3')
        bs.eventually(lambda: self.browser.driver.execute_script('return window.printed') == 1,
                      what='the print dialog asked for')
        bs.eventually(lambda: any('a line the page does not know' in e['message'] and 'DM:NoSuchCommand' in e['message']
                                  for e in self.browser.logs()), what='the unknown line on the console')

    def test_an_end_by_the_application_is_said_and_the_application_opens_again(self):
        self.open('BrowserDemo')
        self.browser.component('MainWindow', 'exit').click()
        self.browser.text_becomes('#ended-text', 'BrowserDemo has ended.')
        self.browser.one('#reopen').click()
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]', 'Ready')

    def test_a_narrow_window_keeps_every_component_reachable(self):
        self.browser.driver.set_window_size(420, 800)
        try:
            self.open('Notes')
            for tag in ('note', 'add', 'notes', 'count'):
                self.assertTrue(self.browser.component('MainWindow', tag).is_displayed(), tag)
            note = self.browser.component('MainWindow', 'note')
            bs.eventually(lambda: self.browser.driver.switch_to.active_element == note, what='the focus in the note')
            self.browser.screenshot('notes-narrow.png')
        finally:
            self.browser.driver.set_window_size(1280, 800)


if __name__ == '__main__':
    bs.main()
