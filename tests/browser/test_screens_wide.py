"""Fields longer than what is left of their line, as on a terminal: they go
on at column 1 of the next lines and take their whole length; AUTO moves on
only from a full field, and nothing typed into one reaches another field. A
field longer than the rest of the screen is cut at the screen's end with one
console line and keeps its whole length for typing. The terminal (GnuCOBOL
on 80x25 in tmux, the same source built by plain cobc) is the reference as
far as it keeps what is typed: past a wide field's end its run time draws on
beyond the field and drops the keys, which the page does not copy."""

import browser_support as bs
import screen_support as ss

RECORDS = 'screenwide.txt'


def letters(count, first='a'):
    return ''.join(chr(ord(first) + i % 26) for i in range(count))


def digits(count):
    return ''.join(str(i % 10) for i in range(count))


class ScreenWide(ss.ScreenTest):
    PROGRAMS = ('screenwide',)

    def setUp(self):
        super().setUp()
        # The program's field of 2000 from line 2, column 60, goes past the
        # screen's end on purpose: the page says so once.
        self.allow_console("goes past the screen's end")

    def test_wide_fields_go_on_at_the_next_lines_as_on_the_terminal(self):
        steps = [
            # 160 with AUTO from column 1: 85 X and YZ leave line 7 reading
            # XXXXXYZ, B stays 01 and the ACCEPT goes on.
            ['X' * 85, 'YZ'],
            ['Enter'],
            # Typed over from its first column (on the page the focus takes
            # the whole text, which the terminal types over).
            [letters(160)[:100], 'Enter'],
            # 81 with AUTO from column 60, then 81 without it from column 60,
            # then the last field.
            [digits(30), 'Tab', letters(70, 'A'), 'Tab', 'xyz'],
            ['Enter'],
            # 2000 with AUTO from line 1, column 1: the whole screen.
            [letters(1000)],
            ['Enter'],
            # 2000 from line 2, column 60, cut at the screen's end.
            [digits(500)],
            ['Enter'],
            # 160 at a position, empty.
            [letters(120, 'A')],
            ['Enter'],
        ]
        expected, served = self.side_by_side('screenwide', steps, 2, RECORDS, 'Desc:', pause=0)
        self.assertEqual(expected.splitlines()[0], '1|' + 'X' * 85 + 'YZ' + ' ' * 73 + '|01|')
        self.assertEqual(served, expected, self.fail_with_context())

    def test_a_full_field_moves_on_and_a_field_past_the_screen_keeps_what_is_typed(self):
        before = len(self.browser.logs())
        self.open_screen('screenwide', 2, RECORDS)
        # Full, the 160 moves on to B, whose AUTO ends the ACCEPT; the next
        # round takes Enter alone.
        self.type_in_browser([letters(100)], pause=0)
        self.browser.screenshot('screen-wide.png')
        self.type_in_browser([letters(160)[100:], 'QR'], pause=0)
        self.accepting()
        self.type_in_browser(['Enter'])
        self.accepting()
        # The 81 with AUTO moves on to the one without it, which takes no
        # more than its 81.
        self.type_in_browser([digits(81), letters(81, 'A'), 'zz', 'Tab', 'xyz', 'Enter'], pause=0)
        self.accepting()
        # The whole screen's field, full, ends its ACCEPT.
        self.type_in_browser([letters(2000)], pause=0)
        bs.eventually(lambda: any(e.text.strip() == 'Rest:' for e in self.browser.css('.om-page .om-label')),
                      what='the last screen')
        area = self.browser.one('.om-page textarea')
        self.type_in_browser([digits(2000)], pause=0)
        self.assertEqual(area.get_attribute('maxLength'), '2000')
        self.browser.screenshot('screen-wide-cut.png')
        # The field at a position takes its 160 and no more.
        self.type_in_browser(['Enter', letters(170, 'A'), 'Enter'], pause=0)
        records = self.served_file('screenwide', RECORDS).splitlines()
        self.assertEqual(records, ['1|' + letters(160) + '|QR|', '2|' + letters(160) + '|QR|',
                                   digits(81) + '|' + letters(81, 'A') + '|xyz|', letters(2000), digits(2000),
                                   letters(160, 'A')])
        # One console line, for the field that goes past the screen's end.
        said = [e['message'] for e in self.browser.logs()[before:] if e['level'] in ('SEVERE', 'WARNING')]
        self.assertEqual(len([m for m in said if 'screen\'s end' in m]), 1, said)
        self.assertEqual([m for m in said if 'screen\'s end' not in m and '"MainPanel' not in m], [], said)


if __name__ == '__main__':
    bs.main()
