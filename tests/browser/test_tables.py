"""Tables and lists in the page as a person uses them, in Chromium (and in
Firefox ESR: test_tables_firefox.py runs the same tests there): a choice
made with the keyboard reaches the application, an edit under way survives
whatever the application sends meanwhile, every row of the largest models
is reached, the focus stays in a table whose rows are drawn anew, the
headers stand over their columns beside a scroll bar, and the sort arrow
says the order the rows are in.

The page runs a script of the test's before its own (the server's prelude):
a recorder of what it sends, or a stand-in for the server that plays the
lines a test gives it."""

import os
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import browser_support as bs
import test_widgets

ROW_HEIGHT = 24
# Firefox drops the height of an element taller than this many pixels.
FIREFOX_TALLEST = 17895697

class Page:
    """What the tests of this file share: the keyboard, the page's lines."""

    def keys(self, *keys):
        ActionChains(self.browser.driver).send_keys(*keys).perform()

    def chord(self, modifier, key):
        ActionChains(self.browser.driver).key_down(modifier).send_keys(key).key_up(modifier).perform()

    def script(self, text, *args):
        return self.browser.driver.execute_script(text, *args)

    def active(self):
        return self.browser.driver.switch_to.active_element

    def sent(self):
        return self.script('return window.omSent')

    def cell(self, row, column, tag='0'):
        return self.browser.css(f'[data-tag="{tag}"] [data-row="{row}"] [role="gridcell"]')[column]

    def in_view(self, row, tag='0'):
        """Whether the row stands wholly inside the table's scrolling body."""
        return self.script(
            'const body = document.querySelector(`[data-tag="${arguments[0]}"] .om-table-body`);'
            'const row = body.querySelector(`[data-row="${arguments[1]}"]`);'
            'if (!row) return false;'
            'const b = body.getBoundingClientRect(), r = row.getBoundingClientRect();'
            'return r.top >= b.top - 0.5 && r.bottom <= b.top + body.clientHeight + 0.5;', tag, row)

    def first_in_view(self, tag='0'):
        rows = self.script(
            'const body = document.querySelector(`[data-tag="${arguments[0]}"] .om-table-body`);'
            'const top = body.getBoundingClientRect().top;'
            'return [...body.querySelectorAll("[data-row]:not(.om-locked)")]'
            '.filter((r) => r.getBoundingClientRect().top >= top - 0.5).map((r) => Number(r.dataset.row));', tag)
        return min(rows)

    def aligned(self, tag):
        """Each header's left and right edges and those of its column's cells
        in the first row shown, as pairs that match when they line up."""
        return self.script(
            'const table = document.querySelector(`[data-tag="${arguments[0]}"]`);'
            'const row = table.querySelector(".om-table-row");'
            'return [...table.querySelectorAll("[role=columnheader]")].map((h) => {'
            '  const n = Number(h.getAttribute("aria-colindex")) - 1, a = h.getBoundingClientRect();'
            '  const b = row.children[n].getBoundingClientRect();'
            '  return [[Math.round(a.left), Math.round(a.right)], [Math.round(b.left), Math.round(b.right)]]; });', tag)


