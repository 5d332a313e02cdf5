"""The class library's windows in the page, as a person uses them: the nine
demos of the COBOL demo plug-in, each opened, looked at (a screenshot each)
and acted on, and what the application answers seen in the page."""

import os
import re
import struct
import unittest
import zlib

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import browser_support as bs

DEMOS = os.environ.get('OMBREL_COBOL_DEMOS', '')
API = os.environ.get('OMBREL_COBOL_API', '')
# What the demos W2 and WG3 show by design: pictures the server does not
# have (names without a type among them), and one of a foreign origin.
DEMO_PICTURES = ('/images/W2/', '/images/WG3/', '"http://h/p.png"')

# What the page sends, kept for the tests: the lines of every WebSocket
# message, and the socket itself, so that a test can say what only a demo's
# own test action (no control of the demo sends it) would say.
RECORDER = """
window.omSent = [];
window.omHeard = '';
const Native = window.WebSocket;
window.WebSocket = class extends Native {
  constructor(url, protocols) {
    super(url, protocols);
    window.omSocket = this;
    this.addEventListener('message', (event) => { window.omHeard += event.data; });
  }
  send(data) {
    window.omSent.push(...String(data).split('\\n').filter(Boolean));
    return super.send(data);
  }
};
"""


def picture(width, height, rgb):
    """A plain PNG of one colour."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + bytes(rgb) * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def add_t1_picture(server):
    """T1's image cell names the picture "folder.gif" of the application's image folder."""
    os.makedirs(os.path.join(server.dir, 'Apps', 'T1', 'Images'))
    with open(os.path.join(server.dir, 'Apps', 'T1', 'Images', 'folder.gif'), 'wb') as out:
        out.write(picture(16, 16, (230, 180, 40)))
    return server


@unittest.skipUnless(DEMOS and os.path.exists(DEMOS), 'the COBOL demo plug-in is not built')
class Widgets(bs.BrowserTest):
    @classmethod
    def make_server(cls):
        return add_t1_picture(bs.Server(hosts=[DEMOS], libraries=[API]))

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.browser.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': RECORDER})

    def demo(self, name):
        self.open(name)
        self.browser.window('MainWindow')
        return self.browser.one('[data-window="MainWindow"] [data-tag="MainPanel"]')

    def el(self, tag, window='MainWindow'):
        return self.browser.component(window, tag)

    def sent(self):
        return self.browser.driver.execute_script('return window.omSent')

    def say(self, line):
        """A line no control of the demo sends (its test action)."""
        self.browser.driver.execute_script('window.omSocket.send(arguments[0] + "\\n")', line)

    def tip_becomes(self, tag, text):
        """The demos report what their listeners hear in a label's tool tip,
        one report after the other: each is looked for among the page's lines,
        the last one on the label too."""
        heard = lambda: self.browser.driver.execute_script('return window.omHeard')
        bs.eventually(lambda: any(line.startswith('Y:') and f':{tag}:ttip:' in line and text in line
                                  for line in heard().split('\n')),
                      what=f'the report "{text}" on {tag}')
        selector = f'[data-window="MainWindow"] [data-tag="{tag}"]'
        self.assertTrue(self.browser.css(selector)[0].get_attribute('title'))

    def size(self, element):
        return element.size['width'], element.size['height']

    def no_errors(self):
        errors = [e for e in self.browser.logs() if e['level'] == 'SEVERE']
        self.assertEqual(errors, [])

    def test_wg1_lays_its_widgets_out_in_a_column_and_answers_typing_and_clicks(self):
        main = self.demo('WG1')
        field, ok = self.el('3'), self.el('1')
        # Each widget in its own row of the grid, at a size a person can use.
        self.assertGreaterEqual(self.size(field)[0], 200)
        self.assertGreaterEqual(self.size(field)[1], 18)
        rows = [self.el(tag).location['y'] for tag in ('0', '1', '2', '3', '4', '5')]
        self.assertEqual(rows, sorted(rows))
        self.assertEqual(len(set(rows)), 6)
        self.assertTrue(all(self.el(t).is_displayed() for t in ('0', '1', '2', '3', '4', '5', '6')))
        self.browser.screenshot('widgets-wg1.png')
        self.type_into(field, 'abc')
        ok.click()
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="11"]',
                                  'click listener 1 (not double), click listener 2, action OK/Click')
        self.assertGreater(self.size(self.el('11'))[0], 100)
        self.assertIn('VC|MainWindow|3|abc', self.sent())
        self.assertTrue(main.is_displayed())

    def test_w1_and_w2_put_each_child_inside_its_panel_and_draw_borders(self):
        self.allow_console(*DEMO_PICTURES)
        self.demo('W1')
        # Hello sits in panel 2, which sits in panel 0, inside the window's root panel.
        self.browser.one('[data-tag="MainPanel"] > [data-tag="0"] > [data-tag="2"] > [data-tag="3"]')
        self.browser.screenshot('widgets-w1.png')
        self.demo('W2')
        self.browser.one('[data-window="MainWindow"] [data-tag="8"] > [data-tag="10"] > [data-tag="9"]')
        self.browser.one('[data-window="MainWindow"] [data-tag="8"] > [data-tag="13"] > [data-tag="14"]')
        self.browser.one('[data-window="MainWindow"] [data-tag="3"] > [data-tag="4"]')
        # The frame's F5 ends the dialog's modality (as the dialog's own test shows).
        self.say('A|MainWindow|16|FK|F5')
        self.tip_becomes('0', 'page FK')
        name = self.el('0')
        self.assertEqual(name.value_of_css_property('border-bottom-width'), '2px')
        self.assertEqual(name.value_of_css_property('border-bottom-color'), 'rgba(255, 0, 0, 1)')
        # The splitter's bar: dragged, the application hears the new ratio.
        bar = self.browser.one('[data-window="MainWindow"] [data-tag="3"] > .om-splitter-bar')
        bar.send_keys(Keys.ARROW_DOWN)
        bs.eventually(lambda: any(line.startswith('AC|MainWindow|3|ratio|') for line in self.sent()),
                      what='the splitter\'s ratio sent')
        self.tip_becomes('0', 'SC ratio')

    def test_w2_dialog_is_modal_until_it_closes(self):
        self.allow_console(*DEMO_PICTURES)
        self.demo('W2')
        dialog = self.browser.window('D1')
        self.browser.text_becomes('[data-window="D1"] [data-tag="0"]', 'Sure?')
        main = self.browser.window('MainWindow')
        self.assertTrue(self.browser.driver.execute_script('return arguments[0].inert', main))
        self.assertFalse(self.browser.driver.execute_script('return arguments[0].inert', dialog))
        self.browser.screenshot('widgets-w2.png')
        # F5 is the frame's key; the application's answer ends the dialog's modality.
        self.say('A|MainWindow|16|FK|F5')
        bs.eventually(lambda: not self.browser.driver.execute_script('return arguments[0].inert', main),
                      what='the main window taking input again')

    def test_wg2_radio_group_shows_the_applications_choice_and_sends_the_users(self):
        self.demo('WG2')
        yes = self.browser.one('[data-window="MainWindow"] [data-tag="3"] input')
        no = self.browser.one('[data-window="MainWindow"] [data-tag="4"] input')
        bs.eventually(lambda: no.is_selected(), what='"No" checked')
        self.assertFalse(yes.is_selected())
        self.browser.screenshot('widgets-wg2.png')
        self.el('3').click()
        bs.eventually(lambda: 'VC|MainWindow|2|Yes' in self.sent(), what='the group\'s value sent')
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="10"]', 'Yes 1 No 0 member Yes')

    def start_t1(self):
        self.demo('T1')
        table = self.el('0')
        self.assertEqual(table.get_attribute('role'), 'grid')
        self.browser.text_becomes('[data-tag="0"] [role="columnheader"]', 'Paid')
        return table

    def test_t1_table_shows_its_header_and_cells_and_sends_edits(self):
        table = self.start_t1()
        # "Paid" spans its column and the next one's.
        headers = self.browser.css('[data-tag="0"] [role="columnheader"]')
        self.assertEqual([h.text.strip(' ▲▼') for h in headers], ['Name', 'Paid'])
        self.assertEqual(headers[1].value_of_css_property('grid-column-start'), 'span 2')
        self.assertEqual(table.get_attribute('aria-rowcount'), '13')
        self.browser.text_becomes('[data-tag="0"] [data-row="3"] [role="gridcell"]', 'r3c0')
        # The image cell shows the application's picture from its image folder, named for those who do not see it.
        picture = self.browser.one('[data-tag="0"] [data-row="0"] [role="gridcell"] img[alt="folder.gif"]')
        self.assertTrue(picture.get_attribute('src').endswith('/images/T1/folder.gif'), picture.get_attribute('src'))
        self.assertEqual(self.browser.driver.execute_script('return arguments[0].naturalWidth', picture), 16)
        self.assertIn('om-cell-bold', self.browser.one('[data-tag="0"] [data-row="10"] [role="gridcell"]').get_attribute('class'))
        asked = [line for line in self.sent() if '|t_req|' in line]
        self.assertEqual(len(asked), 1, asked)
        self.assertTrue(asked[0].endswith(',0,0,12,3'), asked)
        self.browser.screenshot('widgets-t1.png')
        # A boolean cell: its box sends the edit; a choice cell takes its new text in place.
        box = self.browser.one('[data-tag="0"] [data-row="2"] [role="gridcell"] input[type="checkbox"]')
        self.assertTrue(box.is_selected())
        box.click()
        self.tip_becomes('1', 'paid-2|0|0|0')
        size = self.browser.css('[data-tag="0"] [data-row="5"] [role="gridcell"]')[2]
        size.click()
        editor = self.browser.one('[data-tag="0"] .om-cell-input')
        editor.send_keys(Keys.CONTROL, 'a')
        editor.send_keys('Small', Keys.ENTER)
        self.tip_becomes('1', 'size-5|Small|')
        self.no_errors()

    def test_t1_port_and_a_model_change_come_from_the_application(self):
        # The demo's "look" gives a least scrolled width of -5 on purpose.
        self.allow_console('the least scrolled width -5 ')
        self.start_t1()
        self.say('A|MainWindow|0|look|')
        # The headers go and two locked rows stay on top.
        self.browser.gone('[data-tag="0"] [role="columnheader"]')
        locked = self.browser.css('[data-tag="0"] .om-table-row.om-locked')
        self.assertEqual(sorted(e.get_attribute('data-row') for e in locked), ['0', '1'])

    def test_t2_table_selects_sorts_and_moves_with_the_keyboard(self):
        self.demo('T2')
        table = self.el('1')
        self.browser.text_becomes('[data-tag="1"] [data-row="4"] [role="gridcell"]', 'r4c0')
        self.browser.css('[data-tag="1"] [data-row="4"] [role="gridcell"]')[1].click()
        bs.eventually(lambda: 'AC|MainWindow|1|t_sel_|4,0,1,4' in self.sent(), what='the selection sent')
        self.tip_becomes('0', 'sel 4,0,1,4')
        row = self.browser.one('[data-tag="1"] [data-row="4"]')
        self.assertEqual(row.get_attribute('aria-selected'), 'true')
        table.send_keys(Keys.ARROW_DOWN)
        bs.eventually(lambda: 'AC|MainWindow|1|t_sel_|5,0,1,4' in self.sent(), what='the keyboard\'s selection sent')
        self.tip_becomes('0', 'sel 5,0,1,4')
        self.browser.screenshot('widgets-t2.png')
        # A click on a header sorts, a second the other way: the model answers that all changed, the page asks again.
        self.browser.css('[data-tag="1"] [role="columnheader"]')[0].click()
        bs.eventually(lambda: 'A|MainWindow|1|t_sort|0,1,-1,0' in self.sent(), what='the sort sent')
        self.tip_becomes('0', 'sort 0,1,-1,0')
        before = len([line for line in self.sent() if '|t_req|' in line])
        self.browser.css('[data-tag="1"] [role="columnheader"]')[0].click()
        bs.eventually(lambda: 'A|MainWindow|1|t_sort|0,0,-1,0' in self.sent(), what='the other order sent')
        bs.eventually(lambda: len([line for line in self.sent() if '|t_req|' in line]) > before,
                      what='the cells asked for again')
        self.browser.text_becomes('[data-tag="1"] [data-row="0"] [role="gridcell"]', 'r9c0')
        self.assertEqual(self.browser.css('[data-tag="1"] [role="columnheader"]')[0].get_attribute('aria-sort'),
                         'descending')

    def test_tr1_tree_expands_and_selects_and_its_menu_chooses(self):
        self.demo('TR1')
        # Without its definition file the window holds the tree, the transcript and the menu bar.
        tree = self.browser.one(f'[data-window="MainWindow"] [data-type="TR"]')
        tag, said, menu = (tree.get_attribute('data-tag'),
                           self.browser.one(f'[data-window="MainWindow"] [data-type="L"]').get_attribute('data-tag'),
                           self.browser.one(f'[data-window="MainWindow"] [data-type="U"]').get_attribute('data-tag'))
        self.assertEqual(tree.get_attribute('role'), 'tree')
        fruit = self.browser.one(f'[data-tag="{tag}"] [role="treeitem"][aria-expanded="false"]')
        self.assertEqual(fruit.text.strip(' ▸▾\n'), 'Fruit')
        # The mouse expands Fruit; the keyboard goes down to Pears and selects it.
        fruit.find_element(By.CSS_SELECTOR, '.om-tree-twisty').click()
        self.tip_becomes(said, 'will expand Fruit')
        fruit = self.browser.one(f'[data-tag="{tag}"] [role="treeitem"]')
        self.assertEqual(fruit.get_attribute('aria-expanded'), 'true')
        items = self.browser.css(f'[data-tag="{tag}"] [role="treeitem"]')
        self.assertEqual([i.find_element(By.CSS_SELECTOR, '.om-tree-label').text for i in items],
                         ['Fruit', 'Berries', 'Apples', 'Nuts'])
        self.assertEqual(items[3].get_attribute('aria-checked'), 'true')
        # Nuts shows its picture (number 3) and its ticked box; the others no picture.
        self.assertEqual([len(i.find_elements(By.CSS_SELECTOR, '.om-tree-image[data-image="3"] svg')) for i in items],
                         [0, 0, 0, 1])
        self.assertEqual(items[3].find_element(By.CSS_SELECTOR, '.om-tree-check').text, '☑')
        self.assertEqual([i.get_attribute('aria-level') for i in items], ['1', '2', '2', '1'])
        items[0].click()
        self.tip_becomes(said, 'selected Fruit')
        ActionChains(self.browser.driver).send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.SPACE).perform()
        self.tip_becomes(said, 'selected Apples')
        self.assertIn(f'A|MainWindow|{tag}|tr_sel|0,1', self.sent())
        # The menu bar: F10, down into File, Enter on Open.
        bar = self.el(menu)
        self.assertEqual(bar.get_attribute('role'), 'menubar')
        ActionChains(self.browser.driver).send_keys(Keys.F10).perform()
        self.assertEqual(self.browser.driver.switch_to.active_element.text, 'File')
        ActionChains(self.browser.driver).send_keys(Keys.ARROW_DOWN).perform()
        popup = self.browser.one(f'[data-tag="{menu}"] [role="menu"]')
        self.assertEqual([i.text for i in popup.find_elements(By.CSS_SELECTOR, '[role="menuitem"]')], ['Open', 'Exit'])
        self.assertEqual(len(popup.find_elements(By.CSS_SELECTOR, '[role="separator"]')), 1)
        self.browser.screenshot('widgets-tr1.png')
        ActionChains(self.browser.driver).send_keys(Keys.ENTER).perform()
        self.tip_becomes(said, 'S mi6')
        self.assertIn(f'A|MainWindow|{menu}|S|mi6', self.sent())
        self.browser.gone(f'[data-tag="{menu}"] [role="menu"]')
        # The application renamed and disabled Exit; Esc closes the menu again.
        self.browser.one(f'[data-tag="{menu}"] [role="menuitem"]').click()
        exit_item = self.browser.one(f'[data-tag="{menu}"] [data-item="mi8"]')
        self.assertEqual(exit_item.text, 'Quit')
        self.assertEqual(exit_item.get_attribute('aria-disabled'), 'true')
        ActionChains(self.browser.driver).send_keys(Keys.ESCAPE).perform()
        self.browser.gone(f'[data-tag="{menu}"] [role="menu"]')

    def test_wg3_tab_strips_switch_and_report_the_choice(self):
        self.allow_console(*DEMO_PICTURES)
        self.demo('WG3')
        strip = self.el('6')
        self.assertEqual(strip.get_attribute('role'), 'tablist')
        self.browser.text_becomes('[data-tag="6"] [role="tab"]', 'Early')
        self.el('10').click()
        self.browser.text_becomes('[data-tag="6"] [role="tab"]', 'Extra')
        self.browser.text_becomes('[data-tag="8"] [role="tab"]', 'Two')
        tabs = self.browser.css('[data-tag="6"] [role="tab"]')
        self.assertEqual([t.get_attribute('aria-selected') for t in tabs], ['true', 'false'])
        # Side by side, in the application's tab colour unless chosen.
        self.assertEqual(tabs[0].location['y'], tabs[1].location['y'])
        self.assertLess(tabs[0].location['x'] + tabs[0].size['width'], tabs[1].location['x'] + 1)
        self.assertEqual(tabs[1].value_of_css_property('background-color'), 'rgba(255, 200, 0, 1)')
        tabs[1].click()
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="11"]', 'value Extra 6')
        tabs = self.browser.css('[data-tag="6"] [role="tab"]')
        self.assertEqual([t.get_attribute('aria-selected') for t in tabs], ['false', 'true'])
        # The tabbed panel: its strip chooses the binder's page (the pages' names count per process).
        one, two = '[data-tag="9"] > [data-window$="One"]', '[data-tag="9"] > [data-window$="Two"]'
        self.browser.one(one)
        self.assertFalse(self.browser.css(two)[0].is_displayed())
        self.browser.css('[data-tag="8"] [role="tab"]')[1].click()
        self.browser.one(two)
        self.browser.gone(one)
        self.assertEqual(self.browser.one('[data-tag="9"]').get_attribute('role'), 'tabpanel')
        self.browser.screenshot('widgets-wg3.png')
        # The second press puts the tabbed panel's strip below its pages, its tabs hanging down.
        self.el('10').click()
        strip = self.el('8')
        bs.eventually(lambda: 'om-tabs-bottom' in strip.get_attribute('class'), what='the strip at the bottom')
        pages = self.browser.one('[data-tag="9"]')
        bs.eventually(lambda: strip.location['y'] >= pages.location['y'] + pages.size['height'] - 1,
                      what='the strip below the pages')
        tab = self.browser.css('[data-tag="8"] [role="tab"]')[0]
        self.assertEqual(tab.value_of_css_property('border-top-width'), '0px')

    def test_gr_graph_draws_its_bars_line_and_annotation_and_follows_new_points(self):
        self.demo('GR')
        bars = lambda: self.browser.css('[data-tag="0"] svg [data-type="BG"] rect')
        bs.eventually(lambda: len(bars()) == 2, what='two bars')
        self.assertEqual(bars()[0].get_attribute('fill'), 'rgb(255,0,0)')
        self.assertEqual(len(self.browser.css('[data-tag="0"] svg [data-type="LG"] circle')), 1)
        self.browser.text_becomes('[data-tag="0"] svg [data-type="GA"] text', 'Total')
        # The legend, centred across the chart as the application placed it.
        svg = self.browser.one('[data-tag="0"] svg')
        legend = self.browser.one('[data-tag="0"] svg .om-graph-legend')
        self.assertEqual([t.text for t in legend.find_elements(By.CSS_SELECTOR, 'text')], ['Bars 1', 'Line 2', 'Total'])
        middle = legend.location['x'] + legend.size['width'] / 2
        self.assertLess(abs(middle - (svg.location['x'] + svg.size['width'] * 254 / 480)), 15)
        self.browser.screenshot('widgets-gr.png')
        # The bars can be edited: the arrows, a typed value and a drag each tell the application.
        plot = self.browser.one('[data-tag="0"] svg [data-type="BG"]').get_attribute('data-tag')
        changes = lambda: [line.split('|')[4] for line in self.sent() if line.startswith(f'A|MainWindow|{plot}|DP|')]
        first = self.browser.one('[data-tag="0"] svg [data-type="BG"] [data-point="0"]')
        self.assertEqual(first.get_attribute('role'), 'slider')
        self.browser.driver.execute_script('arguments[0].focus()', first)
        ActionChains(self.browser.driver).send_keys(Keys.ARROW_UP).perform()
        bs.eventually(lambda: changes() == [r'0\\t1\\t7'], what='the point raised by the arrow')
        ActionChains(self.browser.driver).send_keys(Keys.ENTER).perform()
        field = self.browser.one('[data-tag="0"] .om-graph-input')
        field.send_keys('9', Keys.ENTER)
        bs.eventually(lambda: changes()[-1:] == [r'0\\t1\\t9'], what='the typed value')
        second = self.browser.one('[data-tag="0"] svg [data-type="BG"] [data-point="1"]')
        ActionChains(self.browser.driver).click_and_hold(second).move_by_offset(0, -30).release().perform()
        bs.eventually(lambda: changes()[-1].startswith(r'1\\t2\\t'), what='the dragged bar')
        self.assertGreater(int(changes()[-1].split('t')[-1]), 7)
        # The application adds a point, then takes every bar away.
        self.say('A|MainWindow|0|print|now')
        bs.eventually(lambda: len(bars()) == 0, what='the bars removed')


class HostWidgets(bs.BrowserTest):
    """The C++ framework's table, tree and menu bar, placed by pixels."""

    app = 'BrowserWidgets'

    @classmethod
    def make_server(cls):
        return bs.Server(hosts=[os.path.join(bs.HOSTS, 'widgets.so')])

    def said(self, text):
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]', text)

    def test_table_tree_and_menu_send_indexes_and_take_the_keyboard(self):
        self.open(self.app)
        table = self.browser.component('MainWindow', 'orders')
        self.assertEqual(table.get_attribute('role'), 'grid')
        # The pixel placement stays: the table where the application put it.
        content = self.browser.one('[data-window="MainWindow"] .om-content')
        self.assertEqual((table.location['x'] - content.location['x'], table.location['y'] - content.location['y']),
                         (10, 34))
        self.assertEqual((table.size['width'], table.size['height']), (260, 150))
        # A panel's child sits within its panel, at its place there.
        inside = self.browser.one('[data-window="MainWindow"] [data-tag="box"] > [data-tag="inside"]')
        self.assertEqual((inside.location['x'] - content.location['x'], inside.location['y'] - content.location['y']),
                         (30, 240))
        self.browser.text_becomes('[data-tag="orders"] [role="columnheader"]', 'Name')
        rows = self.browser.css('[data-tag="orders"] [role="row"][data-row]')
        self.assertEqual([r.text.split('\n') for r in rows][1:3], [['2', 'Ink', '4.00'], ['2', 'Ink', '4.00']])
        # The second of two equal rows: its index, not its text.
        rows[2].find_elements(By.CSS_SELECTOR, '[role="gridcell"]')[1].click()
        self.said('table Click 2')
        # The whole row shows as chosen, not the cell clicked.
        cells = self.browser.css('[data-tag="orders"] [data-row="2"] [role="gridcell"]')
        self.assertEqual([c.get_attribute('aria-selected') for c in cells], ['true'] * 3)
        table.send_keys(Keys.ARROW_DOWN, Keys.ENTER)
        self.said('table DoubleClick 3')

        tree = self.browser.component('MainWindow', 'places')
        self.assertEqual(tree.get_attribute('role'), 'tree')
        items = self.browser.css('[data-tag="places"] [role="treeitem"]')
        self.assertEqual([i.get_attribute('aria-level') for i in items], ['1', '2', '2', '1', '2'])
        items[2].click()
        self.said('tree Click 2')
        ActionChains(self.browser.driver).send_keys(Keys.ARROW_UP, Keys.ARROW_UP, Keys.ARROW_LEFT).perform()
        items = self.browser.css('[data-tag="places"] [role="treeitem"]')
        self.assertEqual(items[0].get_attribute('aria-expanded'), 'false')
        self.assertEqual(len([i for i in self.browser.css('[data-tag="places"] [role="treeitem"]')]), 3)

        bar = self.browser.component('MainWindow', 'menu')
        self.assertEqual(bar.get_attribute('role'), 'menubar')
        ActionChains(self.browser.driver).send_keys(Keys.F10, Keys.ARROW_RIGHT, Keys.ARROW_DOWN).perform()
        self.assertEqual(self.browser.driver.switch_to.active_element.text, 'About')
        self.browser.screenshot(f'widgets-{self.app}.png')
        ActionChains(self.browser.driver).send_keys(Keys.ENTER).perform()
        self.said('menu Click 3')
        bar.find_element(By.CSS_SELECTOR, '[role="menuitem"]').click()
        self.browser.one('[data-tag="menu"] [role="menu"] [role="menuitem"]').click()
        self.said('menu Click 0')
        # The table's context menu, the application's own: its choice goes by index.
        ActionChains(self.browser.driver).context_click(self.browser.css('[data-tag="orders"] [data-row="1"]')[0]).perform()
        self.browser.one('[data-tag="rows"][role="menu"]')
        ActionChains(self.browser.driver).send_keys(Keys.ARROW_DOWN, Keys.ENTER).perform()
        self.said('rows Click 1')


