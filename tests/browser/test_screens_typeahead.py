"""Keys typed ahead while a character-screen program works go to the next
ACCEPT's fields in order, as a terminal's keyboard buffer gives them: 30
records typed at 10 ms a key give the file the terminal's run gives (GnuCOBOL
on 80x25 in tmux, the same source built by plain cobc)."""

import browser_support as bs
import screen_support as ss

RECORDS = 'screenrecords.txt'
# Every line the server sends reaches the page 5 ms after the one before,
# each in its own message, in order: a slow network or a loaded server.
LATE_LINES = '''
  (() => {
    const listen = WebSocket.prototype.addEventListener;
    Object.defineProperty(WebSocket.prototype, 'onmessage', { set(handler) {
      let chain = Promise.resolve();
      listen.call(this, 'message', (event) => {
        for (const line of String(event.data).split(/(?<=\\n)/)) {
          chain = chain.then(() => new Promise((done) => setTimeout(() => {
            handler(new MessageEvent('message', { data: line }));
            done();
          }, 5)));
        }
      });
    } });
  })();'''


def thirty_records():
    """Two fields and a key for each of the program's 30 ACCEPTs: F2 ends every
    tenth; Escape, which ends none, and Backspace come in the middle of one."""
    keys = []
    for i in range(1, 31):
        keys += [f'A{i:02d}', 'Tab', f'B{i:02d}']
        if i == 7:
            keys += ['Escape', 'x', 'Backspace', 'y']
        keys.append('F2' if i % 10 == 0 else 'Enter')
    return keys


class TypeAhead(ss.ScreenTest):
    PROGRAMS = ('screenrecords',)

    def test_thirty_records_typed_at_10_ms_a_key_are_the_terminals(self):
        keys = thirty_records()
        expected = self.on_terminal('screenrecords', keys, 'First:', RECORDS)
        self.assertEqual(len(expected.splitlines()), 30, expected)
        # Once as the server answers, once with every line of its answers
        # coming 5 ms apart: the keys meet each screen on its way, half
        # drawn and at its ACCEPT.
        for late in (False, True):
            self.open_screen('screenrecords', 2, RECORDS, script=LATE_LINES if late else None)
            self.type_in_browser(keys)
            self.assertEqual(self.served_file('screenrecords', RECORDS), expected,
                             f'lines late: {late}' + self.fail_with_context())
        self.assertEqual([e for e in self.browser.logs() if e['level'] == 'SEVERE'], [])


if __name__ == '__main__':
    bs.main()
