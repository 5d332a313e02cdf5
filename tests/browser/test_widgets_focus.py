"""Where the focus goes, as a person meets it with the keyboard and the mouse,
in Chromium and in Firefox: back where it came from after a menu choice, a
closed dialog and a closed window; into a modal dialog, kept there by Tab,
and out again with Esc; menus whose sub-menus open on a click or a hover;
type-ahead in menus, trees and lists; the context menus an application gives
its table and tree; every Tab stop named; and the demos showing their
content as they open."""

import os
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import browser_support as bs
import test_keyboard
import test_widgets

DEMOS_BUILT = bool(test_widgets.DEMOS and os.path.exists(test_widgets.DEMOS))
needs_demos = unittest.skipUnless(DEMOS_BUILT, 'the COBOL demo plug-in is not built')
MESSAGE = test_keyboard.MESSAGE


class Focus(bs.BrowserTest):
    @classmethod
    def make_server(cls):
        hosts = [os.path.join(bs.HOSTS, name) for name in ('widgets.so', 'browser_demo.so')]
        if not DEMOS_BUILT:
            return bs.Server(hosts=hosts)
        return test_widgets.add_t1_picture(bs.Server(hosts=hosts + [test_widgets.DEMOS], libraries=[test_widgets.API]))

    keys = test_keyboard.Keyboard.keys
    chord = test_keyboard.Keyboard.chord
    active = test_keyboard.Keyboard.active
    tab_to = test_keyboard.Keyboard.tab_to
    press = test_keyboard.Keyboard.press
    component = test_keyboard.Keyboard.component
    says = test_keyboard.Keyboard.says

    def focus_is(self, element, what):
        bs.eventually(lambda: self.active() == element, what=what)

    def focus_within(self, element, what):
        bs.eventually(lambda: self.browser.driver.execute_script(
            'return arguments[0].contains(document.activeElement)', element), what=what)

    def focused_text(self):
        # A tree's node without the signs of its being open and ticked.
        return self.browser.driver.execute_script('return document.activeElement.textContent.replace(/[▸▾☑☐]/g, "").trim()')

    def reported(self, tag, text):
        """What a demo's listener heard, shown as the label's tool tip."""
        label = self.component(tag)
        bs.eventually(lambda: text in (label.get_attribute('title') or ''), what=f'the report "{text}"')

    def item(self, selector, text):
        return bs.eventually(lambda: next((e for e in self.browser.css(selector) if e.text.strip(' ▸▾☑☐\n') == text), None),
                             what=f'"{text}" in {selector}')

    def test_a_closed_window_and_a_closed_dialog_give_the_focus_back_to_what_opened_them(self):
        self.open('BrowserDemo')
        opener = self.component('open')
        self.press(opener)
        done = self.component('done', 'Detail')
        self.focus_is(done, 'the focus in the window opened')
        self.keys(Keys.ENTER)
        self.browser.gone('[data-window="Detail"]')
        self.says('Detail closed')
        self.focus_is(opener, 'the focus back on the button after the application closed its window')
        # Closed by the person, with its own close button.
        self.keys(Keys.ENTER)
        self.focus_is(self.component('done', 'Detail'), 'the focus in the window opened again')
        self.chord(Keys.SHIFT, Keys.TAB)
        self.assertEqual(self.active().get_attribute('aria-label'), 'Close Detail')
        self.keys(Keys.ENTER)
        self.browser.gone('[data-window="Detail"]')
        self.focus_is(opener, 'the focus back on the button after the window was closed')
        for button, kind, key in (('box', 'message', Keys.ENTER), ('error', 'error', Keys.ESCAPE)):
            with self.subTest(dialog=kind):
                self.press(self.component(button))
                self.browser.one(f'dialog[data-dialog="{kind}"]')
                self.keys(key)
                self.browser.gone(f'dialog[data-dialog="{kind}"]')
                self.focus_is(self.component(button), f'the focus back on the button after the {kind} dialog')

    @needs_demos
    def test_a_modal_dialog_takes_the_focus_keeps_tab_inside_and_closes_on_escape(self):
        self.allow_console(*test_widgets.DEMO_PICTURES)
        self.open('W2')
        dialog = self.browser.window('D1')
        self.browser.text_becomes('[data-window="D1"] [data-tag="0"]', 'Sure?')
        self.focus_within(dialog, 'the focus in the modal dialog')
        for key in [Keys.TAB] * 4 + [(Keys.SHIFT, Keys.TAB)] * 3:
            if isinstance(key, tuple):
                self.chord(*key)
            else:
                self.keys(key)
            self.focus_within(dialog, 'Tab keeping the focus in the modal dialog')
        self.keys(Keys.ESCAPE)
        self.browser.gone('[data-window="D1"]')
        # The application hears what the dialog's close button tells it.
        self.reported('0', 'ombrels-window-close-event D')
        main = self.browser.window('MainWindow')
        self.assertFalse(self.browser.driver.execute_script('return arguments[0].inert', main))
        self.focus_within(main, 'the focus in the window below')

    @needs_demos
    def test_a_menu_choice_gives_the_focus_back_to_where_it_was(self):
        self.open('TR1')
        tree = self.browser.one('[data-window="MainWindow"] [data-type="TR"]')
        said = self.browser.one('[data-window="MainWindow"] [data-type="L"]').get_attribute('data-tag')
        self.item(f'[data-tag="{tree.get_attribute("data-tag")}"] [role="treeitem"]', 'Nuts').click()
        self.reported(said, 'click Nuts 0')
        self.keys(Keys.F10, Keys.ARROW_DOWN, Keys.ENTER)
        self.reported(said, 'S mi6')
        bs.eventually(lambda: self.focused_text() == 'Nuts', what='the focus back on the tree\'s node')

        # By the mouse, in a host's window: back in the table that had it.
        self.open('BrowserWidgets')
        table = self.component('orders')
        self.browser.css('[data-tag="orders"] [data-row="1"] [role="gridcell"]')[1].click()
        self.focus_within(table, 'the focus in the table')
        self.item('[data-tag="menu"] [role="menuitem"]', 'File').click()
        self.item('[data-tag="menu"] [role="menuitem"]', 'Open').click()
        self.browser.text_becomes(MESSAGE, 'menu Click 0')
        self.focus_within(table, 'the focus back in the table')
        # Chosen with nothing focused before: the focus stays on the menu bar.
        self.browser.driver.execute_script('document.activeElement.blur()')
        self.item('[data-tag="menu"] [role="menuitem"]', 'Help').click()
        self.item('[data-tag="menu"] [role="menuitem"]', 'About').click()
        self.browser.text_becomes(MESSAGE, 'menu Click 3')
        bs.eventually(lambda: self.focused_text() == 'Help', what='the focus on the menu bar')

    def test_a_sub_menu_opens_on_a_click_or_a_hover_and_stays_open(self):
        self.open('BrowserWidgets')
        self.item('[data-tag="menu"] [role="menuitem"]', 'File').click()
        export = self.item('[data-tag="menu"] [role="menuitem"]', 'Export')
        ActionChains(self.browser.driver).move_to_element(export).perform()
        csv = self.item('[data-tag="menu"] [role="menuitem"]', 'CSV')
        export.click()
        self.assertTrue(csv.is_displayed(), 'a click on the sub-menu\'s parent closed the sub-menu')
        self.assertEqual(export.get_attribute('aria-expanded'), 'true')
        csv.click()
        self.browser.text_becomes(MESSAGE, 'menu Click 4')
        self.browser.gone('[data-tag="menu"] [role="menu"]')
        # A click alone, with no pointer resting on it first, opens the sub-menu too.
        self.item('[data-tag="menu"] [role="menuitem"]', 'File').click()
        self.browser.driver.execute_script('arguments[0].dispatchEvent(new MouseEvent("click", {bubbles: true}))',
                                           self.item('[data-tag="menu"] [role="menuitem"]', 'Export'))
        self.item('[data-tag="menu"] [role="menuitem"]', 'PDF').click()
        self.browser.text_becomes(MESSAGE, 'menu Click 5')

    def test_type_ahead_moves_to_the_item_whose_name_begins_with_what_is_typed(self):
        self.open('BrowserWidgets')
        self.item('[data-tag="places"] [role="treeitem"]', 'Europe').click()
        self.browser.text_becomes(MESSAGE, 'tree Click 0')
        for typed, node in (('t', 'Tokyo'), ('e', 'Europe'), ('r', 'Rome'), ('as', 'Asia')):
            self.keys(typed)
            bs.eventually(lambda: self.focused_text() == node, what=f'"{typed}" reaching {node}')
        # In a menu: the letter moves, Enter chooses.
        self.keys(Keys.F10, Keys.ARROW_DOWN)
        self.assertEqual(self.focused_text(), 'Open')
        self.keys('q')
        bs.eventually(lambda: self.focused_text() == 'Quit', what='"q" reaching Quit')
        self.keys(Keys.ENTER)
        self.browser.text_becomes(MESSAGE, 'menu Click 2')
        if not DEMOS_BUILT:
            return
        # A class library's tree, and its list and choice.
        self.open('TR1')
        tree = self.browser.one('[data-window="MainWindow"] [data-type="TR"]')
        self.item(f'[data-tag="{tree.get_attribute("data-tag")}"] [role="treeitem"]', 'Fruit').click()
        self.keys('n')
        bs.eventually(lambda: self.focused_text() == 'Nuts', what='"n" reaching Nuts')
        self.open('WG2')
        self.press(self.component('9'))
        bs.eventually(lambda: len(self.browser.css('[data-tag="0"] option')) == 3, what='the list filled')
        for tag, typed, said in (('0', 'b', 'ombrels-list b,c'), ('1', 'g', 'ombrels-choice green')):
            self.tab_to(self.component(tag))
            self.keys(typed)
            self.browser.text_becomes('[data-window="MainWindow"] [data-tag="10"]', said)

    def test_a_context_menu_opens_where_the_application_gives_one(self):
        self.open('BrowserWidgets')
        table = self.component('orders')
        cell = self.browser.css('[data-tag="orders"] [data-row="3"] [role="gridcell"]')[1]
        ActionChains(self.browser.driver).context_click(cell).perform()
        menu = self.browser.one('[data-tag="rows"][role="menu"]')
        self.assertEqual([i.text for i in menu.find_elements(By.CSS_SELECTOR, '[role="menuitem"]')], ['Open', 'Delete'])
        # At the pointer, on the row it was opened on, which is the one selected.
        middle = (cell.rect['x'] + cell.rect['width'] / 2, cell.rect['y'] + cell.rect['height'] / 2)
        self.assertLess(abs(menu.rect['x'] - middle[0]) + abs(menu.rect['y'] - middle[1]), 4, (menu.rect, middle))
        self.assertEqual(self.browser.one('[data-tag="orders"] [data-row="3"]').get_attribute('aria-selected'), 'true')
        self.assertEqual(self.focused_text(), 'Open')
        if self.browser.kind == 'chromium':
            self.browser.screenshot('context-menu.png')
        self.keys(Keys.ESCAPE)
        self.browser.gone('[data-tag="rows"][role="menu"]')
        self.focus_within(table, 'the focus back in the table after Esc')
        # From the keyboard: Shift+F10 on the table, then an arrow and Enter.
        self.chord(Keys.SHIFT, Keys.F10)
        self.browser.one('[data-tag="rows"][role="menu"]')
        self.assertEqual(self.focused_text(), 'Open')
        self.keys(Keys.ARROW_DOWN, Keys.ENTER)
        self.browser.text_becomes(MESSAGE, 'rows Click 1')
        self.browser.gone('[data-tag="rows"][role="menu"]')
        self.focus_within(table, 'the focus back in the table after the choice')
        # The tree's own menu, on the node under the pointer, which the application hears of first.
        rome = self.item('[data-tag="places"] [role="treeitem"]', 'Rome')
        ActionChains(self.browser.driver).context_click(rome).perform()
        self.browser.text_becomes(MESSAGE, 'tree Click 2')
        self.browser.one('[data-tag="nodes"][role="menu"]')
        self.keys(Keys.ENTER)
        self.browser.text_becomes(MESSAGE, 'nodes Click 0')
        self.assertEqual(self.focused_text(), 'Rome')
        # Where the application gives none, the page opens none.
        ActionChains(self.browser.driver).context_click(self.component('message')).perform()
        self.assertFalse([m for m in self.browser.css('[role="menu"]') if m.is_displayed()])

    @needs_demos
    def test_the_demos_show_their_content_as_they_open(self):
        self.open('T1')
        self.browser.text_becomes('[data-tag="0"] [data-row="3"] [role="gridcell"]', 'r3c0')
        self.open('TR1')
        self.item('[data-window="MainWindow"] [role="treeitem"]', 'Fruit')

    def test_every_tab_stop_has_a_role_and_a_name_and_shift_tab_goes_back_through_them(self):
        windows = ['BrowserWidgets', 'BrowserDemo'] + (['WG1', 'WG2', 'WG3', 'TR1', 'T1', 'GR'] if DEMOS_BUILT else [])
        self.allow_console(*test_widgets.DEMO_PICTURES)
        # The browser's own bar is reached through the body; a table's stops
        # are its own module's to name and to order.
        passed = 'return arguments[0] === document.body || !!arguments[0].closest("[role=grid]")'
        for app in windows:
            with self.subTest(app=app):
                self.open(app)
                self.browser.one('[data-window="MainWindow"] [data-tag]')
                stops = []
                for _ in range(test_keyboard.MOST_TABS):
                    self.keys(Keys.TAB)
                    stop = self.active()
                    if self.browser.driver.execute_script(passed, stop):
                        continue
                    if stop in stops:
                        break
                    stops.append(stop)
                    # A password field has no role of its own: a text box that hides its text.
                    if stop.get_attribute('type') != 'password':
                        self.assertNotIn(stop.aria_role, ('', 'generic', 'none', 'presentation'),
                                         stop.get_attribute('outerHTML')[:200])
                    self.assertTrue(stop.accessible_name.strip(), stop.get_attribute('outerHTML')[:200])
                self.assertGreater(len(stops), 1)
                self.tab_to(stops[-1])
                for stop in reversed(stops[:-1]):
                    for _ in range(test_keyboard.MOST_TABS):
                        self.chord(Keys.SHIFT, Keys.TAB)
                        if not self.browser.driver.execute_script(passed, self.active()):
                            break
                    self.assertEqual(self.active(), stop, 'Shift+Tab does not go back the way Tab came: '
                                     f'{self.active().get_attribute("outerHTML")[:200]}')


class FocusInFirefox(Focus):
    browser_kind = 'firefox'


if __name__ == '__main__':
    bs.main()