# A stand-in for the server, in the page: it answers the handshake, plays
# the lines a test gives it, and keeps what the page sends.
STAND_IN = """
window.omSent = [];
window.WebSocket = class {
  constructor() { this.readyState = 0; window.omSocket = this; setTimeout(() => { this.readyState = 1; this.onopen(); }, 0); }
  static get OPEN() { return 1; }
  close() {}
  play(text) { this.onmessage({ data: text }); }
  send(data) {
    for (const line of String(data).split('\\n').filter(Boolean)) {
      window.omSent.push(line);
      if (line === 'FPSHAKE') setTimeout(() => this.play('Protocol:20000\\nSessionId:s\\n::END\\n::ENDRESPONSE\\n'), 0);
    }
  }
};
"""


class StandIn(bs.BrowserTest):
    """Windows no demo has: tables over huge, wrong and silent models, and
    lines the page does not know."""

    @classmethod
    def make_server(cls):
        return bs.Server()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.browser.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': STAND_IN})

    def table(self, rows):
        self.open('Rows')
        bs.eventually(lambda: 'Start' in self.sent(), what='the start')
        self.play(['CreateWindowType:rows', ':0:G2::0,0:1,1:L', '::A:f:B', ':1:WC::0,0:0,0:L', 'END_OF_FIELDS',
                   'CreateWindow:rows:MainWindow:C,C:0,0:Rows', f'Y:MainWindow:0:t_ms:{rows},2', 'Y::0:t_cl_0:Id',
                   'Y::0:t_cl_1:Name', '::END', '::ENDRESPONSE'])
        return self.browser.component('MainWindow', '0')

    def play(self, lines):
        self.browser.driver.execute_script('window.omSocket.play(arguments[0])', '\n'.join(lines) + '\n')

    def sent(self):
        return self.browser.driver.execute_script('return window.omSent')

    def asked(self):
        """The table's requests: id, first row, row count."""
        out = []
        for line in self.sent():
            if '|t_req|' in line:
                id_, row, _, rows, _ = line.split('|')[4].split(',')
                out.append((id_, int(row), int(rows)))
        return out

    def answer(self, request, first_text='r', columns=2):
        id_, row, rows = request
        lines = ['Y:MainWindow:0:t_update:0']
        for r in range(row, row + rows):
            for c in range(columns):
                key = f't_vx_{id_},0,0' if (r, c) == (row, 0) else 't_'
                lines.append(f'Y::0:{key}:s-{first_text}{r}c{c}')
        self.play(lines + ['Y::0:t_update:1', '::END', '::ENDRESPONSE'])

    def test_a_large_model_asks_only_for_the_rows_in_view(self):
        table = self.table(100000)
        first = bs.eventually(lambda: self.asked(), what='the first request')
        self.assertEqual(len(first), 1)
        self.answer(first[0])
        self.browser.text_becomes('[data-tag="0"] [data-row="2"] [role="gridcell"]', 'r2c0')
        # A jump to the middle: only the block in view is asked for.
        self.browser.driver.execute_script(
            'arguments[0].querySelector(".om-table-body").scrollTop = 50000 * 24', table)
        bs.eventually(lambda: len(self.asked()) == 2, what='the second request')
        self.assertEqual(len(self.asked()), 2)
        _, row, rows = self.asked()[1]
        self.assertLessEqual(row, 50000)
        self.assertGreater(row + rows, 50005)
        self.assertLessEqual(rows, 100)
        # Unanswered, the rows in view show as loading and the page goes on.
        self.assertEqual(self.browser.one('[data-tag="0"] [data-row="50001"] [role="gridcell"]').get_attribute('aria-busy'),
                         'true')
        self.answer(self.asked()[1])
        self.browser.text_becomes('[data-tag="0"] [data-row="50001"] [role="gridcell"]', 'r50001c0')
        shown = self.browser.css('[data-tag="0"] [role="row"][data-row]')
        self.assertLess(len(shown), 60)
        self.assertEqual(table.get_attribute('aria-rowcount'), '100001')

    def cell(self, row, column):
        return self.browser.css(f'[data-tag="0"] [data-row="{row}"] [role="gridcell"]')[column]

    def test_locked_rows_and_columns_stay_and_cells_select_as_rectangles(self):
        self.open('Rows')
        bs.eventually(lambda: 'Start' in self.sent(), what='the start')
        labels = [f'Y::0:t_cl_{n}:C{n}' for n in range(30)]
        self.play(['CreateWindowType:rows', ':0:G2::0,0:1,1:L', ':1:WC::0,0:0,0:L', 'END_OF_FIELDS',
                   'CreateWindow:rows:MainWindow:C,C:0,0:Rows', 'Y:MainWindow:0:t_ms:100,30', *labels,
                   'Y::0:tnll:1', 'Y::0:tnrl:1', 'Y::0:tnbl:1', 'Y::0:tsn:3', '::END', '::ENDRESPONSE'])
        table = self.browser.component('MainWindow', '0')
        self.assertEqual(table.get_attribute('aria-multiselectable'), 'true')
        # The first rows and the last one, locked at the bottom, are asked for.
        bs.eventually(lambda: any(row + rows == 100 for _, row, rows in self.asked()), what='the last rows asked for')
        for request in self.asked():
            self.answer(request, columns=30)
        self.browser.text_becomes('[data-tag="0"] [data-row="99"] [role="gridcell"]', 'r99c0')
        body = table.find_element(By.CSS_SELECTOR, '.om-table-body')
        last = self.browser.one('[data-tag="0"] [data-row="99"]')
        self.assertLessEqual(last.location['y'] + last.size['height'], body.location['y'] + body.size['height'] + 1)
        self.assertIn('om-locked', last.get_attribute('class'))

        # A click selects a cell; a drag, a shift-click and shift with an arrow make rectangles.
        self.cell(2, 1).click()
        bs.eventually(lambda: 'AC|MainWindow|0|t_sel_|2,1,1,1' in self.sent(), what='one cell selected')
        ActionChains(self.browser.driver).click_and_hold(self.cell(3, 2)).move_to_element(self.cell(5, 4)) \
            .release().perform()
        bs.eventually(lambda: 'AC|MainWindow|0|t_sel_|3,2,3,3' in self.sent(), what='the dragged rectangle')
        self.assertEqual(len(self.browser.css('[data-tag="0"] [role="gridcell"][aria-selected="true"]')), 9)
        ActionChains(self.browser.driver).key_down(Keys.SHIFT).click(self.cell(1, 1)).key_up(Keys.SHIFT).perform()
        bs.eventually(lambda: 'AC|MainWindow|0|t_sel_|1,1,3,2' in self.sent(), what='the shift-clicked rectangle')
        table.send_keys(Keys.SHIFT, Keys.ARROW_DOWN)
        bs.eventually(lambda: 'AC|MainWindow|0|t_sel_|2,1,2,2' in self.sent(), what='the rectangle grown by the keyboard')
        selections = [line for line in self.sent() if '|t_sel_|' in line]
        self.assertEqual(len(selections), len(set(selections)), selections)

        # Sideways, the locked columns stay at their sides and the others move.
        header = self.browser.css('[data-tag="0"] [role="columnheader"]')
        before = [e.location['x'] for e in (header[0], self.cell(2, 0), self.cell(2, 5), self.cell(2, 29), header[29])]
        self.browser.driver.execute_script('arguments[0].scrollLeft = 300', body)
        bs.eventually(lambda: self.cell(2, 5).location['x'] < before[2] - 250, what='the columns scrolled sideways')
        after = [e.location['x'] for e in (header[0], self.cell(2, 0), self.cell(2, 5), self.cell(2, 29), header[29])]
        self.assertEqual((after[0], after[1], after[3], after[4]), (before[0], before[1], before[3], before[4]))
        right = self.cell(2, 29)
        self.assertLessEqual(right.location['x'] + right.size['width'], body.location['x'] + body.size['width'] + 1)
        self.browser.screenshot('widgets-locked.png')
        self.no_errors()

    def no_errors(self):
        errors = [e for e in self.browser.logs() if e['level'] == 'SEVERE']
        self.assertEqual(errors, [])

    def test_bad_sizes_are_clamped_and_late_answers_dropped(self):
        self.allow_console('the row count 3000000000 ', 'column span 99999')
        table = self.table(3000000000)
        bs.eventually(lambda: self.asked(), what='the first request')
        self.assertEqual(table.get_attribute('aria-rowcount'), '2147483648')
        clamped = [e for e in self.browser.logs() if 'the row count 3000000000 ' in e['message']]
        self.assertEqual(len(clamped), 1)
        # The model shrinks to 3 rows before its answer arrives: the rows
        # past its end are dropped, the others shown.
        self.play(['Y:MainWindow:0:t_ms:3,2', '::END', '::ENDRESPONSE'])
        request = bs.eventually(lambda: [a for a in self.asked() if a[2] == 3], what='the request of 3 rows')[0]
        stale = self.asked()[0]
        self.answer(stale, 'old')
        self.answer(request)
        self.browser.text_becomes('[data-tag="0"] [data-row="2"] [role="gridcell"]', 'r2c0')
        self.assertEqual(len(self.browser.css('[data-tag="0"] [role="row"][data-row]')), 3)
        self.assertFalse([c for c in self.browser.css('[data-tag="0"] [role="gridcell"]') if c.text.startswith('old')])
        # A layout value out of range: clamped, one console line, the window whole.
        self.play(['Y:MainWindow:0:gridwidth:99999', '::END', '::ENDRESPONSE'])
        self.assertTrue(table.is_displayed())
        self.assertEqual(len([e for e in self.browser.logs() if 'column span 99999' in e['message']]), 1)

    def test_grid_values_of_a_window_placed_by_pixels_are_bounded_as_the_class_librarys(self):
        self.allow_console('column 10000000', 'row 5000000000', 'column span -7')
        self.open('Rows')
        bs.eventually(lambda: 'Start' in self.sent(), what='the start')
        # A host's window whose components carry grid constraints: its
        # content lays them out in a grid, under the same bounds.
        self.play(['CreateWindowType:pixels', ':a:Label:First:0,0:80,20:L', ':b:Button:Go:90,0:60,24:L', 'END_OF_FIELDS',
                   'CreateWindow:pixels:MainWindow:C,C:200,80:Pixels', 'Y:MainWindow:a:gridx:0', 'Y::a:wx:1',
                   'Y::b:gridx:10000000', 'Y::b:gridy:5000000000', 'Y::b:gridwidth:-7', 'Y::b:f:H', 'Y::b:1:Went',
                   '::END', '::ENDRESPONSE'])
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="b"]', 'Went')
        button = self.browser.component('MainWindow', 'b')
        self.assertEqual([button.value_of_css_property(p) for p in ('grid-column-start', 'grid-row-start', 'justify-self')],
                         ['201', '201', 'stretch'])
        said = [e['message'] for e in self.browser.logs()]
        for text in ('column 10000000', 'row 5000000000', 'column span -7'):
            self.assertEqual(len([m for m in said if text in m]), 1, said)
        self.no_errors()

    def test_a_date_axis_labels_its_days_and_places_the_points_by_them(self):
        self.allow_console('31/02/2026')
        self.open('Rows')
        bs.eventually(lambda: 'Start' in self.sent(), what='the start')
        self.play(['CreateWindowType:chart', ':0:GrP::0,0:1,1:L', ':1:LG:0:0,0:1,1:L', ':2:WC::0,0:0,0:L',
                   'END_OF_FIELDS', 'CreateWindow:chart:MainWindow:C,C:0,0:Chart', 'Y:MainWindow:0:g_xt:D',
                   'Y::1:gdp:20/03/2026,5', 'Y::1:gdp:01/03/2026,7', 'Y::1:gdp:10/03/2026,6', 'Y::1:gdp:31/02/2026,1',
                   '::END', '::ENDRESPONSE'])
        dots = lambda: self.browser.css('[data-tag="0"] svg [data-type="LG"] circle')
        bs.eventually(lambda: len(dots()) == 3, what='three dated points')
        # In the order of their days, whatever the order they came in; ticks name days.
        self.assertEqual([d.find_element(By.CSS_SELECTOR, 'title').get_attribute('textContent') for d in dots()],
                         ['01/03/2026, 7', '10/03/2026, 6', '20/03/2026, 5'])
        xs = [float(d.get_attribute('cx')) for d in dots()]
        self.assertAlmostEqual((xs[1] - xs[0]) / (xs[2] - xs[1]), 9 / 10, places=2)
        ticks = [t.text for t in self.browser.css('[data-tag="0"] svg .om-graph-xtick')]
        self.assertTrue(ticks and all(re.fullmatch(r'\d\d/0[23]/2026', t) for t in ticks), ticks)
        self.assertEqual(len([e for e in self.browser.logs() if '31/02/2026' in e['message']]), 1)
        self.browser.screenshot('widgets-dates.png')

    def test_a_tab_strip_and_a_tree_drawn_anew_keep_the_focus(self):
        self.open('Rows')
        bs.eventually(lambda: 'Start' in self.sent(), what='the start')
        tabs = ['Y:MainWindow:0:X-init:1', 'Y::0:X-tab:1|One|', 'Y::0:X-tab:2|Two|', 'Y::0:X-update:1', 'Y::0:C-sel:1']
        self.play(['CreateWindowType:redraw', ':0:CC:x.zip,com.ombrels.OcTabsAdapter:0,0:1,1:L', ':1:TR::0,1:1,1:L',
                   ':2:WC::0,0:0,0:L', 'END_OF_FIELDS', 'CreateWindow:redraw:MainWindow:C,C:0,0:Redraw', *tabs,
                   'Y::1:na-000000000:Root', 'Y::1:na-000000001:Leaf', '::END', '::ENDRESPONSE'])
        active = lambda: self.browser.driver.switch_to.active_element
        for target, redraw, role in ((self.browser.one('[data-tag="0"] [aria-selected="true"]'), tabs, 'tab'),
                                     (self.browser.one('[data-tag="1"] [role="treeitem"]'), ['Y:MainWindow:1:nn-000000001:Twig'],
                                      'treeitem')):
            with self.subTest(role=role):
                self.browser.driver.execute_script('arguments[0].focus()', target)
                self.play(redraw + ['::END', '::ENDRESPONSE'])
                bs.eventually(lambda: active().get_attribute('role') == role, what=f'the focus on a {role} after a redraw')

    def test_what_the_page_does_not_know_is_named_once_and_breaks_nothing(self):
        self.allow_console('GaugeAdapter', 'nz-000000000', '000000005,000000001')
        self.open('Rows')
        bs.eventually(lambda: 'Start' in self.sent(), what='the start')
        self.play(['CreateWindowType:odd', ':0:CC:x.zip,com.example.GaugeAdapter:0,0:1,1:L', ':1:TR::0,1:1,1:L',
                   ':2:L:Still here:0,2:1,1:L', ':3:WC::0,0:0,0:L', 'END_OF_FIELDS',
                   'CreateWindow:odd:MainWindow:C,C:0,0:Odd', 'Y:MainWindow:0:X-init:1', 'Y::1:na-000000000:Root',
                   'Y::1:nz-000000000:x', 'Y::1:na-000000005,000000001:Lost', '::END', '::ENDRESPONSE'])
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="0"]', 'GaugeAdapter is not shown in the browser')
        self.browser.text_becomes('[data-tag="1"] [role="treeitem"]', 'Root')
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="2"]', 'Still here')
        logs = [e['message'] for e in self.browser.logs()]
        self.assertEqual(len([m for m in logs if 'GaugeAdapter' in m]), 1, logs)
        self.assertEqual(len([m for m in logs if 'nz-000000000' in m]), 1, logs)
        self.assertEqual(len([m for m in logs if '000000005,000000001' in m]), 1, logs)


if __name__ == '__main__':
    bs.main()
