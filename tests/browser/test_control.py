"""The control command's message through the page: the user sees it in a
message box at once, closes it, and the session goes on."""

import os
import subprocess
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import browser_support as bs


class ControlMessage(bs.BrowserTest):
    @classmethod
    def make_server(cls):
        return bs.Server(hosts=[os.path.join(bs.PROGRAM, 'Apps/hello.so')])

    def ctl(self, *command):
        return subprocess.run([os.path.join(bs.PROGRAM, 'ombrelctl'), '-C', self.server.dir, *command],
                              capture_output=True, text=True, timeout=30)

    def test_a_message_to_the_session_is_shown_as_a_message_box_and_the_session_goes_on(self):
        self.open('Hello')
        message = '[data-window="MainWindow"] [data-tag="message"]'
        self.browser.text_becomes(message, 'Type your name and press the button.')
        listed = self.ctl('Sessions').stdout.splitlines()
        self.assertEqual(len(listed), 3, listed)
        told = self.ctl('Message', listed[1].split('\t')[0], 'Back at 12:30: save your work \\ now.')
        self.assertEqual(told.returncode, 0, told.stderr)

        dialog = self.browser.one('dialog[data-dialog="message"]')
        self.assertEqual(dialog.find_element(By.TAG_NAME, 'h2').text, 'Message')
        self.assertEqual(dialog.find_element(By.CSS_SELECTOR, '.om-dialog-text').text,
                         'Back at 12:30: save your work \\ now.')
        self.browser.screenshot('operator-message.png')
        self.browser.driver.switch_to.active_element.send_keys(Keys.ENTER)
        self.browser.gone('dialog[data-dialog="message"]')

        self.type_into(self.browser.component('MainWindow', 'name'), 'Ann')
        self.browser.component('MainWindow', 'greet').click()
        self.browser.text_becomes(message, 'Hello, Ann!')
        self.assertIn('\n1 sessions open\n', self.ctl('Sessions').stdout)


if __name__ == '__main__':
    bs.main()