class StandInTables(Page, bs.BrowserTest):
    """Tables of the class library's kind over models no demo has: huge,
    editable, wrong."""

    @classmethod
    def make_server(cls):
        return bs.Server(prelude=test_widgets.STAND_IN)

    # The widget tests' stand-in's ways of playing lines and reading requests.
    play = test_widgets.StandIn.play
    asked = test_widgets.StandIn.asked

    def table(self, rows, columns=2, extra=()):
        self.open('Rows')
        bs.eventually(lambda: 'Start' in self.sent(), what='the start')
        labels = [f'Y::0:t_cl_{n}:C{n}' for n in range(columns)]
        self.play(['CreateWindowType:rows', ':0:G2::0,0:1,1:L', ':1:WC::0,0:0,0:L', 'END_OF_FIELDS',
                   'CreateWindow:rows:MainWindow:C,C:0,0:Rows', f'Y:MainWindow:0:t_ms:{rows},{columns}', *labels,
                   *extra, '::END', '::ENDRESPONSE'])
        return self.browser.component('MainWindow', '0')

    def answer(self, request, cell=lambda r, c: f's-r{r}c{c}', columns=2):
        id_, row, rows = request
        lines = ['Y:MainWindow:0:t_update:0']
        for r in range(row, row + rows):
            for c in range(columns):
                lines.append(f'Y::0:{f"t_vx_{id_},0,0" if (r, c) == (row, 0) else "t_"}:{cell(r, c)}')
        self.play(lines + ['Y::0:t_update:1', '::END', '::ENDRESPONSE'])

    def answer_all(self, answered, **how):
        """Answers the requests not answered yet; `answered` keeps count."""
        for request in self.asked()[len(answered):]:
            self.answer(request, **how)
            answered.append(request)

    def body(self, table):
        return table.find_element(By.CSS_SELECTOR, '.om-table-body')

    def test_every_row_of_the_largest_models_is_reached(self):
        for rows in (10_000_000, 2**31 - 1):
            with self.subTest(rows=rows):
                table = self.table(rows)
                body = self.body(table)
                self.assertEqual(table.get_attribute('aria-rowcount'), str(rows + 1))
                # Within what every browser lays out.
                self.assertLess(self.script('return arguments[0].scrollHeight', body), FIREFOX_TALLEST)
                last = rows - 1
                self.cell(0, 0).click()
                self.chord(Keys.CONTROL, Keys.END)
                bs.eventually(lambda: self.in_view(last), what=f'row {last} in view after Ctrl+End')
                bs.eventually(lambda: any(row <= last < row + n for _, row, n in self.asked()),
                              what='the last rows asked for')
                # Only the rows in view, and the first ones, were asked for.
                self.assertTrue(all(row == 0 or row > last - 100 for _, row, _ in self.asked()), self.asked())
                self.answer(self.asked()[-1])
                self.browser.text_becomes(f'[data-tag="0"] [data-row="{last}"] [role="gridcell"]', f'r{last}c0')
                self.assertEqual(self.active(), table)

                # A page up moves by a page, and a page down back to the end.
                self.keys(Keys.PAGE_UP)
                page = self.script('return Math.floor(arguments[0].clientHeight / 24) - 1', body)
                bs.eventually(lambda: self.in_view(last - page), what='a page up')
                self.keys(Keys.PAGE_DOWN)
                bs.eventually(lambda: self.in_view(last), what='a page down to the end')

                # The bar dragged to the top, then to its end.
                self.script('arguments[0].scrollTop = 0', body)
                bs.eventually(lambda: self.in_view(0), what='the first row by the bar')
                self.script('arguments[0].scrollTop = arguments[0].scrollHeight', body)
                bs.eventually(lambda: self.in_view(last), what='the last row by the bar')

                # The wheel moves the view by rows, however many there are.
                self.script('arguments[0].scrollTop = 0', body)
                bs.eventually(lambda: self.in_view(0), what='the top again')
                ActionChains(self.browser.driver).scroll_from_origin(ScrollOrigin.from_element(body), 0, 5 * ROW_HEIGHT) \
                    .perform()
                bs.eventually(lambda: self.first_in_view() == 5, what='five rows down by the wheel')

    def test_an_edit_survives_every_update_and_a_scroll(self):
        editable = lambda r, c: f'e-E{r}.{c}/s-r{r}c{c}'
        # How the person ends the edit, and what the application hears of it.
        ends = (('Enter', lambda: self.keys(Keys.ENTER), True),
                ('Tab', lambda: self.keys(Keys.TAB), True),
                ('a click elsewhere', lambda: self.browser.one('[data-window="MainWindow"] .om-title h2').click(), True),
                ('Escape', lambda: self.keys(Keys.ESCAPE), False))
        for how, end, sent in ends:
            with self.subTest(ended_by=how):
                table = self.table(1000)
                answered = []
                bs.eventually(lambda: self.asked(), what='the first request')
                self.answer_all(answered, cell=editable)
                self.cell(3, 1).click()
                editor = self.browser.one('[data-tag="0"] .om-cell-input')
                self.assertEqual(editor.get_attribute('value'), 'r3c1')
                self.keys('ab')
                # Each update, and the application's new cells after it: after the row
                # inserted above, each record is a row further down.
                updates = (('the cells changed', 'Y:MainWindow:0:t_dch:0,0,10,2', 0),
                           ('the selection set', 'Y:MainWindow:0:t_sel_:5,0,1,2', 0),
                           ('a column renamed', 'Y:MainWindow:0:t_cl_1:Renamed', 0),
                           ('the model resized', 'Y:MainWindow:0:t_ms:1000,2', 0),
                           ('a row inserted above', 'Y:MainWindow:0:t_rins:0,1', 1))
                for what, line, shift in updates:
                    self.play([line, '::END', '::ENDRESPONSE'])
                    if what not in ('the selection set', 'a column renamed'):
                        bs.eventually(lambda: len(self.asked()) > len(answered), what=f'the cells asked after {what}')
                    self.answer_all(answered, cell=lambda r, c: f'e-E{r - shift}.{c}/s-new{r - shift}c{c}')
                    self.assertEqual(self.active(), editor, what)
                    self.assertEqual(editor.get_attribute('value'), 'ab', what)
                # The edited row, now row 4, shows the application's new cells beside the field.
                self.browser.text_becomes('[data-tag="0"] [data-row="4"] [role="gridcell"]', 'new3c0')
                # Scrolled far out of view and back, the field is still there.
                self.script('arguments[0].scrollTop = 12000', self.body(table))
                bs.eventually(lambda: self.in_view(501) and not self.in_view(4), what='the edited row out of view')
                self.answer_all(answered, cell=editable)
                self.keys('c')
                bs.eventually(lambda: self.in_view(4), what='the edited row brought back by typing')
                self.assertEqual(editor.get_attribute('value'), 'abc')
                self.assertEqual(self.active(), editor)
                self.assertFalse([line for line in self.sent() if '|dx|' in line])
                end()
                self.browser.gone('[data-tag="0"] .om-cell-input')
                edits = [line for line in self.sent() if '|dx|' in line]
                self.assertEqual(edits, ['A|MainWindow|0|dx|E3.1,abc'] if sent else [])
                # What the person sent shows until the application answers; dropped, the update shows.
                self.assertEqual(self.cell(4, 1).text, 'abc' if sent else 'new3c1')
                if how in ('Enter', 'Escape'):
                    self.assertEqual(self.active(), table)

    def test_the_headers_stand_over_their_columns_beside_a_scroll_bar(self):
        table = self.table(1000, 3, ['Y::0:t_cw_0:2000', 'Y::0:t_cw_1:5000', 'Y::0:t_cw_2:3000'])
        body = self.body(table)
        self.answer(bs.eventually(lambda: self.asked(), what='the first request')[0], columns=3)
        self.browser.text_becomes('[data-tag="0"] [data-row="0"] [role="gridcell"]', 'r0c0')
        self.assertGreater(self.script('return arguments[0].offsetWidth - arguments[0].clientWidth', body), 0,
                           'no scroll bar is shown')
        for header, cells in self.aligned('0'):
            self.assertEqual(header, cells)
        self.browser.screenshot(f'tables-header-{self.browser.kind}.png')
        # The middle column's edge dragged 40 pixels right: it widens, and the header follows.
        before = self.cell(0, 1).size['width']
        edge = self.browser.one('[data-tag="0"] [aria-colindex="2"] .om-column-edge').rect
        x, y = edge['x'] + edge['width'] / 2, edge['y'] + edge['height'] / 2
        drag = ActionBuilder(self.browser.driver)
        drag.pointer_action.move_to_location(x, y).pointer_down().move_to_location(x + 40, y).pointer_up()
        drag.perform()
        bs.eventually(lambda: abs(self.cell(0, 1).size['width'] - (before + 40)) <= 1, what='the wider column')
        for header, cells in self.aligned('0'):
            self.assertEqual(header, cells)
        # The drag sorted nothing and told the application nothing.
        self.assertFalse([line for line in self.sent() if line.startswith('A|') and '|t_req|' not in line])

    def test_numbers_out_of_range_are_clamped_with_one_line_each(self):
        self.allow_console('Ombrel: ')
        table = self.table(3000000000, 2)
        cases = (('Y:MainWindow:0:t_ms:3000000000,2', 'the row count 3000000000 '),
                 ('Y:MainWindow:0:t_ms:-4,2', 'the row count -4 '),
                 ('Y:MainWindow:0:t_ms:5,900', 'the column count 900 '),
                 ('Y:MainWindow:0:t_cw_1:99999999', 'the weight of column 1 99999999 '),
                 ('Y:MainWindow:0:t_csp_0:-3', 'the span of column 0 -3 '),
                 ('Y:MainWindow:0:t_cl_7000:Far', 'column 7000'),
                 ('Y:MainWindow:0:tntl:-2', 'the locked count tntl -2 '),
                 ('Y:MainWindow:0:tmsw:abc', 'the least scrolled width abc '),
                 ('Y:MainWindow:0:t_es:99,0,1,1', 'the row to show 99 '))
        for line, said in cases:
            with self.subTest(line=line):
                mark = len(self.browser.logs())
                self.play(['Y:MainWindow:0:t_ms:10,2', line, '::END', '::ENDRESPONSE'])
                bs.eventually(lambda: [e for e in self.browser.logs()[mark:] if said in e['message']],
                              what=f'the console line of {line}')
                self.assertEqual(len([e for e in self.browser.logs()[mark:] if 'Ombrel:' in e['message']]), 1,
                                 self.browser.logs()[mark:])
                self.assertTrue(table.is_displayed())
        # The largest model there can be is taken as it is.
        mark = len(self.browser.logs())
        self.play(['Y:MainWindow:0:t_ms:2147483647,2', '::END', '::ENDRESPONSE'])
        bs.eventually(lambda: table.get_attribute('aria-rowcount') == '2147483648', what='the largest model')
        self.assertFalse([e for e in self.browser.logs()[mark:] if 'Ombrel:' in e['message']])


