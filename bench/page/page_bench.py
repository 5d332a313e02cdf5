"""The browser page's own script time, in Debian's Chromium.

1. Windows drawn, in alternating rounds: the lines of the largest
   class-library demo (W2, taken once from the real server) and a host's
   window with a table of 5,000 rows (the C++ and Java hosts' item table),
   each played to the page by a stand-in socket. Measured from the lines'
   arrival to the window laid out: the wall time and the page's script time
   (the DevTools metric ScriptDuration), medians over the rounds.
2. A class-library table of 10,000,000 rows scrolled from top to bottom by
   its bar, a step a frame, then by the wheel, then from Ctrl+End by Page Up: the stand-in
   socket answers the table's cell requests. Counted are the requests and
   the cells asked for against the rows the model has (the page asks at most
   once per 100 ms, so the count follows the frames' timing and differs by a
   few between runs); shown are the rows in view after Ctrl+End (the model's
   last rows) and at the end; timed are the
   longest task (PerformanceObserver "longtask": every task over 50 ms) and
   the frames. The goal is no task over 50 ms.

Usage: page_bench.py [build folder]   (the build's browser tests' parts)
Figures count only from an otherwise idle machine; the load is printed last.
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
ROWS = 10_000_000
HOST_ROWS = 5000
# Frames of the drag of the bar from top to bottom, as a quick drag of a second or so.
DRAG_FRAMES = 120
# Wheel turns and Page Up presses after the drag, a frame each.
WHEEL_STEPS = 60
PAGE_STEPS = 60

# A stand-in for the page's WebSocket: answers the handshake, then plays the
# window's lines; answers every "t_req" of a table with its cells.
PLAYER = r"""
window.omBench = { sent: [], cells: 0, requests: 0, tasks: [], phase: 'start' };
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) window.omBench.tasks.push({ ms: e.duration, phase: window.omBench.phase });
})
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
      // The window's lines wait for the benchmark's word, so that its
      // measure holds them alone.
      if (line === 'Start') window.omGo = () => setTimeout(() => {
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

# A host's window, placed by pixels, with a table of its items (a header row first).
HOST_TABLE = '\n'.join([
    'CreateWindowType:bench-host', ':orders:Table:Orders:10,10:600,400:L', '::A:header:1', ':done:Button:Done:10,420:80,24:L',
    'END_OF_FIELDS', 'CreateWindow:bench-host:MainWindow:20,20:620,460:Orders',
    'Y:MainWindow:orders:items:' + ','.join(['Id\tName\tSum'] + [f'{n}\tItem {n}\t{n % 100}.25' for n in range(HOST_ROWS)]),
    '::END', '::ENDRESPONSE', ''])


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


def script_time(browser):
    """The page's script time so far, in milliseconds."""
    metrics = browser.driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']
    return next(m['value'] for m in metrics if m['name'] == 'ScriptDuration') * 1000


def play(browser, url, lines):
    """The window's lines played to a fresh page: what the page did with
    them, and the script time they took in milliseconds."""
    script = browser.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                            {'source': PLAYER + f'\nwindow.omWindowLines = {json.dumps(lines)};'})
    try:
        browser.driver.get(url)
        bs.eventually(lambda: browser.driver.execute_script('return typeof window.omGo === "function"'),
                      what='the handshake')
        before = script_time(browser)
        browser.driver.execute_script('window.omGo()')
        bs.eventually(lambda: browser.driver.execute_script('return window.omBench.drawn'), what='the window drawn')
        result = browser.driver.execute_script('return window.omBench')
        return result, script_time(browser) - before
    finally:
        browser.driver.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': script['identifier']})


def windows(browser, url, w2):
    """Both windows in alternating rounds."""
    times = {'W2': ([], []), f'host table of {HOST_ROWS} rows': ([], [])}
    for _ in range(ROUNDS):
        for name, lines in zip(times, (w2, HOST_TABLE)):
            result, script = play(browser, url, lines)
            times[name][0].append(result['drawn'] - result['start'])
            times[name][1].append(script)
    for name, (wall, script) in times.items():
        print(f'{name}: from its lines to laid out, median {statistics.median(wall):.1f} ms '
              f'(min {min(wall):.1f}, max {max(wall):.1f}); the page\'s script time, median '
              f'{statistics.median(script):.1f} ms (min {min(script):.1f}, max {max(script):.1f}); {ROUNDS} rounds')
    w2_script, host_script = (statistics.median(s) for _, s in times.values())
    print(f'ratio of the script times, host table / W2: {host_script / w2_script:.2f}')


def scroll(browser, url):
    play(browser, url, TABLE)
    body = '[data-tag="0"] .om-table-body'
    bs.eventually(lambda: browser.driver.execute_script('return window.omBench.requests') > 0, what='first cells')
    browser.driver.execute_script('window.omBench.tasks = []')
    # In the page, one step a frame: the bar dragged to the end, then the
    # wheel turned and Page Down pressed on the grid.
    run = browser.driver.execute_async_script(f"""
      const done = arguments[arguments.length - 1];
      const b = document.querySelector('{body}');
      const grid = b.closest('[role=grid]');
      grid.focus();
      const frames = []; let last = performance.now(); let step = 0; let end = [];
      const rows = () => [...b.querySelectorAll('[data-row]')].map((r) => Number(r.dataset.row));
      const total = {DRAG_FRAMES} + {WHEEL_STEPS} + {PAGE_STEPS};
      const next = () => {{
        const now = performance.now(); frames.push(now - last); last = now;
        const bench = window.omBench;
        if (step < {DRAG_FRAMES}) {{
          bench.phase = 'bar';
          b.scrollTop = (b.scrollHeight - b.clientHeight) * (step + 1) / {DRAG_FRAMES};
        }} else if (step < {DRAG_FRAMES} + {WHEEL_STEPS}) {{
          bench.phase = 'wheel';
          b.dispatchEvent(new WheelEvent('wheel', {{ deltaY: -300, bubbles: true, cancelable: true }}));
        }} else {{
          // From the last row up, a page a press.
          bench.phase = 'Page Up';
          const first = step === {DRAG_FRAMES} + {WHEEL_STEPS};
          if (step === {DRAG_FRAMES} + {WHEEL_STEPS} + 1) end = rows();
          grid.dispatchEvent(new KeyboardEvent('keydown', {{ key: first ? 'End' : 'PageUp', ctrlKey: first, bubbles: true,
            cancelable: true }}));
        }}
        step += 1;
        if (step > total) return done({{ frames, end, last: rows() }});
        requestAnimationFrame(next);
      }};
      requestAnimationFrame(next);""")
    frames = run['frames'][1:]
    time.sleep(0.5)
    bench = browser.driver.execute_script('return window.omBench')
    print(f'{ROWS}-row table: the bar dragged to the end in {DRAG_FRAMES} frames, then {WHEEL_STEPS} wheel turns up, '
          f'Ctrl+End and {PAGE_STEPS - 1} Page Ups: {bench["requests"]} requests, {bench["cells"]} cells asked for '
          f'({bench["cells"] / (ROWS * 4) * 100:.4f} % of the model); rows in the page after Ctrl+End: '
          f'{min(run["end"])}..{max(run["end"])}, at the end: {min(run["last"])}..{max(run["last"])} ({len(run["last"])})')
    tasks = bench['tasks']
    longest = max(tasks, key=lambda t: t['ms'], default={'ms': 0, 'phase': '-'})
    print(f'longest task {longest["ms"]:.0f} ms (while {longest["phase"]}; {len(tasks)} tasks over 50 ms: '
          f'{", ".join(sorted(set(t["phase"] for t in tasks))) or "none"}); '
          f'frame interval: median {statistics.median(frames):.1f} ms, max {max(frames):.1f} ms')


def main():
    w2 = capture_w2()
    server = bs.Server().start()
    url = server.url('Bench')
    browser = bs.Browser()
    browser.driver.set_script_timeout(600)
    browser.driver.execute_cdp_cmd('Performance.enable', {})
    try:
        windows(browser, url, w2)
        scroll(browser, url)
    finally:
        browser.close()
        server.close()
    print('load:', open('/proc/loadavg').read().strip())


if __name__ == '__main__':
    main()
