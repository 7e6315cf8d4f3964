"""Shared by the companion page's browser test and its benchmark: the test
host process (a real library served by the real companion server) and a
phone-sized headless Chromium that only ever talks to 127.0.0.1."""

import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# Selenium comes from the system's packages; a python3 found first on PATH
# (a pyenv one, say) may not see them: run again under the system's.
try:
    import selenium  # noqa: F401
except ImportError:
    SYSTEM_PYTHON = '/usr/bin/python3'
    if os.path.exists(SYSTEM_PYTHON) and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    raise

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
PHONE_AGENT = ('Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 '
               '(KHTML, like Gecko) Chrome/126.0.0.0 Mobile Safari/537.36')
PHONE_WIDTH, PHONE_HEIGHT = 390, 844

# Selenium talks to chromedriver over HTTP on loopback: never through a proxy.
os.environ['no_proxy'] = os.environ['NO_PROXY'] = '127.0.0.1,localhost'


class Host:
    """The test host: makes `items` pictures (and one video) in a new
    library, serves it, prints one JSON line, then answers commands."""

    def __init__(self, executable, items, timeout=120):
        self.folder = tempfile.mkdtemp(prefix='lumivane-web-')
        library = os.path.join(self.folder, 'library')
        os.mkdir(library)
        self.log_path = os.path.join(self.folder, 'host.log')
        self._log = open(self.log_path, 'w')
        env = dict(os.environ)
        env.setdefault('QT_QPA_PLATFORM', 'offscreen')
        self.process = subprocess.Popen([executable, library, str(items)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self._log, text=True, env=env)
        self._lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        try:
            self.info = self._answer(timeout)
        except Exception:
            self.close()
            raise
        self.port = int(self.info['port'])
        self.base = f'http://127.0.0.1:{self.port}'

    def _read(self):
        for line in self.process.stdout:
            self._lines.put(line)
        self._lines.put(None)

    def _answer(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f'the test host did not answer in {timeout} s\n{self.log_tail()}')
            try:
                line = self._lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise RuntimeError(f'the test host ended (exit {self.process.poll()})\n{self.log_tail()}')
            line = line.strip()
            if line.startswith('{'):
                return json.loads(line)

    def command(self, name, timeout=30):
        self.process.stdin.write(name + '\n')
        self.process.stdin.flush()
        return self._answer(timeout)

    def log_tail(self, lines=30):
        try:
            with open(self.log_path, errors='replace') as log:
                return ''.join(log.readlines()[-lines:])
        except OSError:
            return ''

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write('quit\n')
                self.process.stdin.flush()
                self.process.wait(timeout=15)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self._log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def make_driver():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in (
        '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
        # Nothing but loopback resolves; nothing is fetched in the background.
        '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
        '--disable-background-networking', '--disable-component-update', '--no-first-run',
        '--no-default-browser-check', '--disable-default-apps', '--disable-sync', '--disable-extensions',
        '--disable-features=Translate,OptimizationHints,MediaRouter,DialMediaRouteProvider',
        '--autoplay-policy=no-user-gesture-required',
        f'--window-size={PHONE_WIDTH},{PHONE_HEIGHT}',
        '--enable-precise-memory-info',
    ):
        options.add_argument(flag)
    options.add_experimental_option('mobileEmulation', {
        'deviceMetrics': {'width': PHONE_WIDTH, 'height': PHONE_HEIGHT, 'pixelRatio': 3, 'touch': True},
        'userAgent': PHONE_AGENT,
    })
    options.set_capability('goog:loggingPrefs', {'performance': 'ALL', 'browser': 'ALL'})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_script_timeout(30)
    driver.execute_cdp_cmd('Network.enable', {})
    return driver


def network_events(driver):
    """The DevTools network events since the last call, as (method, params)."""
    events = []
    for entry in driver.get_log('performance'):
        message = json.loads(entry['message'])['message']
        if message.get('method', '').startswith('Network.'):
            events.append((message['method'], message.get('params', {})))
    return events


def wait_for(condition, timeout=15, interval=0.1, what='condition'):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = condition()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f'timed out after {timeout} s waiting for {what} (last: {last!r})')


def pair(driver, base, code, name=None):
    """Loads the page (on the pairing form) and pairs with `code`."""
    driver.get(base + '/')
    wait_for(lambda: driver.execute_script("return !document.getElementById('pair-screen').hidden"),
             what='the pairing form')
    code_field = driver.find_element('id', 'pair-code')
    code_field.clear()
    code_field.send_keys(code)
    if name is not None:
        field = driver.find_element('id', 'pair-name')
        field.clear()
        field.send_keys(name)
    driver.find_element('id', 'pair-button').click()


def eprint(*args):
    print(*args, file=sys.stderr, flush=True)
