"""The page in Firefox ESR as in Chromium: the samples' tests and the
keyboard's as they are, the COBOL programs on character screens used with
the keyboard alone, and a window that the COBOL class library builds."""

import os
import unittest

import browser_support as bs
import test_keyboard
import test_samples
import test_screens
import test_widgets


class SamplesInFirefox(test_samples.Samples):
    browser_kind = 'firefox'


class ScreensInFirefox(test_screens.Screens):
    browser_kind = 'firefox'


class KeyboardInFirefox(test_keyboard.Keyboard):
    browser_kind = 'firefox'


@unittest.skipUnless(test_widgets.DEMOS and os.path.exists(test_widgets.DEMOS), 'the COBOL demo plug-in is not built')
class ClassLibraryInFirefox(bs.BrowserTest):
    browser_kind = 'firefox'

    @classmethod
    def make_server(cls):
        return bs.Server(hosts=[test_widgets.DEMOS], libraries=[test_widgets.API])

    def test_wg1_lays_its_widgets_out_and_answers_typing_and_clicks(self):
        self.open('WG1')
        self.browser.one('[data-window="MainWindow"] [data-tag="MainPanel"]')
        field, ok = self.browser.component('MainWindow', '3'), self.browser.component('MainWindow', '1')
        # Each widget in its own row of the grid, at a size a person can use.
        rows = [self.browser.component('MainWindow', tag).location['y'] for tag in '012345']
        self.assertEqual(rows, sorted(rows))
        self.assertEqual(len(set(rows)), 6)
        self.assertGreaterEqual(field.size['width'], 200)
        self.browser.screenshot('firefox-wg1.png')
        self.type_into(field, 'abc')
        ok.click()
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="11"]',
                                  'click listener 1 (not double), click listener 2, action OK/Click')
        self.quiet_console()


if __name__ == '__main__':
    bs.main()
