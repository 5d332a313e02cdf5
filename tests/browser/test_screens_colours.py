"""Colours and video attributes of a character screen as the terminal shows
them: the eight colours of text and ground, HIGHLIGHT as the bright ones,
REVERSE-VIDEO, UNDERLINE and BLINK, of screen entries, of a whole screen and
of DISPLAY ... WITH. The terminal (GnuCOBOL on 80x25 in tmux, the same source
built by plain cobc, read with its colours) is the reference."""

import browser_support as bs
import screen_support as ss


class ScreenColours(ss.ScreenTest):
    PROGRAMS = ('screencolours',)

    def test_every_colour_and_attribute_shows_as_on_the_terminal(self):
        terminal = ss.Terminal(self.references['screencolours'])
        try:
            terminal.shows('Answer:')
            expected = terminal.cells()
        finally:
            terminal.close()
        # The reference shows what the test means to compare.
        self.assertEqual(expected[(6, 1)], ('E', (0, 4, 0)), 'black on red')
        self.assertEqual(expected[(3, 13)], ('R', (4, 1, 1)), 'bright red on blue')
        self.open_screen('screencolours', 1)
        served = bs.eventually(lambda: (lambda c: c if c.get((10, 16), ('',))[0] == 'V' else None)(
            ss.page_cells(self.browser.driver)), what='the last DISPLAY on the page')
        differ = {at: (expected.get(at), served.get(at)) for at in sorted(set(expected) | set(served))
                  if expected.get(at) != served.get(at)}
        self.assertEqual(differ, {}, 'cells that differ: (terminal, page)')
        self.browser.screenshot('screen-colours.png')


if __name__ == '__main__':
    bs.main()
