#!/usr/bin/env python3
"""The companion page in a real browser (headless Chromium, phone-sized,
touch) against the real companion server, run by the test host given as the
first argument: pairing, browsing, the viewer, video through range requests,
the cookie, and the end of a pairing.

    test_companion_web.py <path to companion_webhost>
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from companionweb import Host, make_driver, network_events, pair, wait_for  # noqa: E402

HOST_EXECUTABLE = None
ITEMS = 60  # twenty rows of three: enough for the grid to drop the rows scrolled past

# Recorded in every document before the page's own script runs.
WATCH_SCRIPT = """
window.__cspViolations = [];
window.__errors = [];
document.addEventListener('securitypolicyviolation',
  (e) => window.__cspViolations.push(e.violatedDirective + ' ' + (e.blockedURI || 'inline')));
window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
window.addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason)));
"""

# The cells on screen, in reading order, with what their pictures show.
VISIBLE_CELLS = """
const top = document.querySelector('.topbar').getBoundingClientRect().bottom;
return [...document.querySelectorAll('#grid .cell')]
  .filter((c) => !c.hidden)
  .map((c) => ({c, r: c.getBoundingClientRect()}))
  .filter(({r}) => r.bottom > top + 1 && r.top < innerHeight - 1 && r.width > 0)
  .sort((a, b) => a.r.top - b.r.top || a.r.left - b.r.left)
  .map(({c, r}) => {
    const img = c.querySelector('img');
    return {id: c.dataset.id, top: Math.round(r.top), left: Math.round(r.left), width: r.width,
            src: img.getAttribute('src'), loaded: img.complete && img.naturalWidth > 0,
            badge: !c.querySelector('.badge').hidden};
  });
"""

FETCH_JSON = """
const done = arguments[arguments.length - 1];
fetch(arguments[0], {credentials: 'same-origin'}).then((r) => r.json()).then(done, (e) => done(String(e)));
"""

VIEWER_STATE = """
const viewer = document.getElementById('viewer');
const img = document.getElementById('viewer-image');
const video = document.getElementById('viewer-video');
const link = document.getElementById('viewer-download');
const videoLink = document.getElementById('viewer-download-video');
return {open: !viewer.hidden,
        position: document.getElementById('viewer-position').textContent,
        title: document.getElementById('viewer-title').textContent,
        image: img && img.getAttribute('src'), imageLoaded: !!img && img.complete && img.naturalWidth > 0,
        video: video && video.getAttribute('src'),
        download: link.getAttribute('href'), downloadName: link.getAttribute('download'),
        videoDownload: videoLink.hidden ? null : videoLink.getAttribute('href'),
        videoDownloadName: videoLink.hidden ? null : videoLink.getAttribute('download')};
