"""The keyboard of a character screen as on a terminal: Shift+Tab and Up go
round from the first field, AUTO moves on by itself, and a flood of keys
typed ahead past the page's limit is refused with a word on the page. The
terminal (GnuCOBOL on 80x25 in tmux, the same source built by plain cobc)
is the reference."""

import browser_support as bs
import screen_support as ss

RECORDS = 'screenrecords.txt'
# The page's stated limit of keys held while no ACCEPT is on show.
HELD_LIMIT = 10000


class ScreenKeys(ss.ScreenTest):
    PROGRAMS = ('screenrecords', 'screenauto')

    def test_shift_tab_and_up_go_round_from_the_first_field(self):
        # Each step waits for its screen: the order of the fields, not the
        # keyboard's buffer, is tried here.
        steps = [['C01', 'Shift+Tab', 'c1'], ['D02', 'Up', 'd2'], ['E03', 'Tab', 'e3', 'Down'],
                 ['Tab', 'f4', 'Tab', 'F04']]
        keys = [k for step in steps for k in step + ['Enter']] + ['Enter'] * (30 - len(steps))
        expected = self.on_terminal('screenrecords', keys, 'First:', RECORDS)
        first, second = self.open_screen('screenrecords', 2, RECORDS)
        self.type_in_browser(['Shift+Tab'], pause=0)
        self.assertEqual(self.active(), second, 'Shift+Tab from the first field goes to the last')
        self.type_in_browser(['Tab'], pause=0)
        self.assertEqual(self.active(), first, 'Tab from the last field goes to the first')
        self.type_in_browser(['Up'], pause=0)
        self.assertEqual(self.active(), second, 'Up from the first field goes to the last')
        self.type_in_browser(['Down'], pause=0)
        self.assertEqual(self.active(), first)
        for n, step in enumerate(steps, start=1):
            bs.eventually(lambda: any(e.text.strip() == f'Entry {n:02d}' for e in self.browser.css('.om-page .om-label')),
                          what=f'entry {n}')
            self.type_in_browser(step + ['Enter'], pause=0.05)
        self.type_in_browser(['Enter'] * (30 - len(steps)))
        self.assertEqual(self.served_file('screenrecords', RECORDS), expected, self.fail_with_context())

    def test_auto_moves_on_from_a_full_field_and_the_last_ends_the_accept(self):
        # The card's 4 and the PIN's 2 fill their fields; the note, without
        # AUTO, waits for Enter; the answer's one character ends its ACCEPT.
        keys = ['123456ab', 'Enter', 'y', '9876', '54', 'xyz', 'Enter', 'n']
        expected = self.on_terminal('screenauto', keys, 'Card:', 'screenauto.txt')
        self.assertEqual(expected, '1234|56|ab |y\n9876|54|xyz|n\n')
        self.open_screen('screenauto', 3, 'screenauto.txt')
        self.type_in_browser(keys, pause=0.05)
        self.assertEqual(self.served_file('screenauto', 'screenauto.txt'), expected, self.fail_with_context())

    def test_keys_held_past_the_limit_are_refused_with_a_word_on_the_page(self):
        self.allow_console('were refused')
        self.open_screen('screenrecords', 2, RECORDS)
        # Keys dispatched in one go after the first Enter: none can reach an
        # ACCEPT before all are typed, so the page holds them all.
        script = '''
            const keys = ['Enter'];
            for (let i = 2; i <= 30; i++) keys.push('H', ...String(i).padStart(2, '0'), 'Tab', 'h', 'Enter');
            while (keys.length < arguments[0] + 2) keys.push('z');
            for (const key of keys) {
              const target = document.activeElement || document.body;
              target.dispatchEvent(new KeyboardEvent('keydown', {key, bubbles: true, cancelable: true}));
            }
            return keys.length;'''
        self.assertEqual(self.browser.driver.execute_script(script, HELD_LIMIT), HELD_LIMIT + 2)
        bs.eventually(lambda: any('not taken' in e.text for e in self.browser.css('#notices .notice')),
                      what='the page saying that keys were refused')
        records = self.served_file('screenrecords', RECORDS).splitlines()
        self.assertEqual(len(records), 30)
        self.assertEqual(records[0], '01 0000 [        ] [        ]')
        for i in range(2, 31):
            self.assertEqual(records[i - 1], f'{i:02d} 0000 [H{i:02d}     ] [h       ]')
        self.assertEqual(sum('refused' in e['message'] for e in self.browser.logs()), 1)


if __name__ == '__main__':
    bs.main()