class HostTables(Page, bs.BrowserTest):
    """The C++ framework's item table, list and choice, used with the keyboard."""

    @classmethod
    def make_server(cls):
        return bs.Server(hosts=[os.path.join(bs.HOSTS, 'widgets.so')], prelude=test_widgets.RECORDER)

    def says(self, text):
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]', text)

    def click_row_1(self):
        """The window open, and row 1 of its table clicked: the table."""
        self.open('BrowserWidgets')
        table = self.browser.component('MainWindow', 'orders')
        self.browser.text_becomes('[data-tag="orders"] [role="columnheader"]', 'Name')
        self.cell(1, 1, 'orders').click()
        self.says('table Click 1')
        return table

    def test_a_choice_made_with_the_keyboard_reaches_the_application(self):
        table = self.click_row_1()
        self.keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN)
        bs.eventually(lambda: self.cell(3, 0, 'orders').get_attribute('aria-selected') == 'true', what='row 3 chosen')
        self.assertEqual(self.active(), table)
        # The list and the choice, chosen with the arrows.
        self.script('arguments[0].focus()', self.browser.component('MainWindow', 'colours'))
        self.keys(Keys.ARROW_DOWN, Keys.TAB, Keys.ARROW_DOWN)
        self.assertEqual(self.active(), self.browser.component('MainWindow', 'sizes'))
        # The next button's click finds the application knowing all three.
        self.browser.component('MainWindow', 'which').click()
        self.says('orders 3, colours Green, sizes Large')
        self.assertIn('VC|MainWindow|orders|3', self.sent())

    def test_the_focus_stays_in_a_table_drawn_anew(self):
        table = self.click_row_1()
        # The clicked row leaves the view: the grid keeps the focus and the keys.
        self.keys(Keys.PAGE_DOWN, Keys.PAGE_DOWN)
        bs.eventually(lambda: not self.in_view(1, 'orders'), what='the clicked row out of view')
        self.assertEqual(self.active(), table)
        self.chord(Keys.CONTROL, Keys.END)
        bs.eventually(lambda: self.in_view(39, 'orders'), what='the last row in view')
        self.assertEqual(self.active(), table)
        # Left and Right move between the cells of the row.
        active = lambda: self.script('return document.getElementById(arguments[0].getAttribute("aria-activedescendant"))'
                                     '.getAttribute("aria-colindex")', table)
        self.assertEqual(active(), '3')
        self.keys(Keys.ARROW_LEFT, Keys.ARROW_LEFT)
        self.assertEqual(active(), '1')
        self.keys(Keys.ARROW_RIGHT)
        self.assertEqual(active(), '2')
        self.keys(Keys.ENTER)
        self.says('table DoubleClick 39')
        # Tab goes from the grid to the next control, never to the grid's scrolling body.
        for _ in range(3):
            self.keys(Keys.TAB)
            self.assertNotIn('om-table-body', self.active().get_attribute('class') or '')


