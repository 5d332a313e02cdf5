"""CURSOR IS: a menu chosen by moving the cursor. The program reads where
the cursor stood when Enter ended its ACCEPT; the terminal (GnuCOBOL on
80x25 in tmux, the same source built by plain cobc) is the reference for
the line and column it gets and for the records it writes."""

import browser_support as bs
import screen_support as ss

RECORDS = 'screencursor.txt'


class ScreenCursor(ss.ScreenTest):
    PROGRAMS = ('screencursor',)

    def test_a_menu_chosen_by_moving_the_cursor(self):
        # Down then Enter; a key typed into the first entry, then Enter; Down
        # four times round the three entries, then Enter.
        rounds = [['Down', 'Enter'], ['x', 'Enter'], ['Down', 'Down', 'Down', 'Down', 'Enter']]
        expected = self.on_terminal('screencursor', [k for r in rounds for k in r], 'Choose', RECORDS)
        self.assertEqual(expected.splitlines(), ['04 02 Pears', '03 02 Apples', '04 02 Pears'])
        self.open_screen('screencursor', 3, RECORDS)
        for n, keys in enumerate(rounds):
            if n:
                self.accepting()
                bs.eventually(lambda: self.active() == self.browser.css('.om-page input')[0],
                              what='the focus in the first entry')
            self.type_in_browser(keys, pause=0.05)
        self.assertEqual(self.served_file('screencursor', RECORDS), expected, self.fail_with_context())


if __name__ == '__main__':
    bs.main()
