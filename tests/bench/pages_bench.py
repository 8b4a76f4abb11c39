#!/usr/bin/env python3
"""The full report page's junk list in headless Chromium, against reading the same file's text.

    pages_bench.py <plug-in folder>

For each length: how long the page takes from the click on the junk list to its first rows drawn
(to be under the time it takes to read the file at all, so that the list appears at once at any
length), and to the count per folder, each as a ratio of the time the same page takes to read the
junk report's text whole (an XMLHttpRequest, nothing done with the text) in the same run.
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'pages'))
from test_pages import chromium, long_junk_report, sample_report  # noqa: E402

JUNK_NAME = '2024-05-18-09-41-09-systrash.xml'
FOLDERS = ['C:\\Windows\\Temp', 'C:\\Users\\王\\AppData\\Local\\Temp', 'D:\\cache']
ROUNDS = 3

# Times, from the click, when the first rows are in and drawn (the frame after they joined the
# page) and when the list is whole; what the bench polls for.
WATCH = """
var box = document.querySelector('.junk');
window.__junk = {};
var seen = window.__junk;
new MutationObserver(function () {
    if (!seen.rows && box.querySelector('.paged tbody tr')) {
        seen.rows = performance.now() - window.__t0;
        requestAnimationFrame(function () { setTimeout(function () { seen.drawn = performance.now() - window.__t0; }, 0); });
    }
    if (!seen.whole && box.getAttribute('data-loaded')) seen.whole = performance.now() - window.__t0;
}).observe(box, { childList: true, subtree: true, attributes: true });
// The longest the page went without running a timer: how long it stood frozen.
var last = performance.now();
seen.stall = 0;
var ticker = setInterval(function () {
    var now = performance.now();
    seen.stall = Math.max(seen.stall, now - last);
    last = now;
    if (seen.whole) clearInterval(ticker);
}, 5);
window.__t0 = performance.now();
document.querySelector('.junk-head button').click();
"""

READ_TEXT = """
var done = arguments[arguments.length - 1];
var t0 = performance.now();
var xhr = new XMLHttpRequest();
xhr.open('GET', '../' + arguments[0], true);
xhr.onreadystatechange = function () {
    if (xhr.readyState === 4) done([performance.now() - t0, xhr.responseText.length]);
};
xhr.send(null);
"""


def median(values):
    return sorted(values)[len(values) // 2]


def report(name, ours, baseline, target=None):
    ratio = ours / baseline if baseline > 0 else 0
    verdict = '' if target is None else '   target <= %.1fx  %s' % (target, 'ok' if ratio <= target else 'OVER')
    print('%-44s ours %9.2f ms   baseline %9.2f ms   ratio %6.2fx%s' % (name, ours, baseline, ratio, verdict))


def main(plugin):
    root = tempfile.mkdtemp(prefix='snvo_pages_bench_')
    html = os.path.join(root, 'common', 'Reports', 'html')
    shutil.copytree(os.path.join(plugin, 'common', 'Reports', 'html'), html)
    with open(os.path.join(html, 'Sanovo.xml'), 'wb') as f:
        f.write(sample_report().encode('gb2312'))
    driver = chromium(os.path.join(root, 'profile'))
    driver.set_script_timeout(120)
    try:
        for files in (100000, 300000):
            with open(os.path.join(root, 'common', 'Reports', JUNK_NAME), 'wb') as f:
                f.write(long_junk_report(files, FOLDERS))
            read, drawn, whole, stall = [], [], [], []
            for _ in range(ROUNDS):
                driver.get('file://' + os.path.join(html, 'report.htm'))
                while not driver.execute_script("return document.getElementById('Content').getAttribute('data-loaded');"):
                    pass
                read.append(driver.execute_async_script(READ_TEXT, JUNK_NAME)[0])
                driver.execute_script(WATCH)
                while True:
                    seen = driver.execute_script('return window.__junk;')
                    if seen.get('drawn') and seen.get('whole'):
                        break
                drawn.append(seen['drawn'])
                whole.append(seen['whole'])
                stall.append(seen['stall'])
            label = '%d-file junk list' % files
            report(label + ', first rows drawn', median(drawn), median(read), 1.0)
            report(label + ', counted per folder', median(whole), median(read))
            print('  %s: first rows drawn in %.2f s, counted in %.2f s, file read in %.2f s; '
                  'the page stood still for at most %.2f s' % (label, median(drawn) / 1e3, median(whole) / 1e3,
                                                               median(read) / 1e3, median(stall) / 1e3))
    finally:
        driver.quit()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit('usage: pages_bench.py <plug-in folder>')
    main(sys.argv[1])
