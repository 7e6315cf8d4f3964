#!/usr/bin/env python3
"""How the companion page copes with a large library, in headless Chromium
sized as a phone, against the real server run by the test host:

  first row   time from the start of a navigation of the paired page until
              the first row of thumbnails is on screen (their pictures
              decoded, at the next frame), over several loads; the cache is
              off, so every load asks the server again
  memory      after scrolling the whole grid to the bottom a screen at a
              time: the page's JavaScript heap, its DOM, and the renderer
              process (proportional and resident), also once a memory-pressure
              signal has made Chromium empty its caches

    companion_web_bench.py <path to companion_webhost> [--items 20000] [--loads 5]

Targets: first row under 1 s, page memory under 150 MB. Not part of the tests.
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'companion_web'))
from companionweb import Host, make_driver, pair, wait_for  # noqa: E402

# Stamps, from the navigation's start, the first frame in which the first row
# of the grid shows decoded thumbnails.
FIRST_ROW_PROBE = """
(() => {
  const marks = {};
  window.__marks = marks;
  const look = (now) => {
    const cells = [...document.querySelectorAll('#grid .cell:not([hidden])')];
    if (cells.length && marks.cells === undefined) marks.cells = now;
    const row = cells.filter((c) => c.dataset.index !== undefined && Number(c.dataset.index) < 3);
    if (row.length === 3 && row.every((c) => { const i = c.querySelector('img');
                                               return i.complete && i.naturalWidth > 0; })) {
      marks.firstRow = now;
      return;
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})();
"""

# Scrolls to the bottom a screen per two frames; gives the frame intervals.
SCROLL_TO_BOTTOM = """
const done = arguments[arguments.length - 1];
const frames = [];
let last = performance.now();
const frame = () => new Promise((resolve) => requestAnimationFrame((t) => { frames.push(t - last); last = t; resolve(); }));
(async () => {
  window.scrollTo(0, 0);
  await frame();
  const started = performance.now();
  while (window.scrollY + innerHeight < document.documentElement.scrollHeight - 2) {
    window.scrollBy(0, innerHeight);
    await frame();
    await frame();
  }
  done({steps: frames.length / 2, seconds: (performance.now() - started) / 1000, frames});
})().catch((e) => done(String(e)));
"""

SCREEN_LOADED = """
const top = document.querySelector('.topbar').getBoundingClientRect().bottom;
const cells = [...document.querySelectorAll('#grid .cell:not([hidden])')].filter((c) => {
  const r = c.getBoundingClientRect(); return r.bottom > top && r.top < innerHeight; });
return cells.length > 0 && cells.every((c) => { const i = c.querySelector('img');
                                               return i.complete && i.naturalWidth > 0; });
"""


def renderer_memory(root):
    """(PSS, RSS) in MB of each renderer process started under `root`
    (chromedriver's process), largest first."""
    parents = {}
    for pid in os.listdir('/proc'):
        if pid.isdigit():
            try:
                with open(f'/proc/{pid}/stat') as f:
                    parents[int(pid)] = int(f.read().rsplit(')', 1)[1].split()[1])
            except OSError:
                continue
    under = {root}
    grew = True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in under and pid not in under:
                under.add(pid)
                grew = True
    found = []
    for pid in under:
        try:
            # Chromium rewrites its command line as one string: look inside.
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                if b'--type=renderer' not in f.read():
                    continue
            rss = pss = 0
            with open(f'/proc/{pid}/smaps_rollup') as f:
                for line in f:
                    if line.startswith('Rss:'):
                        rss = int(line.split()[1]) / 1024
                    elif line.startswith('Pss:'):
                        pss = int(line.split()[1]) / 1024
            found.append((pss, rss))
        except OSError:
            continue
    # The page's is the largest; the others are spares Chromium keeps ready.
    return sorted(found, reverse=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('host')
    parser.add_argument('--items', type=int, default=20000)
    parser.add_argument('--loads', type=int, default=5)
    args = parser.parse_args()

    started = time.monotonic()
    print(f'making and indexing a library of {args.items} items…', file=sys.stderr, flush=True)
    host = Host(os.path.abspath(args.host), args.items, timeout=3600)
    print(f'host ready in {time.monotonic() - started:.0f} s', file=sys.stderr, flush=True)
    driver = make_driver()
    rows = []
    try:
        pair(driver, host.base, host.info['code'], name='Benchmark')
        wait_for(lambda: driver.execute_script(SCREEN_LOADED), timeout=120, what='the first screen')
        renderers_before = renderer_memory(driver.service.process.pid)

        driver.execute_cdp_cmd('Network.setCacheDisabled', {'cacheDisabled': True})
        driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': FIRST_ROW_PROBE})
        first_rows, cells, phases = [], [], {}
        for _ in range(args.loads):
            driver.get(host.base + '/')
            marks = wait_for(lambda: driver.execute_script(
                'return window.__marks && window.__marks.firstRow !== undefined && window.__marks'),
                timeout=120, interval=0.05, what='the first row')
            first_rows.append(marks['firstRow'])
            cells.append(marks['cells'])
            timing = driver.execute_script(
                "const e = performance.getEntriesByType('resource').find((r) => r.name.endsWith('/api/media'));"
                "const n = performance.getEntriesByType('navigation')[0];"
                'return {script: n.domContentLoadedEventStart, asked: e ? e.startTime : -1,'
                ' came: e ? e.responseEnd : -1}')
            for key in timing:
                phases.setdefault(key, []).append(timing[key])
        driver.execute_cdp_cmd('Network.setCacheDisabled', {'cacheDisabled': False})
        rows.append(('first row of thumbnails, first load', f'{first_rows[0]:.0f} ms', '< 1000 ms'))
        rows.append((f'first row of thumbnails, median of {len(first_rows)}',
                     f'{statistics.median(first_rows):.0f} ms', '< 1000 ms'))
        rows.append(('first row of thumbnails, slowest', f'{max(first_rows):.0f} ms', '< 1000 ms'))
        rows.append(('  page parsed (DOMContentLoaded), median', f"{statistics.median(phases['script']):.0f} ms", ''))
        rows.append(('  list asked for / arrived, median',
                     f"{statistics.median(phases['asked']):.0f} / {statistics.median(phases['came']):.0f} ms", ''))
        rows.append(('  grid cells made, median', f'{statistics.median(cells):.0f} ms', ''))

        driver.execute_cdp_cmd('Performance.enable', {})
        driver.set_script_timeout(1800)
        scroll = driver.execute_async_script(SCROLL_TO_BOTTOM)
        if isinstance(scroll, str):
            raise RuntimeError(scroll)
        wait_for(lambda: driver.execute_script(SCREEN_LOADED), timeout=60, what='the last screen')
        frames = sorted(scroll['frames'])
        rows.append(('scroll to the bottom', f"{scroll['steps']:.0f} screens in {scroll['seconds']:.1f} s", ''))
        rows.append(('frame interval while scrolling, median / p95',
                     f'{statistics.median(frames):.1f} / {frames[int(len(frames) * 0.95)]:.1f} ms', ''))

        driver.execute_cdp_cmd('HeapProfiler.collectGarbage', {})
        memory = driver.execute_script(
            'return {used: performance.memory.usedJSHeapSize, total: performance.memory.totalJSHeapSize,'
            " cells: document.querySelectorAll('#grid .cell').length,"
            " nodes: document.getElementsByTagName('*').length}")
        metrics = {m['name']: m['value'] for m in driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']}
        counters = driver.execute_cdp_cmd('Memory.getDOMCounters', {})
        renderers = renderer_memory(driver.service.process.pid)
        # What of that Chromium's caches (decoded pictures, resources) give
        # back when the system is short of memory, as a phone's would be.
        driver.execute_cdp_cmd('Memory.simulatePressureNotification', {'level': 'critical'})
        time.sleep(2)
        renderers_pressed = renderer_memory(driver.service.process.pid)
        mb = 1024 * 1024
        rows.append(('JS heap used (performance.memory)', f"{memory['used'] / mb:.1f} MB", '< 150 MB'))
        rows.append(('JS heap used / total (Performance.getMetrics)',
                     f"{metrics.get('JSHeapUsedSize', 0) / mb:.1f} / {metrics.get('JSHeapTotalSize', 0) / mb:.1f} MB",
                     ''))
        rows.append(('DOM nodes (Memory.getDOMCounters)', f"{counters['nodes']}", ''))
        rows.append(('elements in the document / grid cells', f"{memory['nodes']} / {memory['cells']}", ''))
        rows.append(('event listeners', f"{counters['jsEventListeners']}", ''))
        if renderers_before:
            rows.append(("page's renderer after the first screen, PSS / RSS",
                         f'{renderers_before[0][0]:.0f} / {renderers_before[0][1]:.0f} MB', ''))
        if renderers:
            rows.append(("page's renderer after the scroll, PSS / RSS",
                         f'{renderers[0][0]:.0f} / {renderers[0][1]:.0f} MB', '< 150 MB'))
        if renderers_pressed:
            rows.append(("  the same after a memory-pressure signal, PSS / RSS",
                         f'{renderers_pressed[0][0]:.0f} / {renderers_pressed[0][1]:.0f} MB', ''))
        if renderers:
            if len(renderers) > 1:
                rows.append(('other renderers (spares), PSS each',
                             ', '.join(f'{pss:.0f}' for pss, _ in renderers[1:]) + ' MB', ''))
    finally:
        driver.quit()
        host.close()

    width = max(len(r[0]) for r in rows)
    value_width = max(len(r[1]) for r in rows)
    print(f'companion page, {args.items} items, phone-sized headless Chromium')
    print(f"{'measure'.ljust(width)}  {'value'.ljust(value_width)}  target")
    for name, value, target in rows:
        print(f'{name.ljust(width)}  {value.ljust(value_width)}  {target}')


if __name__ == '__main__':
    main()
