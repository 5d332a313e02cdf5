"""Colours and video attributes of a character screen as the terminal shows
them: the eight colours of text and ground, HIGHLIGHT as the bright ones,
REVERSE-VIDEO, UNDERLINE and BLINK, of screen entries, of a whole screen and
of DISPLAY ... WITH. The terminal (GnuCOBOL on 80x25 in tmux, the same source
built by plain cobc, read with its colours) is the reference."""

import re

import browser_support as bs
import screen_support as ss


class ScreenColours(ss.ScreenTest):
    PROGRAMS = ('screencolours', 'screenbad', 'screengrounds')

    def test_every_colour_and_attribute_shows_as_on_the_terminal(self):
        # Both sides are read once the program's last DISPLAY, after its
        # screen, shows.
        def when_all_shown(cells):
            return cells if cells.get((10, 16), ('',))[0] == 'V' else None
        terminal = ss.Terminal(self.references['screencolours'])
        try:
            expected = bs.eventually(lambda: when_all_shown(terminal.cells()),
                                     what='the last DISPLAY on the terminal')
        finally:
            terminal.close()
        # The reference shows what the test means to compare.
        self.assertEqual(expected[(6, 1)], ('E', (0, 4, 0)), 'black on red')
        self.assertEqual(expected[(3, 13)], ('R', (4, 1, 1)), 'bright red on blue')
        self.open_screen('screencolours', 1)
        served = bs.eventually(lambda: when_all_shown(ss.page_cells(self.browser.driver)),
                               what='the last DISPLAY on the page')
        differ = {at: (expected.get(at), served.get(at)) for at in sorted(set(expected) | set(served))
                  if expected.get(at) != served.get(at)}
        self.assertEqual(differ, {}, 'cells that differ: (terminal, page)')
        self.browser.screenshot('screen-colours.png')

    def test_grounds_of_blank_screen_erases_and_blank_line_are_the_terminals(self):
        # The screen with BLANK SCREEN, ERASE EOS, BLANK LINE and ERASE EOL
        # of entries, each in its colours; then DISPLAYs at positions WITH
        # them; then the end.
        self.side_by_side('screengrounds', [[], ['Enter'], ['Enter']], 1, None, 'Answer:')

    def test_plain_text_and_colour_7_look_alike_and_highlight_is_brighter(self):
        self.open_screen('screengrounds', 1)
        colour = '''
            const walker = document.createTreeWalker(document.querySelector('.om-page'), NodeFilter.SHOW_TEXT);
            for (let node = walker.nextNode(); node; node = walker.nextNode())
              if (node.textContent.trim() === arguments[0]) return getComputedStyle(node.parentElement).color;
            return null;'''
        rgb = lambda text: tuple(map(int, re.findall(r'\d+', bs.eventually(
            lambda: self.browser.driver.execute_script(colour, text), what=f'"{text}" on the page'))))
        plain, seven, bright = rgb('Plain'), rgb('Colour 7'), rgb('Highlight')
        self.assertEqual(plain, seven, 'plain text and colour 7 are one white on the terminal')
        self.assertGreater(sum(bright), sum(plain) + 150, 'HIGHLIGHT stands out as the bright white')
        self.browser.screenshot('screen-grounds.png')

    def test_what_a_screen_cannot_show_is_cut_at_its_edge_with_one_console_line(self):
        self.allow_console('colour 12')
        before = len(self.browser.logs())
        text, long, far = self.open_screen('screenbad', 3)
        page = self.browser.driver.execute_script(
            'return document.querySelector(".om-page").getBoundingClientRect().toJSON()')
        for field in (long, far):
            box = self.browser.driver.execute_script('return arguments[0].getBoundingClientRect().toJSON()', field)
            self.assertTrue(field.is_displayed())
            self.assertLessEqual(box['right'], page['right'], 'a field past the screen\'s edge')
        # The field from line 3, column 70 goes on at line 4 and takes the
        # whole item, as the terminal's does over its line's end.
        self.assertEqual(long.get_attribute('value').rstrip(), 'long')
        self.assertEqual(long.get_attribute('maxlength'), '20')
        odd = next(e for e in self.browser.css('.om-page .om-label span') if e.text == 'Odd colours')
        self.assertEqual(odd.get_attribute('data-look'), '-1,-1,0', 'colours out of range show as the screen\'s')
        said = [e['message'] for e in self.browser.logs()[before:] if e['level'] in ('SEVERE', 'WARNING')]
        self.assertEqual([m for m in said if '"MainPanel' not in m and 'colour' not in m], [], said)
        self.assertEqual(len([m for m in said if 'colour 12' in m]), 1, said)
        self.browser.screenshot('screen-cut.png')
        # The screen works on: what is typed reaches the program, which ends.
        self.type_in_browser(['abc', 'Enter'])
        self.browser.text_becomes('#ended-text', 'screenbad has ended.')


if __name__ == '__main__':
    bs.main()
