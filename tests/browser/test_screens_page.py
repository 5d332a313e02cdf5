"""A character screen's page as a person meets it: the window and the page
are named after the program, the field being typed in stands out, the
screen fills the window at any size with its cells aligned, leaving the page
(Back, reload) ends the program within seconds as closing a terminal does,
a page from the browser's cache never shows the old session as live, and
reopening with the server down says that the server cannot be reached."""

import time

import browser_support as bs
import screen_support as ss

# Seconds a left program may take to end on a loaded machine.
END_WAIT = 30


class ScreenPage(ss.ScreenTest):
    PROGRAMS = ('screenrecords',)

    def test_the_window_and_page_are_named_after_the_program_and_the_field_stands_out(self):
        before = len(self.browser.logs())
        first, second = self.open_screen('screenrecords', 2)
        caption = self.browser.one('.om-screen-window > .om-title h2')
        self.assertEqual(caption.text, 'screenrecords')
        self.assertIn('screenrecords', self.browser.driver.title)
        look = lambda el: (el.value_of_css_property('background-color'), el.value_of_css_property('outline-style'))
        self.assertNotEqual(look(first), look(second), 'the field with the focus looks like the others')
        # The main panel's lines are the general window code's to take.
        self.assertEqual([e for e in self.browser.logs()[before:]
                          if e['level'] in ('SEVERE', 'WARNING') and '"MainPanel' not in e['message']], [])
        self.browser.screenshot('screen-named.png')

    def test_the_screen_scales_with_the_window_and_keeps_its_cells(self):
        driver = self.browser.driver
        try:
            for width, height, name in ((1280, 800, 'desktop'), (390, 844, 'phone')):
                driver.set_window_size(width, height)
                self.open_screen('screenrecords', 2)
                page = self.browser.one('.om-page')
                zoom = float(driver.execute_script(
                    'return getComputedStyle(document.querySelector(".om-screen-window")).zoom'))
                rect = driver.execute_script('return arguments[0].getBoundingClientRect().toJSON()', page)
                label = next(e for e in self.browser.css('.om-page .om-label') if e.text.strip() == 'Second:')
                at = driver.execute_script('return arguments[0].getBoundingClientRect().toJSON()', label)
                # Line 4, column 1, in a margin of one cell: four cells down and one across, whatever the zoom.
                self.assertAlmostEqual((at['left'] - rect['left']) / (8 * zoom), 1, delta=0.1)
                self.assertAlmostEqual((at['top'] - rect['top']) / (14 * zoom), 4, delta=0.1)
                inner = driver.execute_script('return [innerWidth, document.documentElement.scrollWidth]')
                self.assertLessEqual(inner[1], inner[0], f'{name}: the page scrolls sideways')
                if name == 'desktop':
                    self.assertGreater(zoom, 1.3, 'a large window shows the screen larger')
                self.browser.screenshot(f'screen-{name}.png')
            # A larger size by choice: the choice holds.
            driver.set_window_size(1280, 800)
            self.open_screen('screenrecords', 2)
            driver.execute_script('''const s = document.getElementById("screen-size");
                s.value = "3"; s.dispatchEvent(new Event("change"));''')
            bs.eventually(lambda: driver.execute_script(
                'return getComputedStyle(document.querySelector(".om-screen-window")).zoom') == '3', what='300%')
        finally:
            driver.execute_script('localStorage.clear()')
            driver.set_window_size(1280, 800)

    def test_back_and_reload_end_the_program_and_a_cached_page_is_never_live(self):
        self.open_screen('screenrecords', 2)
        old = bs.eventually(self.program_processes, what='the program running')
        self.browser.driver.refresh()
        bs.eventually(lambda: not set(old) & set(self.program_processes()), END_WAIT, 'the program to end on reload')
        self.open_screen('screenrecords', 2)
        old = bs.eventually(self.program_processes, what='the program running')
        self.browser.open(self.server.url())
        bs.eventually(lambda: not set(old) & set(self.program_processes()), END_WAIT, 'the program to end on leaving')
        self.browser.driver.back()
        # Either the cached page, which says the session ended, or a fresh one
        # with a new program: never the old one shown as live.
        bs.eventually(lambda: self.browser._shown('#ended') or (set(self.program_processes()) - set(old)),
                      what='an ended page or a new session')
        if self.browser._shown('#ended'):
            self.assertIn('screenrecords has ended', self.browser.one('#ended-text').text)
        self.assertFalse(set(old) & set(self.program_processes()))



class ServerDown(ss.ScreenTest):
    """A server of its own, which the test stops."""
    PROGRAMS = ('screenrecords',)

    def test_reopening_with_the_server_down_says_it_cannot_be_reached(self):
        self.allow_console('ERR_CONNECTION_REFUSED')
        self.open_screen('screenrecords', 2)
        self.server.quit()
        try:
            self.browser.one('#reopen').click()
            self.browser.text_becomes('#ended-text', 'The server cannot be reached, so screenrecords cannot be opened. '
                                      'Try again when the server is running.')
            self.browser.screenshot('screen-server-down.png')
        finally:
            self.server.start()


if __name__ == '__main__':
    bs.main()
