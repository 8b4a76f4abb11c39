#!/usr/bin/env python3
"""The report pages in headless Chromium.

    test_pages.py <plug-in folder>

The pages are copied from the built plug-in folder into a throwaway plug-in folder of their own,
with reports written in the encodings the plug-in writes them (gb2312, and UTF-16 for the remote
copy), and opened from file:// addresses as the plug-in's windows open them.
"""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest
from xml.sax.saxutils import quoteattr

try:
    from selenium import webdriver
except ImportError:  # Debian installs the bindings for its own interpreter
    sys.path.append('/usr/lib/python3/dist-packages')
    from selenium import webdriver
from selenium.webdriver.chrome.service import Service

HERE = os.path.dirname(os.path.abspath(__file__))
PLUGIN = None  # set from the command line

PAGE_FILES = ('.htm', '.js', '.css')

# Set by the hostile texts below if the page ever ran them.
FLAG_SCRIPT = 'window.__ran = 0;'

FAKE_EXTERNAL = """
(function () {
    var calls = [];
    window.__repairCalls = calls;
    var fake = { StartRepair: function (command) { calls.push(String(command)); return true; } };
    Object.defineProperty(window, 'external', { value: fake, configurable: true });
})();
"""


def case_table(name):
    """(left, right) pairs of a shared case table: one case a line, "left => right", # comments."""
    with open(os.path.join(HERE, name), encoding='utf-8') as f:
        lines = [line.strip() for line in f]
    return [tuple(part.strip() for part in line.split(' => ')) for line in lines if line and not line.startswith('#')]


def sample_report():
    with open(os.path.join(HERE, 'sample_report.xml'), encoding='utf-8') as f:
        return f.read()


def chromium(profile):
    """Headless Chromium reading file:// pages as the plug-in's windows open them."""
    options = webdriver.ChromeOptions()
    for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--allow-file-access-from-files', '--window-size=1000,800', '--user-data-dir=' + profile):
        options.add_argument(flag)
    options.binary_location = '/usr/bin/chromium'
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver', log_path=os.devnull), options=options)


def long_junk_report(files, folders):
    """A junk report as the plug-in writes it, gb2312: file i in folders[i % len(folders)], 1000 + i % 7 bytes."""
    rows = ''.join('<Item id="%d" type="临时文件" data="%s\\~DF%06d.tmp" size="%d" innertype="1" fixed="0" />\n'
                   % (i, folders[i % len(folders)], i, 1000 + i % 7) for i in range(files))
    return ('<?xml version="1.0" encoding="gb2312" standalone="yes" ?>\n<Report version="1.1">'
            '<Performance name="p" id="006"><Refuse name="r" id="006004">%s</Refuse></Performance></Report>\n'
            % rows).encode('gb2312')


def check(element, name, check_id, items, summary=None, extra=''):
    rows = ''.join('<Item %s />' % ' '.join('%s=%s' % (k, quoteattr(v)) for k, v in item) for item in items)
    summary_xml = '<summary desc=%s value="%d" />' % (quoteattr(summary), len(items)) if summary else ''
    return '<%s name=%s id="%s" %s totalchecked="%d" result="0">%s%s</%s>' % (
        element, quoteattr(name), check_id, extra, len(items), summary_xml, rows, element)


def report(categories, pc_name='PC', time_text='2024-05-18 09:41:07', message='', info_rows=''):
    """A check report; categories: [(element, name, id, checks xml)]."""
    body = ''.join('<%s name=%s id="%s">%s</%s>' % (e, quoteattr(n), i, c, e) for e, n, i, c in categories)
    return ('<?xml version="1.0" encoding="gb2312" standalone="yes" ?>\n'
            '<Report version="1.1" orifile="C:\\r.xml" succeed="1" failed="0">%s'
            '<ReportInfo name="报告信息" id="000"><time name="t" value=%s /><pcname name="p" value=%s />'
            '<ip name="i" value="10.0.0.1" /><desc name="d" category="1" items="3" err="2" noerr="1" />%s'
            '</ReportInfo><Result id="99999" cmdName="SanovoCheck" DateTime=%s nResult="0" ErrMsg=%s status="0" />'
            '</Report>\n') % (body, quoteattr(time_text), quoteattr(pc_name), info_rows, quoteattr(time_text),
                              quoteattr(message))


