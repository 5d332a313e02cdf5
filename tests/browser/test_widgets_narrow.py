"""Windows at every width a person's browser may have, in Chromium and in
Firefox: from a phone's 320 px to 1280 px, no two components of a window
overlap, none is cut or left outside its window (the window scrolls
instead), and each component Tab reaches is scrolled into view."""

import os
import unittest

from selenium.webdriver.common.keys import Keys

import browser_support as bs
import test_keyboard
import test_widgets

DEMOS_BUILT = bool(test_widgets.DEMOS and os.path.exists(test_widgets.DEMOS))
WIDTHS = (320, 420, 900, 1280)

# What a window shows wrongly: components over each other, a label's text
# cut, a component outside the area its window scrolls over, the window
# wider than the page.
FAULTS = """
const win = arguments[0];
const content = win.querySelector(':scope > .om-content');
const shown = (el) => el.getClientRects().length && el.getBoundingClientRect().width > 0;
const leaves = [...win.querySelectorAll('[data-tag]')].filter((el) => shown(el) && el.dataset.tag !== 'MainPanel' &&
  !el.querySelector('[data-tag]') && !el.closest('.om-window-component'));
const faults = [];
const name = (el) => `${el.dataset.type} ${el.dataset.tag}`;
for (let i = 0; i < leaves.length; ++i) {
  const a = leaves[i].getBoundingClientRect();
  for (let j = i + 1; j < leaves.length; ++j) {
    const b = leaves[j].getBoundingClientRect();
    const x = Math.min(a.right, b.right) - Math.max(a.left, b.left);
    const y = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
    if (x > 1 && y > 1) faults.push(`${name(leaves[i])} and ${name(leaves[j])} overlap by ${Math.round(x)} x ${Math.round(y)} px`);
  }
  const el = leaves[i];
  if (el.classList.contains('om-label') && el.scrollWidth > el.clientWidth + 1) faults.push(`${name(el)} is cut`);
  const box = content.getBoundingClientRect();
  const left = a.left - box.left + content.scrollLeft, top = a.top - box.top + content.scrollTop;
  if (left < -1 || top < -1 || left + a.width > content.scrollWidth + 1 || top + a.height > content.scrollHeight + 1) {
    faults.push(`${name(el)} leaves its window`);
  }
}
const w = win.getBoundingClientRect();
if (w.left < -1 || w.right > document.documentElement.clientWidth + 1) faults.push(`the window is wider than the page`);
return faults;
"""

# The focused element's start is in view: inside the page and inside every
# element around it that scrolls.
IN_VIEW = """
const el = document.activeElement;
const r = el.getBoundingClientRect();
const inside = (box) => r.left >= box.left - 1 && r.left < box.right && r.top >= box.top - 1 && r.top < box.bottom;
if (!inside({ left: 0, top: 0, right: innerWidth, bottom: innerHeight })) return false;
for (let at = el.parentElement; at; at = at.parentElement) {
  const style = getComputedStyle(at);
  if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
  const box = at.getBoundingClientRect();
  const inner = { left: box.left + at.clientLeft, top: box.top + at.clientTop };
  inner.right = inner.left + at.clientWidth;
  inner.bottom = inner.top + at.clientHeight;
  if (!inside(inner)) return false;
}
return true;
"""


class Narrow(bs.BrowserTest):
    @classmethod
    def make_server(cls):
        hosts = [os.path.join(bs.HOSTS, 'widgets.so')]
        if not DEMOS_BUILT:
            return bs.Server(hosts=hosts)
        return bs.Server(hosts=hosts + [test_widgets.DEMOS], libraries=[test_widgets.API])

    keys = test_keyboard.Keyboard.keys
    active = test_keyboard.Keyboard.active

    def tearDown(self):
        self.browser.driver.set_window_size(1280, 800)

    def test_at_every_width_components_neither_overlap_nor_leave_their_window_and_the_focused_one_shows(self):
        self.allow_console(*test_widgets.DEMO_PICTURES)
        for app in ['BrowserWidgets'] + (['WG3'] if DEMOS_BUILT else []):
            for width in WIDTHS:
                with self.subTest(app=app, width=width):
                    self.browser.driver.set_window_size(width, 800)
                    self.open(app)
                    win = self.browser.window('MainWindow')
                    # What the application sends after the window: a tab strip's tabs, a table's rows.
                    self.browser.one('[data-window="MainWindow"] [role="tab"], [data-window="MainWindow"] [data-row]')
                    self.assertEqual(self.browser.driver.execute_script(FAULTS, win), [])
                    if (app, width, self.browser.kind) == ('WG3', 320, 'chromium'):
                        self.browser.screenshot('wg3-narrow.png')
                    stops = []
                    for _ in range(test_keyboard.MOST_TABS):
                        self.keys(Keys.TAB)
                        stop = self.active()
                        if stop in stops:
                            break
                        stops.append(stop)
                        if self.browser.driver.execute_script('return arguments[0].contains(document.activeElement)', win):
                            self.assertTrue(self.browser.driver.execute_script(IN_VIEW),
                                            f'{stop.get_attribute("outerHTML")[:160]} is focused out of view')


class NarrowInFirefox(Narrow):
    browser_kind = 'firefox'


if __name__ == '__main__':
    bs.main()
