"""The page against other sites: an application name from a link that would
be more than one protocol field is refused on the page and never sent, no
other site may frame the page, and the page works under its own policy."""

import json
import os
import subprocess
import re
import time

import browser_support as bs

FRAMING_PAGE = """<!DOCTYPE html><html lang="en"><title>Another site</title>
<iframe title="The server's page" src="http://localhost:%d/?app=Hello" width="800" height="600"></iframe>"""


PROTOCOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../web/page/protocol.js')
SEPARATORS = ['|', '\r', '\n', '\f', '\r\n']


def page(script):
    """Runs the script with P = the page's protocol module; answers its JSON."""
    out = subprocess.run(['node', '-e', f'const P = require({json.dumps(PROTOCOL)});'
                          f'process.stdout.write(JSON.stringify((() => {{ {script} }})()));'],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def user_count(server):
    """The console's count of connected users."""
    mark = len(server.said())
    server.process.stdin.write(b'UserCount\n')
    server.process.stdin.flush()
    found = bs.eventually(lambda: re.search(r'(\d+) users? connected', server.said()[mark:]),
                          what='the user count')
    return int(found.group(1))


class PageSafety(bs.BrowserTest):
    @classmethod
    def make_server(cls):
        return bs.Server(hosts=[os.path.join(bs.PROGRAM, 'Apps/hello.so')])

    def test_0_no_field_the_page_sends_can_hold_a_separator_or_line_end(self):
        answers = page(f"""
            const out = [];
            for (const sep of {json.dumps(SEPARATORS)}) {{
              const text = 'a' + sep + 'b';
              const cv = (name) => {{ try {{ return P.clientVariable(name, text); }} catch (e) {{ return null; }} }};
              out.push({{ sep, app: P.appNameProblem(text) !== '', user: cv('AuthUserName'), ticket: cv('AuthTicket'),
                          v17: P.escapeValue(text, 0x10007), v16: P.escapeValue(text, 0x10006) }});
            }}
            return out;""")
        for a in answers:
            self.assertTrue(a['app'], a)
            self.assertIsNone(a['user'], a)
            self.assertIsNone(a['ticket'], a)
            # The last field of "VC" and "A" may hold "|"; line ends are escaped.
            for value in (a['v17'], a['v16']):
                self.assertNotIn('\r', value, a)
                self.assertNotIn('\n', value, a)
        # Any name the page takes is one field of one line: 20,000 names drawn
        # from letters and every separator.
        self.assertEqual(page("""
            const alphabet = ['a', 'Z', '1', ' ', '.', '|', '\\r', '\\n', '\\f', '\\\\', '%', 'é', '\\u2028', '\\0'];
            let seed = 7, bad = [];
            const next = () => (seed = (seed * 48271) % 2147483647);
            for (let i = 0; i < 20000; ++i) {
              let name = '';
              for (let n = next() % 8; n >= 0; --n) name += alphabet[next() % alphabet.length];
              if (P.appNameProblem(name)) continue;
              const line = P.clientVariable('AppName', name);
              if (line.split('|').length !== 3 || /[\\r\\n\\f\\u2028\\0]/.test(line)) bad.push(name);
            }
            return bad;"""), [])

    def test_0_an_address_that_runs_script_or_carries_content_is_none(self):
        cases = {
            'javascript:alert(1)': '', 'JavaScript:alert(1)': '', ' javascript:alert(1)': '',
            'java\tscript:alert(1)': '', '\u0001javascript:alert(1)': '', 'data:text/html,<script>x</script>': '',
            'DATA:image/svg+xml,<svg/>': '', 'vbscript:msgbox(1)': '',
            'https://example.com/a?b=1': 'https://example.com/a?b=1', 'docs/help.html': 'http://server.example/docs/help.html',
            'mailto:ann@example.com': 'mailto:ann@example.com',
        }
        answers = page(f"return {json.dumps(list(cases))}.map((a) => P.safeAddress(a, 'http://server.example/'));")
        self.assertEqual(dict(zip(cases, answers)), cases)

    def test_1_a_link_whose_name_would_be_more_than_one_field_opens_nothing(self):
        # Each separator and line end of the protocol, as another site's link
        # would put them into the address.
        for app in ('Hello%0AFPSHAKE%0AEG%0AStart%0AVC|MainWindow|name|Mallory%0AA|MainWindow|greet|Click|%0ABG',
                    'Hello%7CX', 'Hello%0D', 'Hello%0C', 'Hello%5Cn', '%20Hello'):
            self.browser.open(self.server.url(app))
            self.browser.one('#choose')
            bs.eventually(lambda: 'is not an application name' in self.browser.one('#status').text,
                          what=f'the refusal of {app}')
            self.assertEqual(self.browser.one('#choose-app').get_attribute('aria-invalid'), 'true')
        self.browser.screenshot('bad-application-name.png')
        self.assertEqual(user_count(self.server), 0, self.fail_with_context())
        # The name typed into the page's own form is refused the same way.
        self.type_into(self.browser.one('#choose-app'), 'Hel|lo')
        self.browser.one('#choose button').click()
        bs.eventually(lambda: 'is not an application name' in self.browser.one('#status').text,
                      what='the refusal of the typed name')
        self.assertEqual(user_count(self.server), 0)

    def test_2_another_site_may_not_frame_the_page(self):
        self.allow_console('frame-ancestors')
        port = self.server.web_port
        with bs.another_site(FRAMING_PAGE % port) as site:
            self.browser.open(site)
            bs.eventually(lambda: any('frame-ancestors' in entry['message'] for entry in self.browser.logs()),
                          what='the browser refusing the frame')
            # Had the page run in the frame, it would have opened a session by now.
            time.sleep(1)
            self.assertEqual(user_count(self.server), 0)

    def test_3_the_page_works_under_its_own_policy(self):
        before = len(self.browser.logs())
        self.open('Hello')
        # A value with the separator and a backslash reaches the application as typed.
        self.type_into(self.browser.component('MainWindow', 'name'), 'A|n\\n')
        self.browser.component('MainWindow', 'greet').click()
        self.browser.text_becomes('[data-window="MainWindow"] [data-tag="message"]', 'Hello, A|n\\n!')
        # The password exchange's library runs under the policy too.
        sealed = self.browser.driver.execute_script("return btoa(OmbrelTickets.encrypt('ticket text', 'secret'))")
        self.assertTrue(sealed)
        violations = [entry['message'] for entry in self.browser.logs()[before:]
                      if 'Content Security Policy' in entry['message'] or 'Refused to' in entry['message']]
        self.assertEqual(violations, [])


if __name__ == '__main__':
    bs.main()