def repair_report(date_time, pids):
    """pids: [(check id, [(item name, result)])]"""
    body = ''.join('<PID id="%s">%s</PID>' % (pid, ''.join('<Item name=%s result="%s" />' % (quoteattr(n), r)
                                                            for n, r in items)) for pid, items in pids)
    return ('<?xml version="1.0" encoding="gb2312" standalone="yes" ?>\n<RepairReport version="1.1">%s'
            '<Result id="99999" cmdName="SanovoRepair" DateTime="%s" nResult="0" ErrMsg="修复成功" status="0" />'
            '</RepairReport>\n') % (body, date_time)


def to_utf16(xml_text):
    """The remote copy as the plug-in converts it: a UTF-16 declaration line, then the same lines."""
    lines = xml_text.split('\n', 1)
    text = '<?xml version="1.0" encoding="UTF-16" standalone="yes" ?>\n' + (lines[1] if len(lines) > 1 else '')
    return b'\xff\xfe' + text.encode('utf-16-le')


HOSTILE = [
    '<img src=x onerror="window.__ran=1">',
    '<script>window.__ran=2</script>',
    '" onmouseover="window.__ran=3" x="',
    "' onclick='window.__ran=4",
    ']]><b id="injected">bold</b>',
    'javascript:window.__ran=5',
]


def hostile_report():
    items = [[('id', str(i)), ('name', text), ('path', text), ('status', text), ('innerid', '1'), ('fixed', '0')]
             for i, text in enumerate(HOSTILE)]
    process = check('Process', HOSTILE[0], '005004', items, summary=HOSTILE[1])
    facts = '<PC name=%s id="001001" totalchecked="1" result="0"><cpu name=%s value=%s /></PC>' % (
        quoteattr(HOSTILE[2]), quoteattr(HOSTILE[3]), quoteattr(HOSTILE[4]))
    return report([('Conventional', HOSTILE[5], '001', facts), ('Security', HOSTILE[2], '005', process)],
                  pc_name=HOSTILE[0], message=HOSTILE[1],
                  info_rows='<Security name=%s category="1" items="6" err="6" noerr="0" />' % quoteattr(HOSTILE[4]))


# What the WebBrowser control's script engine cannot parse or run; one such token breaks a page there
# while it still works in Chromium.
LATER_THAN_ES5 = re.compile(r'(?<![.\w])(let|const|class|async|await|fetch|Promise|Symbol|Map|Set)\b|=>|`|\.\.\.')
COMMENTS_AND_STRINGS = re.compile(r"/\*.*?\*/|//[^\n]*|" + r"'(?:\\.|[^'\\\n])*'" + r'|"(?:\\.|[^"\\\n])*"', re.S)


