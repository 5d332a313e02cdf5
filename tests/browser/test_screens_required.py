"""REQUIRED and FULL as the terminal's run time holds them: Enter does not
end an ACCEPT while a required field is empty, nor while a full field is
filled in part (a blank in its first or last column); an empty full field
is taken, and the cursor stays where it was. The terminal (GnuCOBOL on
80x25 in tmux, the same source built by plain cobc) is the reference."""

import browser_support as bs
import screen_support as ss

RECORDS = 'screenrequired.txt'


class ScreenRequired(ss.ScreenTest):
    PROGRAMS = ('screenrequired',)

    def test_required_and_full_hold_the_accept_as_on_the_terminal(self):
        rounds = [
            # Enter on the empty required field is refused; with it filled
            # the empty full field is taken.
            ['Enter', 'ab', 'Enter'],
            # Two of four columns of the full field are refused; the cursor
            # stays after them, and the rest fills it.
            ['cd', 'Tab', 'xy', 'Enter', 'zw', 'Enter'],
            # A full field with a blank between its ends is full; the empty
            # required field holds the accept until it is filled.
            ['Tab', 'ab c', 'Enter', 'Up', 'n', 'Enter'],
        ]
        expected = self.on_terminal('screenrequired', [k for r in rounds for k in r], 'Name:', RECORDS)
        self.assertEqual(expected.splitlines(), ['[ab  ] [    ]', '[cd  ] [xyzw]', '[n   ] [ab c]'])
        self.open_screen('screenrequired', 2, RECORDS)
        for n, keys in enumerate(rounds):
            if n:
                self.accepting()
                bs.eventually(lambda: self.active() == self.browser.css('.om-page input')[0],
                              what='the focus in the first field')
            self.type_in_browser(keys, pause=0.05)
        self.assertEqual(self.served_file('screenrequired', RECORDS), expected, self.fail_with_context())


if __name__ == '__main__':
    bs.main()