"""


def visible(driver, element_id):
    return driver.execute_script(
        'const e = document.getElementById(arguments[0]); return !!e && !e.hidden && e.getClientRects().length > 0',
        element_id)


class CompanionWebTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = Host(HOST_EXECUTABLE, ITEMS)
        try:
            cls.driver = make_driver()
        except Exception:
            cls.host.close()
            raise
        cls.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': WATCH_SCRIPT})
        cls.requests = []   # every URL the browser asked for
        cls.responses = {}  # URL -> [(status, headers)]
        cls.tokens = set()  # every pairing token handed out during the run

    @classmethod
    def tearDownClass(cls):
        try:
            cls.driver.quit()
        finally:
            cls.host.close()

    def tearDown(self):
        self.collect_network()
        problems = self.driver.execute_script(
            'return (window.__cspViolations || []).concat(window.__errors || [])')
        self.assertEqual(problems, [], 'the page broke its content policy or threw')

    # ---------------------------------------------------------------- helpers

    def collect_network(self):
        for method, params in network_events(self.driver):
            if method == 'Network.requestWillBeSent':
                self.requests.append(params['request']['url'])
            elif method == 'Network.responseReceived':
                response = params['response']
                headers = {k.lower(): v for k, v in response.get('headers', {}).items()}
                self.responses.setdefault(response['url'], []).append((response['status'], headers))
        self.requests.extend(self.driver.execute_script(
            "return performance.getEntriesByType('resource').map((e) => e.name)"))

    def browse(self):
        """Paired and on the grid, whatever the previous test left."""
        driver = self.driver
        if not driver.current_url.startswith(self.host.base):
            driver.get(self.host.base + '/')
        wait_for(lambda: visible(driver, 'pair-screen') or visible(driver, 'grid'), what='a screen')
        if visible(driver, 'pair-screen'):
            pair(driver, self.host.base, self.host.command('code')['code'])
        wait_for(lambda: driver.execute_script(
            "return document.querySelectorAll('#grid .cell:not([hidden])').length > 0"), what='grid cells')
        self.remember_tokens()

    def remember_tokens(self):
        self.tokens.update(device['id'] for device in self.host.command('devices')['devices'])

    def api(self, path):
        answer = self.driver.execute_async_script(FETCH_JSON, path)
        self.assertIsInstance(answer, list, f'{path} answered {answer!r}')
        return answer

    def choose(self, collection):
        self.driver.find_element('css selector', f'.chip[data-collection="{collection}"]').click()
        wait_for(lambda: self.driver.execute_script(
            "const g = document.getElementById('grid'); return g.dataset.collection === arguments[0]"
            " && document.querySelectorAll('#grid .cell:not([hidden])').length > 0", collection),
            what=f'the grid of "{collection}"')

    def loaded_screen(self):
        cells = wait_for(lambda: (lambda c: c if c and all(x['loaded'] for x in c) else None)(
            self.driver.execute_script(VISIBLE_CELLS)), what='thumbnails on screen')
        return cells

    def swipe(self, from_x, to_x, y=420):
        send = lambda kind, points: self.driver.execute_cdp_cmd(  # noqa: E731
            'Input.dispatchTouchEvent', {'type': kind, 'touchPoints': points})
        send('touchStart', [{'x': from_x, 'y': y}])
        for i in range(1, 9):
            send('touchMove', [{'x': from_x + (to_x - from_x) * i / 8, 'y': y}])
        send('touchEnd', [])

    def wait_viewer(self, position):
        seen = {}

        def there():
            seen.update(self.driver.execute_script(VIEWER_STATE))
            return seen['open'] and seen['position'] == position and dict(seen)
        try:
            return wait_for(there, what=f'the viewer at {position}')
        except AssertionError as error:
            raise AssertionError(f'{error}; the viewer: {seen}') from None

    def status_line(self):
        """The status line's text once it shows."""
        driver = self.driver
        return wait_for(lambda: visible(driver, 'status') and driver.find_element('id', 'status-text').text,
                        what='the status line')

    def assert_no_overflow(self, where):
        width = self.driver.execute_script('return [document.documentElement.scrollWidth, innerWidth]')
        self.assertLessEqual(width[0], width[1], f'horizontal overflow on {where}')

    def assert_no_token_in_urls(self):
        self.collect_network()
        self.assertTrue(self.tokens, 'no pairing token known to look for')
        for url in self.requests:
            for token in self.tokens:
                self.assertNotIn(token, url)
            if url.startswith('http'):
                self.assertTrue(url.startswith(self.host.base + '/'), f'a request left the server: {url}')

    # ---------------------------------------------------------------- tests

    def test_1_pairing(self):
        driver = self.driver
        driver.get(self.host.base + '/')
        wait_for(lambda: visible(driver, 'pair-screen'), what='the pairing form')
        self.assertFalse(visible(driver, 'grid'))
        self.assertEqual(driver.find_element('id', 'pair-code').get_attribute('inputmode'), 'numeric')
        self.assertTrue(driver.find_element('id', 'pair-name').get_attribute('value').strip(),
                        'the device name is not prefilled')
        self.assert_no_overflow('the pairing form')

        code = self.host.info['code']
        wrong = f'{(int(code) + 1) % 1000000:06d}'
        pair(driver, self.host.base, wrong)
        error = wait_for(lambda: visible(driver, 'pair-error') and driver.find_element('id', 'pair-error').text,
                         what='the pairing error')
        self.assertIn('wrong or has expired', error)
        self.assertTrue(visible(driver, 'pair-screen'))
        self.assertEqual(self.host.command('devices')['devices'], [])

        pair(driver, self.host.base, code, name='Test phone')
        wait_for(lambda: visible(driver, 'grid'), what='the grid after pairing')
        self.assertFalse(visible(driver, 'pair-screen'))
        devices = self.host.command('devices')['devices']
        self.assertEqual([d['name'] for d in devices], ['Test phone'])
        token = devices[0]['id']
        self.tokens.add(token)

        cookies = [c for c in driver.get_cookies() if c['value'] == token]
        self.assertEqual(len(cookies), 1, f'no cookie holds the pairing: {driver.get_cookies()}')
        self.assertTrue(cookies[0]['httpOnly'])
        self.assertEqual(cookies[0]['sameSite'], 'Strict')
        self.assertNotIn(token, driver.execute_script('return document.cookie'))
        self.assertNotIn(token, driver.execute_script(
            'return JSON.stringify(Object.entries(localStorage)) + JSON.stringify(Object.entries(sessionStorage))'))

        # Every answer, the page itself included, carries the content policy the
        # page was written for; the tearDown checks nothing broke it.
        self.collect_network()
        page = self.responses.get(self.host.base + '/')
        self.assertTrue(page, 'the page load was not seen')
        self.assertIn("default-src 'self'", page[-1][1].get('content-security-policy', ''))

    def test_2_grid(self):
        self.browse()
        driver = self.driver
        items = self.api('/api/media')
        self.assertEqual(len(items), ITEMS)

        all_chip = driver.find_element('css selector', '.chip[data-collection=""]')
        self.assertEqual(driver.execute_script(
            "return document.querySelector('#collections .chip').dataset.collection"), '', '"All" is not first')
        self.assertEqual(all_chip.find_element('css selector', '.chip-name').text, 'All')
        wait_for(lambda: all_chip.find_element('css selector', '.chip-count').text == str(ITEMS),
                 what='the count on "All"')
        beach = driver.find_element('css selector', '.chip[data-collection="beach"]')
        self.assertEqual(beach.find_element('css selector', '.chip-count').text, '2')
        wait_for(lambda: driver.execute_script(
            "const i = document.querySelector('.chip[data-collection=\"beach\"] img');"
            'return i.complete && i.naturalWidth > 0'), what='the cover of "beach"')

        # The cells on screen, three to a row, show the items in the server's order.
        cells = self.loaded_screen()
        first_row = [c for c in cells if c['top'] == cells[0]['top']]
        self.assertEqual(len(first_row), 3)
        self.assertEqual([c['id'] for c in cells], [item['id'] for item in items[:len(cells)]])
        for cell in cells:
            self.assertEqual(cell['src'], f"/media/{cell['id']}/thumbnail")
            self.assertEqual(cell['badge'], cell['id'] == self.host.info['videoId'], cell)
        self.assert_no_overflow('the grid')

        # At the bottom: the last items, in place, and the top rows no longer exist.
        driver.execute_script('window.scrollTo(0, document.documentElement.scrollHeight)')
        cells = self.loaded_screen()
        self.assertEqual(cells[-1]['id'], items[-1]['id'])
        start = next(i for i, item in enumerate(items) if item['id'] == cells[0]['id'])
        self.assertEqual([c['id'] for c in cells], [item['id'] for item in items[start:start + len(cells)]])
        existing = driver.execute_script(
            "return [...document.querySelectorAll('#grid .cell:not([hidden])')].map((c) => c.dataset.id)")
        self.assertNotIn(items[0]['id'], existing)
        self.assertLess(len(existing), ITEMS)

        # Back at the top through the rows in between, each row whole.
        driver.execute_script('window.scrollTo(0, 0)')
        self.assertEqual(self.loaded_screen()[0]['id'], items[0]['id'])

    def test_3_tag(self):
        self.browse()
        expected = self.api('/api/tags/beach/media')
        self.assertEqual(len(expected), 2)
        self.choose('beach')
        cells = self.loaded_screen()
        self.assertEqual([c['id'] for c in cells], [item['id'] for item in expected])
        self.assertEqual(self.driver.execute_script(
            "return document.querySelector('.chip[aria-pressed=\"true\"]').dataset.collection"), 'beach')
        self.choose('')
        self.assertGreater(len(self.loaded_screen()), 2)

    def test_4_viewer(self):
        self.browse()
        driver = self.driver
        items = self.api('/api/media')
        # Four pictures in a row with no video among them.
        k = next(i for i in range(len(items) - 3) if not any(it['hasVideo'] for it in items[i:i + 4]))
        expect = lambda i: (f'{i + 1} / {ITEMS}', f"/media/{items[i]['id']}/image")  # noqa: E731
        driver.execute_script('window.__samePage = true')

        def at(i):
            position, image = expect(i)
            state = self.wait_viewer(position)
            self.assertEqual(state['image'], image)
            self.assertEqual(state['title'], items[i]['filename'])
            return state

        driver.execute_script(
            "window.scrollTo(0, 0);"
            "document.querySelector(`#grid .cell[data-index=\"${arguments[0]}\"]`).click()", k)
        state = at(k)
        self.assertEqual(state['download'], f"/media/{items[k]['id']}/image")
        self.assertEqual(state['downloadName'], f"{items[k]['filename']}.{items[k]['imageExtension']}")
        self.assertIsNone(state['videoDownload'])
        wait_for(lambda: driver.execute_script(VIEWER_STATE)['imageLoaded'], what='the full picture')
        self.assert_no_overflow('the viewer')

        steps = [
            ('arrow right', lambda: driver.find_element('id', 'viewer').send_keys('\ue014'), k + 1),
            ('swipe left', lambda: self.swipe(320, 60), k + 2),
            ('swipe right', lambda: self.swipe(60, 320), k + 1),
            ('arrow left', lambda: driver.find_element('id', 'viewer').send_keys('\ue012'), k),
            ('next button', lambda: driver.find_element('id', 'viewer-next').click(), k + 1),
            ('previous button', lambda: driver.find_element('id', 'viewer-prev').click(), k),
            ('a short vertical drag', lambda: self.swipe(200, 210), k),
        ]
        for name, action, index in steps:
            with self.subTest(name):
                action()
                at(index)

        # Closing: the button, Escape, Back; none of them leaves the page.
        closers = [
            ('close button', lambda: driver.find_element('id', 'viewer-close').click()),
            ('escape', lambda: driver.find_element('id', 'viewer').send_keys('\ue00c')),
            ('back', lambda: driver.back()),
        ]
        for name, close in closers:
            with self.subTest(name):
                driver.execute_script(
                    "document.querySelector(`#grid .cell[data-index=\"${arguments[0]}\"]`).click()", k)
                at(k)
                close()
                wait_for(lambda: not driver.execute_script(VIEWER_STATE)['open'], what=f'{name} to close')
                self.assertTrue(driver.execute_script('return window.__samePage === true'))
                self.assertTrue(visible(driver, 'grid'))

    def test_5_video(self):
        self.browse()
        driver = self.driver
        video_id = self.host.info['videoId']
        items = self.api('/api/media')
        index = next(i for i, item in enumerate(items) if item['id'] == video_id)
        self.assertTrue(items[index]['hasVideo'])
        driver.execute_script(
            "window.scrollTo(0, 0); const i = arguments[0];"
            "window.scrollTo(0, Math.floor(i / 3) * document.querySelector('#grid .cell').offsetHeight);", index)
        wait_for(lambda: driver.execute_script(
            'return !!document.querySelector(`#grid .cell[data-id="${arguments[0]}"]:not([hidden])`)', video_id),
            what='the video cell')
        driver.execute_script(
            'document.querySelector(`#grid .cell[data-id="${arguments[0]}"]`).click()', video_id)
        state = self.wait_viewer(f'{index + 1} / {ITEMS}')
        self.assertEqual(state['video'], f'/media/{video_id}/video')
        self.assertIsNone(state['image'])
        self.assertEqual(state['videoDownload'], f'/media/{video_id}/video')
        self.assertEqual(state['videoDownloadName'], f"{items[index]['filename']}.mp4")
        self.assertEqual(state['download'], f'/media/{video_id}/image')
        self.assertTrue(driver.execute_script(
            "const v = document.getElementById('viewer-video'); return v.controls && v.playsInline"))

        played = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const v = document.getElementById('viewer-video');
            v.muted = true;
            v.play().then(() => done('ok'), (e) => done(String(e)));""")
        self.assertEqual(played, 'ok')
        wait_for(lambda: driver.execute_script(
            "return document.getElementById('viewer-video').currentTime > 0.5"), what='the video to play')

        # A seek far ahead, answered from the middle of the file.
        seeked = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const v = document.getElementById('viewer-video');
            v.addEventListener('seeked', () => done(v.currentTime), {once: true});
            v.addEventListener('error', () => done('error ' + (v.error && v.error.code)), {once: true});
            v.currentTime = 2.4;""")
        self.assertIsInstance(seeked, float, seeked)
        self.assertGreater(seeked, 2.0)
        self.collect_network()
        url = f'{self.host.base}/media/{video_id}/video'
        partial = [h for status, h in self.responses.get(url, []) if status == 206]
        self.assertTrue(partial, f'no ranged answer for the video: {self.responses.get(url)}')
        self.assertRegex(partial[0].get('content-range', ''), r'^bytes \d+-\d+/\d+$')

        driver.find_element('id', 'viewer-close').click()
        wait_for(lambda: not driver.execute_script(VIEWER_STATE)['open'], what='the viewer to close')
        self.assertTrue(driver.execute_script(
            "return !document.getElementById('viewer-video')"), 'the closed viewer kept its video')
        self.assert_no_token_in_urls()

    def test_6_unreachable(self):
        self.browse()
        driver = self.driver
        driver.execute_cdp_cmd('Network.setBlockedURLs', {'urls': ['*/api/media*']})
        try:
            driver.refresh()
            text = self.status_line()
            self.assertIn('cannot be reached', text)
            self.assertTrue(visible(driver, 'status-retry'))
        finally:
            driver.execute_cdp_cmd('Network.setBlockedURLs', {'urls': []})
        driver.find_element('id', 'status-retry').click()
        self.loaded_screen()
        self.assertFalse(visible(driver, 'status'))

    def test_7_unpairing(self):
        self.browse()
        driver = self.driver
        self.remember_tokens()
        self.assertGreaterEqual(self.host.command('unpair')['unpaired'], 1)
        driver.refresh()
        wait_for(lambda: visible(driver, 'pair-screen'), what='the pairing form after unpairing')
        self.assertFalse(visible(driver, 'grid'))
        self.assertIn('ended', driver.find_element('id', 'pair-reason').text)

        # An open page learns it at its next request too (a thumbnail still
        # loading may be the one that tells it).
        self.browse()
        self.loaded_screen()
        self.remember_tokens()
        self.host.command('unpair')
        driver.execute_script("document.querySelector('.chip[data-collection=\"beach\"]').click()")
        wait_for(lambda: visible(driver, 'pair-screen'), what='the pairing form after a request')

        # And a new code pairs again.
        self.browse()
        self.remember_tokens()
        self.assertEqual(len(self.host.command('devices')['devices']), 1)
        self.assert_no_token_in_urls()

    def test_8_no_library(self):
        self.browse()
        self.loaded_screen()
        driver = self.driver
        self.assertTrue(self.host.command('close')['closed'])
        try:
            driver.refresh()
            text = self.status_line()
            self.assertIn('No library is open', text)
            self.assertTrue(visible(driver, 'status-retry'))
        finally:
            self.assertTrue(self.host.command('reopen', timeout=90)['reopened'])
        driver.find_element('id', 'status-retry').click()
        self.loaded_screen()
        self.assertFalse(visible(driver, 'status'))


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    HOST_EXECUTABLE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
