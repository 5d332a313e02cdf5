"""The browser page's own script time, in Debian's Chromium.

1. A window drawn: the lines of the largest class-library demo (W2, taken
   once from the real server) are played to the page by a stand-in socket,
   and the time from the lines' arrival to the window laid out is measured,
   over several rounds (median, and the page's script time from the
   DevTools metrics).
2. A table of 100,000 rows scrolled from top to bottom a screen at a time:
   the stand-in socket answers the table's cell requests; counted are the
   requests, the cells asked for and the rows the model has, and timed the
   longest task (PerformanceObserver "longtask") and the frames.

Usage: page_bench.py [build folder]   (the build's browser tests' parts)
"""

import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '../../tests/browser'))
if len(sys.argv) > 1:
    os.environ['OMBREL_BUILD'] = sys.argv[1]
import browser_support as bs  # noqa: E402

ROUNDS = 9
ROWS = 100000
# Pixels a frame: about 80 rows, the speed of a quick drag of the scroll bar.
STEP = 2000

# A stand-in for the page's WebSocket: answers the handshake, then plays the
# window's lines; answers every "t_req" of the table with its cells.
PLAYER = r"""
window.omBench = { sent: [], cells: 0, requests: 0, tasks: [] };
new PerformanceObserver((list) => { for (const e of list.getEntries()) window.omBench.tasks.push(e.duration); })
  .observe({ type: 'longtask', buffered: true });
window.WebSocket = class {
  constructor() { this.readyState = 0; setTimeout(() => { this.readyState = 1; this.onopen && this.onopen(); }, 0); }
  static get OPEN() { return 1; }
  close() {}
  deliver(text) { this.onmessage && this.onmessage({ data: text }); }
  send(data) {
    const b = window.omBench;
    for (const line of String(data).split('\n').filter(Boolean)) {
      b.sent.push(line);
      if (line === 'FPSHAKE') setTimeout(() => this.deliver('Protocol:20000\nSessionId:bench\n::END\n::ENDRESPONSE\n'), 0);
      if (line === 'Start') setTimeout(() => {
        b.start = performance.now();
        this.deliver(window.omWindowLines);
        const box = document.querySelector('[data-window="MainWindow"]').getBoundingClientRect();
        b.drawn = performance.now();
        b.box = [box.width, box.height];
      }, 0);
      const m = /^A\|MainWindow\|(\w+)\|t_req\|([^,]*),(\d+),(\d+),(\d+),(\d+)$/.exec(line);
      if (m) {
        const [, tag, id, row, col, rows, cols] = m;
        b.requests += 1;
        b.cells += Number(rows) * Number(cols);
        let out = `Y:MainWindow:${tag}:t_update:0\n`;
        for (let r = Number(row); r < Number(row) + Number(rows); ++r)
          for (let c = Number(col); c < Number(col) + Number(cols); ++c)
            out += (r === Number(row) && c === Number(col) ? `Y::${tag}:t_vx_${id},0,${c}:` : `Y::${tag}:t_:`) + `s-r${r}c${c}\n`;
        out += `Y::${tag}:t_update:1\n::END\n::ENDRESPONSE\n`;
        setTimeout(() => this.deliver(out), 1);
      }
    }
  }
};
"""

TABLE = '\n'.join([
    'CreateWindowType:bench-table', ':0:G2::0,0:1,1:L', '::A:f:B', '::A:wx:100', '::A:wy:100', ':1:WC::0,0:0,0:L',
    'END_OF_FIELDS', 'CreateWindow:bench-table:MainWindow:C,C:0,0:Rows',
    f'Y:MainWindow:0:t_ms:{ROWS},4', 'Y::0:t_cl_0:Id', 'Y::0:t_cw_0:25', 'Y::0:t_cl_1:Name', 'Y::0:t_cw_1:25',
    'Y::0:t_cl_2:Size', 'Y::0:t_cw_2:25', 'Y::0:t_cl_3:Date', 'Y::0:t_cw_3:25', '::END', '::ENDRESPONSE', ''])


def capture_w2():
    demos = os.environ.get('OMBREL_COBOL_DEMOS') or os.path.join(bs.BUILD, 'tests/fixtures/e2e_hosts/plugins/cobol_demos.so')
    api = os.environ.get('OMBREL_COBOL_API') or os.path.join(bs.BUILD, 'cobol/bridge/libcobol_app_api.so')
    server = bs.Server(hosts=[demos], libraries=[api]).start()
    browser = bs.Browser()
    try:
        browser.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': """
          window.omGot = ''; const N = window.WebSocket;
          window.WebSocket = class extends N { constructor(u, p) { super(u, p);
            this.addEventListener('message', (e) => { window.omGot += e.data; }); } };"""})
        browser.open(server.url('W2'))
        browser.window('D1')
        got = browser.driver.execute_script('return window.omGot')
    finally:
        browser.close()
        server.close()
    start = got.index('CreateWindowType:')
    return got[start:]


def play(browser, url, lines):
    browser.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                   {'source': PLAYER + f'\nwindow.omWindowLines = {json.dumps(lines)};'})
    browser.open(url)
    bs.eventually(lambda: browser.driver.execute_script('return window.omBench.drawn'), what='the window drawn')
    return browser.driver.execute_script('return window.omBench')


def main():
    w2 = capture_w2()
    server = bs.Server().start()
    url = server.url('Bench')
    browser = bs.Browser()
    browser.driver.set_script_timeout(600)
    try:
        drawn = []
        for _ in range(ROUNDS):
            result = play(browser, url, w2)
            drawn.append(result['drawn'] - result['start'])
        print(f'W2 window ({w2.count(chr(10))} lines) from its lines to laid out: median {statistics.median(drawn):.2f} ms '
              f'(min {min(drawn):.2f}, max {max(drawn):.2f}, {ROUNDS} rounds)')

        result = play(browser, url, TABLE)
        body = '[data-tag="0"] .om-table-body'
        bs.eventually(lambda: browser.driver.execute_script('return window.omBench.requests') > 0, what='first cells')
        # In the page, one step a frame, as a person drags the scroll bar.
        run = browser.driver.execute_async_script(f"""
          const done = arguments[arguments.length - 1];
          const b = document.querySelector('{body}');
          const frames = []; let last = performance.now(); let steps = 0;
          const step = () => {{
            const now = performance.now(); frames.push(now - last); last = now; steps += 1;
            if (b.scrollTop + b.clientHeight >= b.scrollHeight - 1) return done({{ frames, steps }});
            b.scrollTop += {STEP};
            requestAnimationFrame(step);
          }};
          requestAnimationFrame(step);""")
        frames, steps = run['frames'][1:], run['steps']
        time.sleep(0.5)
        bench = browser.driver.execute_script('return window.omBench')
        shown = browser.driver.execute_script(f"return document.querySelectorAll('{body} [role=row]').length")
        print(f'{ROWS}-row table scrolled top to bottom in {steps} frames of {STEP} px: {bench["requests"]} requests, '
              f'{bench["cells"]} cells asked for ({bench["cells"] / (ROWS * 4) * 100:.2f} % of the model), '
              f'{shown} rows in the page at the end')
        tasks = bench['tasks']
        print(f'longest task {max(tasks) if tasks else 0:.0f} ms ({len(tasks)} tasks over 50 ms); '
              f'frame interval: median {statistics.median(frames):.1f} ms, '
              f'max {max(frames):.1f} ms')
    finally:
        browser.close()
        server.close()
    print('load:', open('/proc/loadavg').read().strip())


if __name__ == '__main__':
    main()