@unittest.skipUnless(test_widgets.DEMOS and os.path.exists(test_widgets.DEMOS), 'the COBOL demo plug-in is not built')
class ClassLibraryTables(Page, bs.BrowserTest):
    """The class library's demos T1 and T2."""

    @classmethod
    def make_server(cls):
        return test_widgets.add_t1_picture(
            bs.Server(hosts=[test_widgets.DEMOS], libraries=[test_widgets.API], prelude=test_widgets.RECORDER))

    say = test_widgets.Widgets.say
    tip_becomes = test_widgets.Widgets.tip_becomes

    def test_the_sort_arrow_says_the_order_of_the_rows(self):
        self.open('T2')
        self.browser.text_becomes('[data-tag="1"] [data-row="0"] [role="gridcell"]', 'r0c0')
        header = lambda: self.browser.css('[data-tag="1"] [role="columnheader"]')[0]
        for order, first in (('ascending', 'r0c0'), ('descending', 'r9c0'), ('ascending', 'r0c0')):
            requests = len([line for line in self.sent() if '|t_req|' in line])
            header().find_element(By.CSS_SELECTOR, 'button').click()
            bs.eventually(lambda: len([line for line in self.sent() if '|t_req|' in line]) > requests,
                          what='the sorted cells asked for')
            self.browser.text_becomes('[data-tag="1"] [data-row="0"] [role="gridcell"]', first)
            self.browser.text_becomes('[data-tag="1"] [data-row="9"] [role="gridcell"]', 'r9c0' if first == 'r0c0' else 'r0c0')
            self.assertEqual(header().get_attribute('aria-sort'), order)
        for header_cells, cells in self.aligned('1'):
            self.assertEqual(header_cells, cells)

    def test_an_edit_survives_the_application_starting_its_table_again(self):
        self.open('T1')
        self.browser.component('MainWindow', '0')
        self.say('A|MainWindow|0|go|')
        size = bs.eventually(lambda: [c for c in self.browser.css('[data-tag="0"] [data-row="5"] [role="gridcell"]')
                                      if 'om-cell-editable' in (c.get_attribute('class') or '')
                                      and not c.find_elements(By.CSS_SELECTOR, 'input')], what='an editable cell')[0]
        size.click()
        editor = self.browser.one('[data-tag="0"] .om-cell-input')
        self.keys('Tiny')
        # The application sends the model's size and every column again.
        self.say('A|MainWindow|0|go|')
        bs.eventually(lambda: len([line for line in self.sent() if '|t_req|' in line]) > 1, what='the cells asked again')
        self.browser.text_becomes('[data-tag="0"] [data-row="4"] [role="gridcell"]', 'r4c0')
        self.assertEqual(self.active(), editor)
        self.assertEqual(editor.get_attribute('value'), 'Tiny')
        self.keys(Keys.ENTER)
        self.tip_becomes('1', 'size-5|Tiny|')
        self.assertEqual(len([line for line in self.sent() if '|dx|' in line]), 1)


if __name__ == '__main__':
    bs.main()
