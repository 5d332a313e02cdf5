"""Up and Down in a character screen as on a terminal: each goes to the
first field of the nearest line above or below that has fields, round from
the last line to the first; Tab goes through the fields in the order of
their places, and the ACCEPT starts in the first of them, whatever order
the screen's entries are written in. The terminal (GnuCOBOL on 80x25 in
tmux, the same source built by plain cobc) is the reference for the
records: each round types a letter where the keys took the cursor."""

import browser_support as bs
import screen_support as ss

RECORDS = 'screenarrows.txt'


class ScreenArrows(ss.ScreenTest):
    PROGRAMS = ('screenarrows',)

    def test_up_down_and_tab_move_as_on_the_terminal(self):
        rounds = [
            ['a'],
            ['Down', 'b'],
            ['Up', 'c'],
            # From the last line up twice: the first field of line 16,
            # then of line 14, not the field before in the screen's order.
            ['Up', 'Up', 'd'],
            ['Down', 'Down', 'Down', 'Down', 'Down', 'e'],
            ['Tab', 'Tab', 'Tab', 'Down', 'Up', 'Shift+Tab', 'f'],
        ]
        keys = [k for r in rounds for k in r + ['Enter']]
        expected = self.on_terminal('screenarrows', keys, 'Arrows', RECORDS)
        self.assertEqual(len(expected.splitlines()), len(rounds), expected)
        self.open_screen('screenarrows', 8, RECORDS)
        for n, keys in enumerate(rounds):
            if n:
                self.accepting()
            self.type_in_browser(keys + ['Enter'], pause=0.05)
        self.assertEqual(self.served_file('screenarrows', RECORDS), expected, self.fail_with_context())


if __name__ == '__main__':
    bs.main()
