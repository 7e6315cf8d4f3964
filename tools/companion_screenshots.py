#!/usr/bin/env python3
"""Pictures of the companion's web page as a phone shows it, in both colour
schemes: the pairing form, the grid, and the viewer on a picture and on a
video. Usage: companion_screenshots.py <companion_webhost> <output folder>
(pictures go to <output>/light and <output>/dark)."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'companion_web'))
import companionweb  # noqa: E402
from companionweb import wait_for  # noqa: E402


def shoot(driver, folder, name):
    time.sleep(0.6)  # transitions and pictures settle
    driver.save_screenshot(os.path.join(folder, f'companion-{name}.png'))


def main():
    host_binary, output = sys.argv[1], sys.argv[2]
    host = companionweb.Host(host_binary, 40)
    try:
        for scheme in ('light', 'dark'):
            folder = os.path.join(output, scheme)
            os.makedirs(folder, exist_ok=True)
            driver = companionweb.make_driver()
            try:
                driver.execute_cdp_cmd('Emulation.setEmulatedMedia',
                                       {'features': [{'name': 'prefers-color-scheme', 'value': scheme}]})
                driver.get(host.base + '/')
                wait_for(lambda: driver.execute_script(
                    "return !document.getElementById('pair-screen').hidden"), what='the pairing form')
                shoot(driver, folder, 'pairing')
                code = host.command('code')['code']
                companionweb.pair(driver, host.base, code)
                wait_for(lambda: driver.execute_script(
                    "const imgs = [...document.querySelectorAll('#grid .cell img')];"
                    "return imgs.length > 6 && imgs.slice(0, 6).every(i => i.complete && i.naturalWidth > 0)"),
                    timeout=30, what='the grid')
                shoot(driver, folder, 'grid')
                # The viewer on a picture (the second item), then on the video.
                driver.execute_script("document.querySelectorAll('#grid .cell')[1].click()")
                wait_for(lambda: driver.execute_script(
                    "const i = document.getElementById('viewer-image');"
                    "return i && i.complete && i.naturalWidth > 0"), what='the picture')
                shoot(driver, folder, 'viewer')
                video_id = host.info['videoId']
                driver.execute_script("history.back()")
                wait_for(lambda: driver.execute_script("return document.getElementById('viewer').hidden"),
                         what='the viewer to close')
                driver.execute_script(
                    "document.querySelector(`#grid .cell[data-id='${arguments[0]}']`).click()", video_id)
                wait_for(lambda: driver.execute_script(
                    "const v = document.getElementById('viewer-video'); return v && v.readyState >= 2"),
                    what='the video')
                driver.execute_script("const v = document.getElementById('viewer-video');"
                                      "v.muted = true; v.pause(); v.currentTime = 1.2")
                wait_for(lambda: driver.execute_script(
                    "const v = document.getElementById('viewer-video');"
                    "return !v.seeking && v.readyState >= 2"), what='the seek')
                shoot(driver, folder, 'viewer-video')
            finally:
                driver.quit()
            host.command('unpair')
    finally:
        host.close()
    print(f'Companion page pictures are in {output}/light and {output}/dark.')


if __name__ == '__main__':
    main()
