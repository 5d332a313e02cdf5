"""Numbers and texts in a character screen's fields as the terminal shows
them: after an ACCEPT each number is drawn again from its item (zeros,
editing, signs), and a field JUSTIFIED RIGHT shows its item at its right
end, cut on the left. The terminal (GnuCOBOL on 80x25 in tmux, the same
source built by plain cobc) is the reference, cell by cell."""

import browser_support as bs
import screen_support as ss

RECORDS = 'screennumbers.txt'


class ScreenNumbers(ss.ScreenTest):
    PROGRAMS = ('screennumbers',)

    def test_numbers_are_drawn_again_and_texts_justified_as_on_the_terminal(self):
        # The screen as shown; then after its ACCEPT, while a field at a
        # position waits; then the end. Each field starts empty (BLANK WHEN
        # ZERO) where one is typed into, as the terminal types over a field
        # and the page's focus takes the whole text.
        steps = [[], ['12345678', 'Tab', '123450', 'Tab', 'Tab', '-7', 'Tab', 'Tab', 'Silver', 'Enter'], ['Enter']]
        expected, served = self.side_by_side('screennumbers', steps, 6, RECORDS, 'Count:')
        self.assertEqual(expected, '0000000012345678|    1234,50|+0000|-0007|    |Silver      |\n')
        self.assertEqual(served, expected, self.fail_with_context())


if __name__ == '__main__':
    bs.main()
