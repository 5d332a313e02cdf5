"""COBOL programs as on a terminal: a SCREEN SECTION form with typed fields,
a function key and a SECURE field, and guidemo in the GUI syntax, each used
with the keyboard alone."""

import os

from selenium.webdriver.common.keys import Keys

import browser_support as bs


class Screens(bs.BrowserTest):
    @classmethod
    def make_server(cls):
        return bs.Server(
            programs={'browserform': os.path.join(bs.HOSTS, 'browserform.exe'),
                      'guidemo': os.path.join(bs.PROGRAM, 'ProcessAppsDebug/guidemo.exe')},
            libraries=[os.path.join(bs.BUILD, 'screens/libadis_bridge.so'),
                       os.path.join(bs.BUILD, 'cobol/bridge/libcobol_app_api.so')],
            files={'ombrelsadis.cfg': 'EnableKey=F3\n'},
            environment={'COB_STACKTRACE': '0'})

    def fields(self, count):
        return bs.eventually(lambda: (lambda f: f if len(f) == count else None)(self.browser.css('.om-page input')),
                             what=f'{count} fields on the screen')

    def screen_shows(self, text):
        return bs.eventually(lambda: any(e.text.strip() == text for e in self.browser.css('.om-page .om-label')),
                             what=f'"{text}" on the screen (it shows '
                                  f'{[e.text.strip() for e in self.browser.css(".om-page .om-label")]})')

    def active(self):
        return self.browser.driver.switch_to.active_element

    def test_the_form_takes_typed_fields_a_function_key_and_a_secure_field(self):
        self.open('browserform')
        self.screen_shows('VEHICLE REGISTRATION')
        owner, plate, pin = self.fields(3)
        # The screen is 25 lines of 80 cells of 8 x 14 px in a margin of one
        # cell, the whole scaled to the window; text stands at its line and column.
        screen = self.browser.one('.om-page')
        zoom = float(self.browser.driver.execute_script(
            'return getComputedStyle(document.querySelector(".om-screen-window")).zoom'))
        rect = lambda el: self.browser.driver.execute_script('return arguments[0].getBoundingClientRect().toJSON()', el)
        page = rect(screen)
        cells = lambda el: (round((rect(el)['left'] - page['left']) / zoom / 8, 1),
                            round((rect(el)['top'] - page['top']) / zoom / 14, 1))
        self.assertEqual((round(page['width'] / zoom), round(page['height'] / zoom)), (82 * 8, 27 * 14))
        title = next(e for e in self.browser.css('.om-page .om-label') if e.text.strip() == 'Owner:')
        self.assertEqual(cells(title), (1, 3))
        self.assertEqual(cells(owner), (10, 3))
        bs.eventually(lambda: self.active() == owner, what='the focus in the first field')
        self.active().send_keys('Ann Lee', Keys.TAB)
        self.assertEqual(self.active(), plate)
        self.active().send_keys('AB123', Keys.TAB)
        self.active().send_keys('4711')
        self.assertEqual(pin.get_attribute('type'), 'password')
        self.assertNotIn('4711', self.browser.one('.om-page').text)
        self.browser.screenshot('cobol-form.png')
        self.active().send_keys(Keys.F3)
        self.screen_shows('F3 PRESSED')
        # The page stays (F3 and Enter are the program's, not the browser's).
        self.assertIn('app=browserform', self.browser.driver.current_url)
        bs.eventually(lambda: self.active().tag_name == 'input', what='the focus back in a field')
        self.active().send_keys(Keys.ENTER)
        self.screen_shows('SAVED AB123 FOR Ann Lee PIN OK')
        self.screen_shows('end of program, please press a key to exit')
        self.browser.screenshot('cobol-form-saved.png')
        self.browser.driver.find_element('css selector', 'body').send_keys(Keys.ENTER)
        self.browser.text_becomes('#ended-text', 'browserform has ended.')

    def test_guidemo_greets_with_the_keyboard_alone(self):
        self.open('guidemo')
        self.screen_shows('Your name')
        field, = self.fields(1)
        bs.eventually(lambda: self.active() == field, what='the focus in the name field')
        self.active().send_keys('Alice', Keys.ENTER)
        bs.eventually(lambda: any(f.get_attribute('value').strip() == 'Hello, Alice!'
                                  for f in self.browser.css('.om-page input')), what='the greeting')
        self.browser.screenshot('guidemo.png')
        self.browser.driver.find_element('css selector', 'body').send_keys(Keys.F3)
        self.browser.text_becomes('#ended-text', 'guidemo has ended.')


if __name__ == '__main__':
    bs.main()
