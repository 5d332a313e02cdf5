"""A program that fails says so on the page as the terminal does: after a
run-time error the page shows "Process Failure" with the run time's error
line that the terminal shows, where a person cannot miss it, and the next
Enter does not start the program again. Keys typed for it meanwhile are
dropped with a word, and none reaches a new run. The terminal (GnuCOBOL on
80x25 in tmux, the same source built by plain cobc) is the reference."""

import browser_support as bs
import screen_support as ss


class ScreenFailure(ss.ScreenTest):
    PROGRAMS = ('screenfail',)

    def test_a_failure_is_said_with_the_terminals_error_line_and_enter_opens_nothing(self):
        terminal = ss.Terminal(self.references['screenfail'], keep=True)
        try:
            terminal.shows('Name:')
            terminal.type(['Ann', 'Enter'])
            bs.eventually(terminal.ended, what='the program to end on the terminal')
            self.assertEqual(terminal.status(), 1)
            said = [line for line in terminal.output() if line.startswith('libcob: ')]
        finally:
            terminal.close()
        self.assertEqual(len(said), 1, said)
        error = said[0][said[0].index('error: '):]
        self.assertEqual(error, "error: module 'NOSUCHPGM' not found")

        self.open_screen('screenfail', 1)
        self.type_in_browser(['Ann', 'Enter'])
        text = bs.eventually(lambda: self.browser.one('#ended-text').text, what='the end on the page')
        self.assertTrue(text.startswith('screenfail has failed. Process Failure.'), text)
        self.assertIn(error, text)
        ended = self.browser.one('#ended')
        self.assertIn('om-failed', ended.get_attribute('class'))
        # The failure holds the focus: Enter, as after a terminal's error,
        # starts nothing.
        self.assertEqual(self.active(), self.browser.one('#ended-text'))
        self.browser.screenshot('screen-failed.png')
        # (Enter on the button would open a new run at once, hiding the end.)
        self.type_in_browser(['Enter', 'Enter'])
        self.assertTrue(self.browser.one('#ended').is_displayed())
        self.assertEqual(self.browser.one('#ended-text').text, text)

    def test_keys_held_when_the_program_fails_are_dropped_and_none_reaches_a_new_run(self):
        # Let the program take a while to fail: what is typed after Enter is
        # held by the page meanwhile.
        self.open_screen('screenfail', 1)
        self.type_in_browser(['Ann', 'Enter', 'xyz', 'Enter'], pause=0)
        text = bs.eventually(lambda: self.browser.one('#ended-text').text, what='the end on the page')
        self.assertIn('Process Failure', text)
        self.assertRegex(text, r'The \d+ keys? typed for it were not taken\.$')
        # A new run, opened by choice, starts with its own empty field.
        self.browser.one('#reopen').click()
        field = bs.eventually(lambda: next(iter(self.browser.css(ss.FIELDS)), None), what='the new run\'s field')
        self.accepting()
        self.assertEqual(field.get_attribute('value').strip(), '')


if __name__ == '__main__':
    bs.main()