class Scripts(unittest.TestCase):
    def test_page_scripts_stay_within_es5(self):
        sources = []
        for folder in (os.path.join(PLUGIN, 'common', 'Reports', 'html'), os.path.join(PLUGIN, 'common', 'html', 'remotecheck')):
            for name in sorted(os.listdir(folder)):
                if name.endswith(('.js', '.htm')):
                    with open(os.path.join(folder, name), encoding='utf-8') as f:
                        text = f.read()
                    if name.endswith('.htm'):
                        text = '\n'.join(re.findall(r'<script[^>]*>(.*?)</script>', text, re.S))
                    sources.append((name, text))
        self.assertTrue(any(name.endswith('.js') for name, _ in sources))
        for name, text in sources:
            code = COMMENTS_AND_STRINGS.sub('""', text)
            with self.subTest(file=name):
                self.assertEqual([m.group(0) for m in LATER_THAN_ES5.finditer(code)], [])


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix='snvo_pages_')
        cls.html = os.path.join(cls.root, 'common', 'Reports', 'html')
        cls.remote = os.path.join(cls.root, 'common', 'html', 'remotecheck')
        for src, dst in ((os.path.join(PLUGIN, 'common', 'Reports', 'html'), cls.html),
                         (os.path.join(PLUGIN, 'common', 'html', 'remotecheck'), cls.remote)):
            os.makedirs(dst)
            for name in os.listdir(src):
                if name.endswith(PAGE_FILES):
                    shutil.copy(os.path.join(src, name), dst)
        os.makedirs(os.path.join(cls.root, 'rmresult'))
        cls.driver = chromium(os.path.join(cls.root, 'profile'))
        cls.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': FLAG_SCRIPT})

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        for path in (os.path.join(self.html, 'Sanovo.xml'), os.path.join(self.html, 'repairreport.xml'),
                     os.path.join(self.root, 'rmresult', 'Sanovo.xml')):
            if os.path.exists(path):
                os.remove(path)
        self.injected = []

    def tearDown(self):
        self.uninject()

    def uninject(self):
        for identifier in self.injected:
            self.driver.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': identifier})
        self.injected = []

    # --- helpers ---

    def write(self, relative, data):
        path = os.path.join(self.root, relative)
        with open(path, 'wb') as f:
            f.write(data.encode('gb2312') if isinstance(data, str) else data)

    def write_report(self, xml_text):
        self.write('common/Reports/html/Sanovo.xml', xml_text)

    def inject(self, script):
        """Runs script before the page's own on every page opened until the case ends."""
        answer = self.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': script})
        self.injected.append(answer['identifier'])

    def fake_external(self):
        self.inject(FAKE_EXTERNAL)

    def open(self, relative, query=''):
        url = 'file://' + os.path.join(self.root, relative) + query
        self.driver.get(url)
        deadline = time.time() + 10
        state = None
        while time.time() < deadline:
            state = self.js("var c = document.getElementById('Content'); return c && c.getAttribute('data-loaded');")
            if state:
                return state
            time.sleep(0.05)
        self.fail('%s never finished loading' % relative)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for(self, script, seconds=10):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.js(script):
                return
            time.sleep(0.05)
        self.fail('never true: ' + script)

    def text(self, selector='#Content'):
        return self.js('var n = document.querySelector(arguments[0]); return n ? n.textContent : null;', selector)

    # --- cases ---

    def test_gb2312_report_renders_chinese_texts(self):
        self.write_report(sample_report())
        self.assertEqual(self.open('common/Reports/html/summarize.htm'), 'yes')
        text = self.text()
        for expected in ('研发部-王工', '2024-05-18 09:41:07', '192.168.1.23', '本次共检查 6 个类别、391 个项目，发现 322 个问题。',
                         '安全检查', '性能检查'):
            self.assertIn(expected, text)
        numbers = self.js("return [].map.call(document.querySelectorAll('.total .number'), "
                          "function (n) { return n.textContent; });")
        self.assertEqual(numbers, ['391', '322', '69'])
        # One bar per category, as wide as its share of problems; none for a category without any.
        widths = self.js("return [].map.call(document.querySelectorAll('.bar-fill'), "
                         "function (n) { return n.style.width; });")
        self.assertEqual(widths, ['0%', '2%', '0%', '0%', '45%', '99%'])

        self.assertEqual(self.open('common/Reports/html/report.htm'), 'yes')
        text = self.text()
        for expected in ('可疑进程', 'svch0st.exe', 'C:\\Users\\wang\\AppData\\Roaming\\svch0st.exe', '浏览器首页',
                         'Intel(R) HD Graphics 4600', '发现 312 个垃圾文件，共 184320 KB'):
            self.assertIn(expected, text)

    def test_report_texts_never_run_as_markup(self):
        self.write_report(hostile_report())
        self.write('rmresult/Sanovo.xml', to_utf16(hostile_report()))
        for page in ('common/Reports/html/summarize.htm', 'common/Reports/html/report.htm',
                     'common/html/remotecheck/Sanovo.htm'):
            with self.subTest(page=page):
                self.assertEqual(self.open(page), 'yes')
                # Every image of the page, an injected one included, has loaded or failed by then.
                self.wait_for("return document.readyState === 'complete' && "
                              "Array.prototype.every.call(document.images, function (i) { return i.complete; });")
                self.assertEqual(self.js('return window.__ran;'), 0)
                injected = self.js("return document.querySelectorAll('#Content img, #Content script, #Content b, "
                                   "#Content [onmouseover], #Content [onclick], #Content a').length;")
                self.assertEqual(injected, 0)
                text = self.text()
                self.assertIn(HOSTILE[0], text)
                if page.endswith('summarize.htm'):
                    self.assertIn(HOSTILE[1], text)  # the summary sentence
                    self.assertIn(HOSTILE[4], text)  # a category name
                else:
                    for hostile in HOSTILE:
                        self.assertIn(hostile, text)

    def test_repair_selected_hands_the_command_to_the_window(self):
        self.fake_external()
        self.write_report(sample_report())
        self.assertEqual(self.open('common/Reports/html/report.htm'), 'yes')
        # Only repairable problems get a box: two suspicious processes, one browser setting, three
        # registry entries, the junk files as a whole and one start-up entry.
        self.assertEqual(self.js("return document.querySelectorAll('input.choice').length;"), 8)
        self.js("document.getElementById('RepairSelected').click();")
        self.assertEqual(self.js('return window.__repairCalls;'), [])
        self.assertIn('请先勾选', self.text('#RepairStatus'))

        self.js("""
            var rows = document.querySelectorAll('tr.problem');
            for (var i = 0; i < rows.length; i++) {
                var box = rows[i].querySelector('input.choice');
                var text = rows[i].textContent;
                if (box && (text.indexOf('update_helper.exe') >= 0 || text.indexOf('svch0st.exe') >= 0)) box.click();
            }
            document.querySelector('.whole input.choice').click();
            document.getElementById('RepairSelected').click();""")
        self.assertEqual(self.js('return window.__repairCalls;'), ['005004-1-3/006004/'])
        self.assertTrue(self.js("return document.getElementById('RepairSelected').disabled;"))

    def test_repair_command_grammar_table(self):
        # The same table the native view's tests read.
        self.open('common/Reports/html/InitHtml.htm')
        for ticks, expected in case_table('repair_command_cases.txt'):
            selections = []
            for tick in ticks.split():
                if tick == '-':
                    continue
                check_id, _, item_id = tick.partition(':')
                selections.append({'checkId': check_id, 'itemId': item_id if item_id else None})
            with self.subTest(ticks=ticks):
                self.assertEqual(self.js('return SnvoReport.buildRepairCommand(arguments[0]);', selections),
                                 '' if expected == '-' else expected)

    def test_same_ticks_make_the_same_command_as_the_native_view(self):
        for ticks, expected in case_table('tick_cases.txt'):
            with self.subTest(ticks=ticks):
                self.fake_external()
                self.write_report(sample_report())
                self.open('common/Reports/html/report.htm')
                if ticks == '*':
                    self.js("document.querySelector('.select-all input').click();")
                for text in ticks.split('|') if ticks != '*' else []:
                    ticked = self.js("""
                        var rows = document.querySelectorAll('tr.problem');
                        for (var i = 0; i < rows.length; i++) {
                            var box = rows[i].querySelector('input.choice');
                            if (box && rows[i].textContent.indexOf(arguments[0]) >= 0) { box.click(); return true; }
                        }
                        return false;""", text)
                    self.assertTrue(ticked, text)
                self.js("document.getElementById('RepairSelected').click();")
                self.assertEqual(self.js('return window.__repairCalls;'), [expected])

    # --- the junk list ---

    JUNK_NAME = '2024-05-18-09-41-09-systrash.xml'

    def open_junk_list(self, junk_bytes):
        """Writes a junk report beside the pages' report, opens the full report and its junk list;
        gives the list's final state once it has one."""
        self.write('common/Reports/' + self.JUNK_NAME, junk_bytes)
        self.write_report(sample_report())
        self.open('common/Reports/html/report.htm')
        self.js("document.querySelector('.junk-head button').click();")
        self.wait_for("return document.querySelector('.junk').getAttribute('data-loaded');", seconds=30)
        return self.js("return document.querySelector('.junk').getAttribute('data-loaded');")

    def junk_rows(self):
        return self.js("return [].map.call(document.querySelectorAll('.junk .paged > table.items:not(.folders) tbody tr'),"
                       " function (r) { return r.textContent; });")

    def test_a_long_junk_list_shows_a_page_at_a_time(self):
        files = 100000
        folders = ['C:\\Windows\\Temp', 'C:\\Users\\王\\AppData\\Local\\Temp', 'D:\\cache']
        self.assertEqual(self.open_junk_list(long_junk_report(files, folders)), 'yes')
        shown = self.junk_rows()
        self.assertEqual(len(shown), 200)
        self.assertTrue(all('~DF%06d.tmp' % i in row and '临时文件' in row for i, row in enumerate(shown)))
        self.assertEqual(self.text('.junk .more .count'), '已显示 200 / 共 100000')
        # Count and size per folder, worked out from the rows written above: every third file to a
        # folder, sizes cycling 1000..1006 bytes, about 33.43 million bytes a folder.
        folder_rows = self.js("return [].map.call(document.querySelectorAll('.junk table.folders tbody tr'), "
                              "function (r) { return [].map.call(r.cells, function (c) { return c.textContent; }); });")
        self.assertEqual(folder_rows, [[folders[0], '33334', '31.9 MB'], [folders[1], '33333', '31.9 MB'],
                                       [folders[2], '33333', '31.9 MB']])
        self.js("document.querySelector('.junk .more button').click();")
        shown = self.junk_rows()
        self.assertEqual(len(shown), 400)
        self.assertIn('~DF000399.tmp', shown[399])
        self.assertEqual(self.text('.junk .more .count'), '已显示 400 / 共 100000')

    def test_junk_reports_in_every_form_list_the_same_files(self):
        def junk(items, comment=''):
            body = ''.join('<Item id="%d" type="t" data=%s size="%s" innertype="1" fixed="0" />' % (i, quoteattr(d), s)
                           for i, (d, s) in enumerate(items))
            return ('<?xml version="1.0" encoding="gb2312" standalone="yes" ?>\n<Report version="1.1">'
                    '<Performance name="p" id="006"><Refuse name="r" id="006004">%s%s</Refuse></Performance>'
                    '</Report>\n' % (comment, body)).encode('gb2312')
        # What a parser makes of each value, written out by hand; the last name ends like the start
        # of the next attribute and must not be taken for it.
        odd = [('C:\\R&D\\<img src=x onerror="window.__ran=9">.tmp', '10'), ("C:\\it's\\a>b.tmp", '20'),
               ('C:\\中文\\x.tmp', '30'), ('C:\\t\\a size=', '40')]
        escaped = junk(odd).replace(b'C:\\\xd6\xd0\xce\xc4', b'C:\\&#x4E2D;&#25991;').replace(
            b'data="C:\\it\'s\\a&gt;b.tmp"', b"data='C:\\it&apos;s\\a>b.tmp'")
        self.assertTrue(b'&#x4E2D;&#25991;' in escaped and b"data='" in escaped)
        many = [('D:\\t\\f%03d.tmp' % i, '1') for i in range(250)]
        many_texts = [d for d, _ in many]
        cases = [
            ('escaped values', escaped, 'yes', [d for d, _ in odd], [['C:\\R&D', '1', '10 B'],
                                                                  ["C:\\it's", '1', '20 B'], ['C:\\中文', '1', '30 B'],
                                                                  ['C:\\t', '1', '40 B']]),
            ('a comment, read by the parser', junk(odd, '<!-- x -->'), 'yes', [d for d, _ in odd], None),
            ('the control parses it whole', escaped, 'control', [d for d, _ in odd], [['C:\\R&D', '1', '10 B'],
                                                                      ["C:\\it's", '1', '20 B'], ['C:\\中文', '1', '30 B'],
                                                                      ['C:\\t', '1', '40 B']]),
            ('a page and a part', junk(many), 'yes', many_texts, [['D:\\t', '250', '250 B']]),
            ('no files', junk([]), 'yes', [], None),
            ('cut short', junk(many)[:-200], 'failed', [], None),
            ('tags that do not nest', junk(odd).replace(b'</Performance>', b'</Perf>'), 'failed', [], None),
            ('no junk-file check', junk(odd).replace(b'006004', b'006003'), 'failed', [], None),
        ]
        for name, data, state, files, folders in cases:
            with self.subTest(case=name):
                self.uninject()
                if state == 'control':
                    # What the page takes for the WebBrowser control, whose request object it does
                    # not trust to decode a file's text.
                    self.inject('window.ActiveXObject = function () { throw new Error("none here"); };')
                    state = 'yes'
                self.assertEqual(self.open_junk_list(data), state)
                if state == 'failed':
                    self.assertIn('无法读取垃圾文件清单', self.text('.junk'))
                    continue
                if not files:
                    self.assertIn('没有记录', self.text('.junk'))
                    continue
                if len(files) > 200:
                    self.js("document.querySelector('.junk .more button').click();")
                shown = self.junk_rows()
                self.assertEqual(len(shown), len(files))
                self.assertTrue(all(f in row for f, row in zip(files, shown)), shown)
                self.assertFalse(self.js("return document.querySelector('.junk .more button').offsetParent !== null;"))
                self.assertEqual(self.js('return window.__ran;'), 0)
                self.assertEqual(self.js("return document.querySelectorAll('.junk img').length;"), 0)
                if folders:
                    self.assertEqual(self.js(
                        "return [].map.call(document.querySelectorAll('.junk table.folders tbody tr'), function (r) {"
                        " return [].map.call(r.cells, function (c) { return c.textContent; }); });"), folders)

    def test_select_all_takes_every_repairable_problem(self):
        self.fake_external()
        self.write_report(sample_report())
        self.open('common/Reports/html/report.htm')
        self.js("document.querySelector('.select-all input').click(); document.getElementById('RepairSelected').click();")
        self.assertEqual(self.js('return window.__repairCalls;'),
                         ['005004-1-3/005007-0/006003-0-1-2/006004/006005-1/'])

    def test_without_the_window_the_repair_is_disabled(self):
        self.write_report(sample_report())
        self.open('common/Reports/html/report.htm')
        self.assertTrue(self.js("return document.getElementById('RepairSelected').disabled;"))
        self.assertIn('报告窗口', self.text('#RepairStatus'))
        self.assertTrue(self.js("return [].every.call(document.querySelectorAll('input.choice'), "
                                "function (b) { return b.disabled; });"))

    def test_last_repair_results_belong_to_later_repairs_only(self):
        later = repair_report('2024-05-18 10:02:00', [
            ('005004', [('C:\\Users\\wang\\AppData\\Roaming\\svch0st.exe', '0'),
                        ('C:\\Users\\wang\\AppData\\Local\\Temp\\update_helper.exe', '2')]),
            ('006004', [('共清理 312 个系统垃圾文件，共释放 180 M 磁盘空间。', '0')])])
        cases = [('later', later, True), ('earlier', later.replace('2024-05-18 10:02:00', '2024-05-17 08:00:00'), False)]
        for name, xml_text, shown in cases:
            with self.subTest(case=name):
                self.fake_external()
                self.write_report(sample_report())
                self.write('common/Reports/html/repairreport.xml', xml_text)
                self.open('common/Reports/html/report.htm')
                repair = self.text('.repair')
                if not shown:
                    self.assertIsNone(repair)
                    continue
                self.assertIn('共清理 312 个系统垃圾文件', repair)
                self.assertIn('修复失败', repair)
                # The repaired process loses its box; the failed one keeps it for another try.
                rows = self.js("""return [].map.call(document.querySelectorAll('tr.problem'), function (r) {
                    return [r.textContent, !!r.querySelector('input.choice')]; });""")
                svch0st = [has_box for text, has_box in rows if 'svch0st.exe' in text]
                helper = [has_box for text, has_box in rows if 'update_helper.exe' in text]
                self.assertEqual((svch0st, helper), ([False], [True]))

    def test_junk_files_are_read_from_their_own_report_on_request(self):
        junk = report([('Performance', '性能检查', '006', check('Refuse', '系统垃圾', '006004', [
            [('id', '0'), ('type', '临时文件'), ('data', 'C:\\Windows\\Temp\\~DF12.tmp'), ('size', '4096'),
             ('innertype', '1'), ('fixed', '0')]], summary='发现 1 个垃圾文件'))])
        self.write('common/Reports/2024-05-18-09-41-09-systrash.xml', junk)
        cases = [('2024-05-18-09-41-09-systrash.xml', True), ('..\\2024-05-18-09-41-09-systrash.xml', False),
                 ('../Reports/2024-05-18-09-41-09-systrash.xml', False)]
        for name, listed in cases:
            with self.subTest(name=name):
                self.write_report(sample_report().replace('2024-05-18-09-41-09-systrash.xml', name))
                self.open('common/Reports/html/report.htm')
                if not listed:
                    self.assertIsNone(self.text('.junk-head'))
                    continue
                self.js("document.querySelector('.junk-head button').click();")
                deadline = time.time() + 5
                while not self.text('.junk .paged') and time.time() < deadline:
                    time.sleep(0.05)
                self.assertIn('C:\\Windows\\Temp\\~DF12.tmp', self.text('.junk .paged'))

    def test_empty_state_pages(self):
        cases = [('InitHtml.htm', '', '选择一份报告后'), ('no_select_report.htm', '', '请在上方的列表中选择一份报告'),
                 ('no_select_report.htm', '?lang=en', 'Choose a report in the list above')]
        for page, query, expected in cases:
            with self.subTest(page=page, query=query):
                self.assertEqual(self.open('common/Reports/html/' + page, query), 'yes')
                self.assertIn(expected, self.text())

    def test_missing_or_unfit_reports_say_so(self):
        doctype = ('<?xml version="1.0" encoding="gb2312"?>\n<!DOCTYPE Report [<!ENTITY x "比尔">]>\n'
                   '<Report><ReportInfo><pcname value="&x;" /></ReportInfo></Report>\n')
        cases = [('missing', None, '无法读取'), ('not xml', '<Report><unclosed></Report>', '无法读取'),
                 ('doctype', doctype, '无法读取'),
                 ('other root', '<?xml version="1.0" encoding="gb2312"?>\n<Catalog />', '不是检查报告')]
        for name, xml_text, expected in cases:
            with self.subTest(case=name):
                self.setUp()
                if xml_text is not None:
                    self.write_report(xml_text)
                for page in ('summarize.htm', 'report.htm'):
                    self.assertEqual(self.open('common/Reports/html/' + page), 'failed')
                    self.assertIn(expected, self.text())

    def test_remote_page_reads_the_utf16_copy(self):
        self.write('rmresult/Sanovo.xml', to_utf16(sample_report()))
        self.assertEqual(self.open('common/html/remotecheck/Sanovo.htm'), 'yes')
        text = self.text()
        for expected in ('研发部-王工', '可疑进程', 'svch0st.exe', '本次共检查 6 个类别'):
            self.assertIn(expected, text)
        self.assertEqual(self.js("return document.querySelectorAll('input').length;"), 0)

        repair = repair_report('2024-05-18 10:02:00', [('006003', [('HKCR\\.rmvb', '0'), ('HKCR\\.old', '1')])])
        self.write('rmresult/Sanovo.xml', to_utf16(repair))
        self.assertEqual(self.open('common/html/remotecheck/Sanovo.htm'), 'yes')
        text = self.text()
        for expected in ('HKCR\\.rmvb', '已修复', '无需处理', '修复成功'):
            self.assertIn(expected, text)


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit('usage: test_pages.py <plug-in folder>')
    PLUGIN = sys.argv.pop(1)
    unittest.main(verbosity=1)
