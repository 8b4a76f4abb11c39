#!/usr/bin/env python3
"""Pictures of the report pages as the plug-in shows them, with a realistic sample report.

    pages.py [--plugin <plug-in folder>] [--out <folder>]

Writes report-summary.png ("summarize.htm") and report-full.png ("report.htm", as the full-report
window shows it, repair enabled). The pages come from the built plug-in folder and are opened in
headless Chromium from a throwaway copy, so the plug-in folder is left as it is.
"""
import argparse
import base64
import os
import shutil
import sys
import tempfile
import time

try:
    from selenium import webdriver
except ImportError:  # Debian installs the bindings for its own interpreter
    sys.path.append('/usr/lib/python3/dist-packages')
    from selenium import webdriver
from selenium.webdriver.chrome.service import Service

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLE = os.path.join(ROOT, 'tests', 'pages', 'sample_report.xml')

# The full-report window offers StartRepair to its page; so does this picture.
WINDOW_EXTERNAL = ("Object.defineProperty(window, 'external', "
                   "{ value: { StartRepair: function () { return true; } }, configurable: true });")

SHOTS = [('summarize.htm', 'report-summary.png', 760, 560), ('report.htm', 'report-full.png', 900, None)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--plugin', default=os.path.join(ROOT, 'build', 'plugin'))
    parser.add_argument('--out', default=os.path.join(ROOT, 'docs', 'screenshots'))
    args = parser.parse_args()

    pages = os.path.join(args.plugin, 'common', 'Reports', 'html')
    if not os.path.isfile(os.path.join(pages, 'report.htm')):
        sys.exit('no report pages in %s: build the plug-in first' % pages)
    os.makedirs(args.out, exist_ok=True)

    work = tempfile.mkdtemp(prefix='snvo_shots_')
    try:
        html = os.path.join(work, 'html')
        os.makedirs(html)
        for name in os.listdir(pages):
            if name.endswith(('.htm', '.js', '.css')):
                shutil.copy(os.path.join(pages, name), html)
        with open(SAMPLE, encoding='utf-8') as f:
            sample = f.read()
        with open(os.path.join(html, 'Sanovo.xml'), 'wb') as f:
            f.write(sample.encode('gb2312'))

        options = webdriver.ChromeOptions()
        for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update', '--disable-sync',
                     '--allow-file-access-from-files', '--hide-scrollbars', '--window-size=900,700',
                     '--user-data-dir=' + os.path.join(work, 'profile')):
            options.add_argument(flag)
        options.binary_location = '/usr/bin/chromium'
        driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver', log_path=os.devnull), options=options)
        try:
            driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': WINDOW_EXTERNAL})
            for page, picture, width, height in SHOTS:
                shoot(driver, os.path.join(html, page), os.path.join(args.out, picture), width, height)
        finally:
            driver.quit()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def shoot(driver, page, picture, width, height):
    driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                           {'width': width, 'height': height or 700, 'deviceScaleFactor': 1, 'mobile': False})
    driver.get('file://' + page)
    deadline = time.time() + 10
    while not driver.execute_script("return document.getElementById('Content').getAttribute('data-loaded');"):
        if time.time() > deadline:
            sys.exit('%s did not finish loading' % page)
        time.sleep(0.05)
    if height is None:
        height = min(2400, driver.execute_script('return document.documentElement.scrollHeight;'))
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': False})
    shot = driver.execute_cdp_cmd('Page.captureScreenshot', {'format': 'png'})
    with open(picture, 'wb') as f:
        f.write(base64.b64decode(shot['data']))
    print(picture)


if __name__ == '__main__':
    main()
