"""CURSOR IS: a menu chosen by moving the cursor. The program reads where
the cursor stood when Enter ended its ACCEPT, and its next ACCEPT starts
there; the terminal (GnuCOBOL on 80x25 in tmux, the same source built by
plain cobc) is the reference for the line and column it gets and for the
records it writes."""

import browser_support as bs
import screen_support as ss

RECORDS = 'screencursor.txt'


class ScreenCursor(ss.ScreenTest):
    PROGRAMS = ('screencursor',)

    def test_a_menu_chosen_by_moving_the_cursor(self):
        # Down then Enter from the first entry; from there, Down four times
        # round the three entries, then Enter; from there, a key typed into
        # the entry, then Enter.
        rounds = [['Down', 'Enter'], ['Down', 'Down', 'Down', 'Down', 'Enter'], ['x', 'Enter']]
        expected = self.on_terminal('screencursor', [k for r in rounds for k in r], 'Choose', RECORDS)
        self.assertEqual(expected.splitlines(), ['04 02 Pears', '05 02 Plums', '05 02 Plums'])
        # The entries on lines 3, 4 and 5, by their order on the page.
        starts = [None, 1, 2]
        self.open_screen('screencursor', 3, RECORDS)
        for n, keys in enumerate(rounds):
            if n:
                # The ACCEPT starts on the entry chosen last.
                self.accepting()
                bs.eventually(lambda: self.active() == self.browser.css('.om-page input')[starts[n]],
                              what=f'the focus in entry {starts[n] + 1}')
            self.type_in_browser(keys, pause=0.05)
        self.assertEqual(self.served_file('screencursor', RECORDS), expected, self.fail_with_context())


if __name__ == '__main__':
    bs.main()
