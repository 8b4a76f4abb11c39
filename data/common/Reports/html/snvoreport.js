/* Shared by the report pages: reading a report, the rules that tell a problem from a finding,
 * the repair command and the page builders.
 *
 * Written for the Windows WebBrowser control as much as for a current browser: ES5 only.
 * Every text taken from a report reaches the page through createTextNode, never as markup, and
 * nothing from a report is used to build an address, an attribute or code. */
var SnvoReport = (function (window, document) {
    'use strict';

    var TEXTS = {
        zh: {
            loading: '正在读取报告……',
            loadFailed: '无法读取检查报告。',
            notReport: '这个文件不是检查报告。',
            summaryTitle: '检查报告摘要',
            reportTitle: '检查报告',
            remoteTitle: '远程检查结果',
            checkTime: '检查时间',
            pcName: '计算机名',
            ip: 'IP 地址',
            items: '检查项目',
            problems: '发现问题',
            ok: '正常',
            perCategory: '各类别的问题',
            problemsOf: ' 个问题 / ',
            itemsUnit: ' 项',
            noCategories: '本报告没有分类统计。',
            problem: '问题',
            problemCount: ' 个问题',
            problemCountOne: ' 个问题',
            handled: '已处理',
            checkFailed: '此项检查未能完成',
            noItems: '没有记录',
            show: '展开',
            hide: '收起',
            repairSelected: '修复选中的问题',
            selectAll: '全选可修复的问题',
            repairUnavailable: '只有在检查程序的报告窗口中才能修复。',
            repairNoneSelected: '请先勾选要修复的问题。',
            repairStarted: '修复已开始，完成后这里会显示结果。',
            repairNotStarted: '修复未能启动。',
            junkWhole: '清除全部垃圾文件',
            junkList: '垃圾文件清单',
            junkMissing: '无法读取垃圾文件清单。',
            junkMore: '显示更多',
            junkShown: '已显示 ',
            junkOf: ' / 共 ',
            junkFolder: '文件夹',
            junkFiles: '文件数',
            junkSize: '总大小',
            lastRepair: '上次修复',
            repairResult0: '已修复',
            repairResult1: '无需处理',
            repairResult2: '修复失败',
            repairUnfinished: '修复未完成',
            repairTitle: '修复结果',
            noReportTitle: '没有选中的报告',
            noReportText: '请在上方的列表中选择一份报告。',
            initTitle: '检查报告',
            initText: '选择一份报告后，这里会显示它的摘要。'
        },
        en: {
            loading: 'Loading the report…',
            loadFailed: 'The check report cannot be read.',
            notReport: 'This file is not a check report.',
            summaryTitle: 'Check report summary',
            reportTitle: 'Check report',
            remoteTitle: 'Remote check result',
            checkTime: 'Checked at',
            pcName: 'Computer',
            ip: 'IP address',
            items: 'Items checked',
            problems: 'Problems',
            ok: 'OK',
            perCategory: 'Problems by category',
            problemsOf: ' problems / ',
            itemsUnit: ' items',
            noCategories: 'This report has no category totals.',
            problem: 'Problem',
            problemCount: ' problems',
            problemCountOne: ' problem',
            handled: 'Handled',
            checkFailed: 'This check did not complete',
            noItems: 'Nothing recorded',
            show: 'Show',
            hide: 'Hide',
            repairSelected: 'Repair selected',
            selectAll: 'Select every repairable problem',
            repairUnavailable: 'Repairs run only from the report window of the check program.',
            repairNoneSelected: 'Tick the problems to repair first.',
            repairStarted: 'The repair has started; its results will show here.',
            repairNotStarted: 'The repair could not be started.',
            junkWhole: 'Clean all junk files',
            junkList: 'Junk files',
            junkMissing: 'The list of junk files cannot be read.',
            junkMore: 'Show more',
            junkShown: 'Showing ',
            junkOf: ' of ',
            junkFolder: 'Folder',
            junkFiles: 'Files',
            junkSize: 'Total size',
            lastRepair: 'Last repair',
            repairResult0: 'Repaired',
            repairResult1: 'Nothing to do',
            repairResult2: 'Repair failed',
            repairUnfinished: 'The repair did not finish',
            repairTitle: 'Repair result',
            noReportTitle: 'No report selected',
            noReportText: 'Choose a report in the list above.',
            initTitle: 'Check reports',
            initText: 'Choose a report to see its summary here.'
        }
    };

    // Column headings of item attributes; an attribute not listed shows under its own name.
    var LABELS = {
        zh: {
            name: '名称', value: '值', value2: '附加信息', path: '路径', status: '状态', proposal: '建议',
            type: '类型', company: '公司', level: '级别', desc: '描述', Desc: '描述', description: '描述',
            data: '内容', cmdline: '命令行', user: '用户', cpu: '处理器', ram: '内存', vol: '卷',
            space: '容量', free: '剩余', microsoftname: '补丁名称', no: '编号', time: '时间', size: '大小',
            connected: '连接', 'function': '功能', character: '特征', result: '结果', quarpath: '隔离位置',
            regpath: '注册表位置', filepath: '文件位置'
        },
        en: {
            name: 'Name', value: 'Value', value2: 'More', path: 'Path', status: 'Status', proposal: 'Advice',
            type: 'Type', company: 'Company', level: 'Level', desc: 'Description', Desc: 'Description',
            description: 'Description', data: 'Data', cmdline: 'Command line', user: 'User', cpu: 'CPU',
            ram: 'Memory', vol: 'Volume', space: 'Size', free: 'Free', microsoftname: 'Patch', no: 'Number',
            time: 'Time', size: 'Size', connected: 'Connection', 'function': 'Function',
            character: 'Signature', result: 'Result', quarpath: 'Quarantine', regpath: 'Registry',
            filepath: 'File'
        }
    };

    // Attributes that only the plug-in and the repair read.
    var HIDDEN_ATTRIBUTES = { id: 1, fixed: 1, flag: 1 };

    // The texts that the checks write for "safe" and "needs repair", in both string tables.
    var SAFE_TEXTS = ['安全', 'Safe'];
    var NEED_REPAIR_TEXTS = ['需要修复', 'Needs repair'];

    // Checks whose items the repair component can repair one by one.
    var ITEM_REPAIRS = { '005004': 1, '005005': 1, '005006': 1, '005007': 1, '006003': 1, '006005': 1,
                         '006006': 1, '006007': 1 };
    // The junk-file check is repaired as a whole: its items live in a report of their own.
    var WHOLE_REPAIR = '006004';
    // The item attribute that a repair report names an item by, per check.
    var REPAIR_KEYS = { '005004': 'path', '005005': 'data', '005006': 'regpath', '005007': 'type',
                        '006003': 'innerhide', '006005': 'name', '006006': 'innerhide', '006007': 'innerhide' };

    var CHECK_ID = /^\d{6}$/;
    var ITEM_ID = /^\d{1,9}$/;

    var lang = (function () {
        var m = /[?&]lang=([a-z]+)/.exec(window.location.search || '');
        return m && TEXTS[m[1]] ? m[1] : 'zh';
    })();

    function t(key) {
        return TEXTS[lang][key];
    }

    function label(attribute) {
        return LABELS[lang].hasOwnProperty(attribute) ? LABELS[lang][attribute] : attribute;
    }

    function contains(list, value) {
        for (var i = 0; i < list.length; i++) {
            if (list[i] === value) return true;
        }
        return false;
    }

    function problemCount(n) {
        return n + (n === 1 ? t('problemCountOne') : t('problemCount'));
    }

    function toInt(text) {
        var n = parseInt(text, 10);
        return isNaN(n) ? 0 : n;
    }

    /* ---------- DOM helpers: text only ---------- */

    function el(tag, className, text) {
        var node = document.createElement(tag);
        if (className) node.className = className;
        if (text !== undefined && text !== null) node.appendChild(document.createTextNode(String(text)));
        return node;
    }

    function add(parent, child) {
        parent.appendChild(child);
        return child;
    }

    // The type is set before the box joins the page: older engines refuse to change it later.
    function checkbox(className) {
        var box = el('input', className);
        box.type = 'checkbox';
        return box;
    }

    function button(className, text) {
        var b = el('button', className, text);
        b.type = 'button';
        return b;
    }

    function clear(node) {
        while (node.firstChild) node.removeChild(node.firstChild);
    }

    function setText(node, text) {
        clear(node);
        node.appendChild(document.createTextNode(String(text)));
    }

    /* ---------- loading ---------- */

    function attr(node, name) {
        var v = node && node.getAttribute ? node.getAttribute(name) : null;
        return v === null || v === undefined ? '' : String(v);
    }

    function childElements(node, name) {
        var out = [];
        if (!node) return out;
        for (var c = node.firstChild; c; c = c.nextSibling) {
            if (c.nodeType === 1 && (!name || c.nodeName === name)) out.push(c);
        }
        return out;
    }

    function firstChild(node, name) {
        var list = childElements(node, name);
        return list.length ? list[0] : null;
    }

    function usable(doc) {
        if (!doc || !doc.documentElement) return false;
        if (doc.documentElement.nodeName === 'parsererror') return false;
        if (doc.getElementsByTagName('parsererror').length) return false;
        return !doc.doctype;
    }

    // Reports never carry a document type; one that does is refused before the parser expands it.
    function hasDoctype(text) {
        return /<!DOCTYPE/i.test(text);
    }

    function parseText(text) {
        if (hasDoctype(text)) return null;
        if (window.DOMParser) {
            try {
                // The declaration names an encoding the text no longer has once decoded.
                var body = text.replace(/^\uFEFF?\s*<\?xml[^>]*\?>/, '');
                var doc = new window.DOMParser().parseFromString(body, 'text/xml');
                return usable(doc) ? doc : null;
            } catch (e) {
                return null;
            }
        }
        return null;
    }

    // MSXML reads the file itself, so it honours the gb2312 and UTF-16 declarations.
    function loadWithMsxml(url, done) {
        var names = ['Msxml2.DOMDocument.6.0', 'Msxml2.DOMDocument.3.0', 'Microsoft.XMLDOM'];
        for (var i = 0; i < names.length; i++) {
            var doc;
            try {
                doc = new window.ActiveXObject(names[i]);
            } catch (e) {
                continue;
            }
            try {
                doc.async = false;
                doc.validateOnParse = false;
                doc.resolveExternals = false;
                try {
                    doc.setProperty('ProhibitDTD', true);
                } catch (e1) { /* older MSXML: the doctype test below still refuses it */ }
                // MSXML does not resolve a relative address against the page.
                var base = window.location.href.replace(/[?#].*$/, '').replace(/[^\/]*$/, '');
                if (!doc.load(base + url) || !doc.documentElement || doc.doctype) return done(null);
                return done(doc);
            } catch (e2) {
                return done(null);
            }
        }
        done(null);
    }

    function loadXml(url, done) {
        var finished = false;
        function finish(doc) {
            if (finished) return;
            finished = true;
            done(doc);
        }
        // The WebBrowser control's own request object may refuse file addresses; MSXML does not.
        function fallback() {
            if ('ActiveXObject' in window) return loadWithMsxml(url, finish);
            finish(null);
        }
        if (!window.XMLHttpRequest) return fallback();
        var xhr;
        try {
            xhr = new window.XMLHttpRequest();
            xhr.open('GET', url, true);
        } catch (e) {
            return fallback();
        }
        xhr.onreadystatechange = function () {
            if (xhr.readyState !== 4) return;
            var text = '';
            try {
                text = xhr.responseText || '';
            } catch (e) {
                text = '';
            }
            if ((xhr.status !== 0 && xhr.status !== 200) || !text) return fallback();
            if (hasDoctype(text)) return finish(null);
            var doc = null;
            try {
                doc = xhr.responseXML;
            } catch (e2) {
                doc = null;
            }
            finish(usable(doc) ? doc : parseText(text));
        };
        try {
            xhr.send(null);
        } catch (e3) {
            fallback();
        }
    }

    /* ---------- the report model ---------- */

    function isSafe(text) {
        return contains(SAFE_TEXTS, text);
    }

    // Whether an item is something the user should look at; mirrors what the checks count.
    function isProblem(checkId, item) {
        switch (checkId) {
        case '002001':
        case '002002':
            return toInt(attr(item, 'flag')) !== 0;
        case '005001':
            var type = toInt(attr(item, 'innertype'));
            var bits = toInt(attr(item, 'innerstatus'));
            if (type === 0 || type === 1) return (bits & 1) === 0 || (bits & 2) === 0;
            if (type === 2) return (bits & 1) === 0;
            return false;
        case '005002':
        case '005003':
        case '005005':
        case '005008':
        case '005009':
        case '005010':
        case '006003':
        case '006006':
        case '006007':
            return true;
        case '005004':
            return !isSafe(attr(item, 'status'));
        case '005006':
        case '006005':
            return !isSafe(attr(item, 'level'));
        case '005007':
            return contains(NEED_REPAIR_TEXTS, attr(item, 'proposal'));
        default:
            return false;
        }
    }

    function visibleAttributes(node) {
        var out = [];
        var list = node.attributes;
        for (var i = 0; i < list.length; i++) {
            var name = list[i].nodeName;
            if (HIDDEN_ATTRIBUTES[name] || name.indexOf('inner') === 0) continue;
            out.push({ name: name, value: String(list[i].nodeValue) });
        }
        return out;
    }

    function readItem(checkId, node) {
        var itemId = attr(node, 'id');
        var problem = isProblem(checkId, node);
        var fixed = attr(node, 'fixed') === '1';
        return {
            id: itemId,
            problem: problem,
            fixed: fixed,
            repairable: problem && !fixed && ITEM_REPAIRS[checkId] === 1 && ITEM_ID.test(itemId),
            attributes: visibleAttributes(node),
            node: node
        };
    }

    function readCheck(node) {
        var id = attr(node, 'id');
        var check = {
            tag: node.nodeName,
            id: id,
            name: attr(node, 'name') || node.nodeName,
            failed: attr(node, 'result') === '1',
            totalChecked: toInt(attr(node, 'totalchecked')),
            summary: null,
            items: [],
            facts: [],
            problems: 0,
            repairableWhole: false,
            node: node
        };
        var children = childElements(node);
        for (var i = 0; i < children.length; i++) {
            var c = children[i];
            if (c.nodeName === 'summary') {
                check.summary = { desc: attr(c, 'desc'), node: c };
            } else if (c.nodeName === 'Item') {
                var item = readItem(id, c);
                if (item.problem) check.problems++;
                check.items.push(item);
            } else {
                check.facts.push({ name: attr(c, 'name') || c.nodeName, value: attr(c, 'value') });
            }
        }
        if (id === WHOLE_REPAIR && check.summary) {
            var files = toInt(attr(check.summary.node, 'files'));
            check.problems = files;
            check.repairableWhole = files > 0;
        }
        return check;
    }

    function readReport(doc) {
        var root = doc && doc.documentElement;
        if (!root || root.nodeName !== 'Report') return null;
        var report = { orifile: attr(root, 'orifile'), categories: [], info: null, result: null };
        var children = childElements(root);
        for (var i = 0; i < children.length; i++) {
            var c = children[i];
            if (c.nodeName === 'ReportInfo') {
                report.info = readInfo(c);
            } else if (c.nodeName === 'Result') {
                report.result = { dateTime: attr(c, 'DateTime'), message: attr(c, 'ErrMsg') };
            } else {
                var category = { tag: c.nodeName, id: attr(c, 'id'), name: attr(c, 'name') || c.nodeName,
                                 checks: [] };
                var checks = childElements(c);
                for (var j = 0; j < checks.length; j++) category.checks.push(readCheck(checks[j]));
                report.categories.push(category);
            }
        }
        return report;
    }

    function readTotals(node) {
        return {
            name: attr(node, 'name') || node.nodeName,
            items: toInt(attr(node, 'items')),
            err: toInt(attr(node, 'err')),
            noerr: toInt(attr(node, 'noerr'))
        };
    }

    function readInfo(node) {
        var info = { time: '', pcName: '', ip: '', totals: null, categories: [] };
        var children = childElements(node);
        for (var i = 0; i < children.length; i++) {
            var c = children[i];
            switch (c.nodeName) {
            case 'time': info.time = attr(c, 'value'); break;
            case 'pcname': info.pcName = attr(c, 'value'); break;
            case 'ip': info.ip = attr(c, 'value'); break;
            case 'desc': info.totals = readTotals(c); break;
            default: info.categories.push(readTotals(c));
            }
        }
        return info;
    }

    function readRepairReport(doc) {
        var root = doc && doc.documentElement;
        if (!root || root.nodeName !== 'RepairReport') return null;
        var repair = { checks: [], result: null };
        var children = childElements(root);
        for (var i = 0; i < children.length; i++) {
            var c = children[i];
            if (c.nodeName === 'PID') {
                var check = { id: attr(c, 'id'), items: [] };
                var items = childElements(c, 'Item');
                for (var j = 0; j < items.length; j++) {
                    check.items.push({ name: attr(items[j], 'name'), result: attr(items[j], 'result') });
                }
                repair.checks.push(check);
            } else if (c.nodeName === 'Result') {
                repair.result = { dateTime: attr(c, 'DateTime'), code: attr(c, 'nResult'),
                                  message: attr(c, 'ErrMsg') };
            }
        }
        return repair;
    }

    function repairResultText(code) {
        if (code === '0') return t('repairResult0');
        if (code === '1') return t('repairResult1');
        return t('repairResult2');
    }

    /* ---------- the repair command ---------- */

    // selections: [{checkId, itemId}] in page order; itemId null asks for the whole check.
    // Gives "005004-1-2/006003/" style text, or '' when nothing valid is selected.
    function buildRepairCommand(selections) {
        var order = [];
        var byCheck = {};
        for (var i = 0; i < selections.length; i++) {
            var s = selections[i];
            if (!CHECK_ID.test(s.checkId)) continue;
            if (s.itemId !== null && !ITEM_ID.test(s.itemId)) continue;
            if (!byCheck.hasOwnProperty(s.checkId)) {
                byCheck[s.checkId] = [];
                order.push(s.checkId);
            }
            if (s.itemId !== null && !contains(byCheck[s.checkId], s.itemId)) byCheck[s.checkId].push(s.itemId);
        }
        var command = '';
        for (var j = 0; j < order.length; j++) {
            var ids = byCheck[order[j]];
            command += order[j] + (ids.length ? '-' + ids.join('-') : '') + '/';
        }
        return command;
    }

    // The plug-in's window offers StartRepair; a plain browser does not.
    function repairHost() {
        try {
            var ext = window.external;
            if (!ext) return null;
            var kind = typeof ext.StartRepair;
            return kind === 'undefined' ? null : ext;
        } catch (e) {
            return null;
        }
    }

    /* ---------- shared page parts ---------- */

    function showMessage(container, text, className) {
        clear(container);
        add(container, el('p', className || 'message', text));
    }

    function infoList(report) {
        var list = el('table', 'info');
        var info = report.info || { time: '', pcName: '', ip: '' };
        var rows = [[t('checkTime'), info.time || (report.result ? report.result.dateTime : '')],
                    [t('pcName'), info.pcName], [t('ip'), info.ip]];
        var body = add(list, el('tbody'));
        for (var i = 0; i < rows.length; i++) {
            if (!rows[i][1]) continue;
            var tr = add(body, el('tr'));
            add(tr, el('th', null, rows[i][0]));
            add(tr, el('td', null, rows[i][1]));
        }
        return list;
    }

    function totals(report) {
        var box = el('div', 'totals');
        var tot = report.info && report.info.totals;
        if (!tot) {
            tot = { items: 0, err: 0, noerr: 0 };
            for (var i = 0; i < report.categories.length; i++) {
                var checks = report.categories[i].checks;
                for (var j = 0; j < checks.length; j++) {
                    tot.items += checks[j].totalChecked;
                    tot.err += checks[j].problems;
                }
            }
            tot.noerr = tot.items - tot.err;
        }
        var cells = [[t('items'), tot.items, 'total'], [t('problems'), tot.err, tot.err > 0 ? 'total bad' : 'total'],
                     [t('ok'), Math.max(0, tot.noerr), 'total good']];
        for (var k = 0; k < cells.length; k++) {
            var cell = add(box, el('div', cells[k][2]));
            add(cell, el('div', 'number', cells[k][1]));
            add(cell, el('div', 'caption', cells[k][0]));
        }
        if (report.result && report.result.message) add(box, el('p', 'sentence', report.result.message));
        return box;
    }

    function categoryBars(report) {
        var box = el('div', 'bars');
        add(box, el('h2', null, t('perCategory')));
        var cats = report.info ? report.info.categories : [];
        if (!cats.length) {
            add(box, el('p', 'message', t('noCategories')));
            return box;
        }
        for (var i = 0; i < cats.length; i++) {
            var c = cats[i];
            var row = add(box, el('div', 'bar-row'));
            add(row, el('div', 'bar-name', c.name));
            var track = add(row, el('div', 'bar-track'));
            var fill = add(track, el('div', c.err > 0 ? 'bar-fill bad' : 'bar-fill'));
            var share = c.items > 0 ? Math.min(100, Math.round(c.err * 100 / c.items)) : (c.err > 0 ? 100 : 0);
            if (c.err > 0 && share < 2) share = 2;
            fill.style.width = share + '%';
            add(row, el('div', 'bar-count', c.err + t('problemsOf') + c.items + t('itemsUnit')));
        }
        return box;
    }

    /* ---------- the full report ---------- */

    // firstOpen, when given, fills the body the first time it is shown.
    function toggler(head, body, open, firstOpen) {
        var toggle = add(head, button('toggle', open ? t('hide') : t('show')));
        body.style.display = open ? '' : 'none';
        if (open && firstOpen) {
            firstOpen();
            firstOpen = null;
        }
        toggle.onclick = function () {
            var opening = body.style.display === 'none';
            body.style.display = opening ? '' : 'none';
            setText(toggle, opening ? t('hide') : t('show'));
            if (opening && firstOpen) {
                firstOpen();
                firstOpen = null;
            }
            return false;
        };
    }

    function factsTable(check) {
        var table = el('table', 'facts');
        var body = add(table, el('tbody'));
        for (var i = 0; i < check.facts.length; i++) {
            var tr = add(body, el('tr'));
            add(tr, el('th', null, check.facts[i].name));
            add(tr, el('td', null, check.facts[i].value));
        }
        return table;
    }

    function columnsOf(items) {
        var columns = [];
        var seen = {};
        for (var i = 0; i < items.length; i++) {
            var attrs = items[i].attributes;
            for (var a = 0; a < attrs.length; a++) {
                if (!seen.hasOwnProperty(attrs[a].name)) {
                    seen[attrs[a].name] = true;
                    columns.push(attrs[a].name);
                }
            }
        }
        return columns;
    }

    function itemsHead(table, columns) {
        var headRow = add(add(table, el('thead')), el('tr'));
        add(headRow, el('th', 'mark'));
        for (var c = 0; c < columns.length; c++) add(headRow, el('th', null, label(columns[c])));
        return add(table, el('tbody'));
    }

    function itemRows(body, check, page, columns, start, end) {
        for (var r = start; r < end; r++) {
            var item = check.items[r];
            var tr = add(body, el('tr', item.problem ? (item.fixed ? 'handled' : 'problem') : null));
            var mark = add(tr, el('td', 'mark'));
            if (item.repairable && page) {
                page.addChoice(mark, check.id, item.id, item);
            } else if (item.problem) {
                add(mark, el('span', item.fixed ? 'tag handled' : 'tag bad', item.fixed ? t('handled') : t('problem')));
            }
            var values = {};
            for (var v = 0; v < item.attributes.length; v++) values[item.attributes[v].name] = item.attributes[v].value;
            for (var k = 0; k < columns.length; k++) {
                add(tr, el('td', null, values.hasOwnProperty(columns[k]) ? values[columns[k]] : ''));
            }
            item.row = tr;
        }
    }

    function itemsTable(check, page) {
        var columns = columnsOf(check.items);
        var table = el('table', 'items');
        itemRows(itemsHead(table, columns), check, page, columns, 0, check.items.length);
        return table;
    }

    /* ---------- the junk list ---------- */

    // The junk-file check keeps its files in a report of its own beside the check report, which
    // can be long: it is read when the user asks for it. Only a plain file name is followed.
    var JUNK_REPORT = /^[A-Za-z0-9_.\-]+\.xml$/;

    // A junk list can hold hundreds of thousands of files. They show a page at a time, the first
    // page as soon as the start of the report has arrived, and the count and size per folder above
    // them once the whole report is read: the list appears at once at any length.
    var JUNK_PAGE = 200;

    // The text road reads plain tags only: a name, then attributes whose values are quoted.
    var TAG = /<(\/?)([A-Za-z_][\w.\-]*)((?:\s+[A-Za-z_][\w.\-]*\s*=\s*(?:"[^"<]*"|'[^'<]*'))*)\s*(\/?)>/g;
    var ATTRIBUTE = /([A-Za-z_][\w.\-]*)\s*=\s*("[^"<]*"|'[^'<]*')/g;
    var DECLARATION = /^\uFEFF?\s*(?:<\?xml[^>]*\?>)?/;
    var ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

    // An attribute value as a parser gives it: line ends and tabs as spaces, references resolved.
    function decodeValue(raw) {
        if (raw.indexOf('&') < 0 && !/[\t\n\r]/.test(raw)) return raw;
        return raw.replace(/\r\n|[\t\n\r]/g, ' ').replace(/&(#x[0-9A-Fa-f]+|#[0-9]+|[A-Za-z]+);/g, function (all, ref) {
            if (ref.charAt(0) !== '#') return ENTITIES.hasOwnProperty(ref) ? ENTITIES[ref] : all;
            var code = ref.charAt(1) === 'x' ? parseInt(ref.substring(2), 16) : parseInt(ref.substring(1), 10);
            if (code < 0x10000) return String.fromCharCode(code);
            code -= 0x10000;
            return String.fromCharCode(0xD800 + (code >> 10), 0xDC00 + (code & 0x3FF));
        });
    }

    // The tag that starts at `lt`, or null when no plain tag starts there or the text ends inside it.
    function tagAt(text, lt) {
        TAG.lastIndex = lt;
        var m = TAG.exec(text);
        return m && m.index === lt ? m : null;
    }

    // Hands each attribute of a tag's attribute text to take(name, value); stops when it answers true.
    function eachAttribute(source, take) {
        ATTRIBUTE.lastIndex = 0;
        var m;
        while ((m = ATTRIBUTE.exec(source))) {
            if (take(m[1], decodeValue(m[2].substring(1, m[2].length - 1)))) return;
        }
    }

    // One attribute's value from a tag's attribute text, '' when it has none.
    function attributeOf(source, name) {
        var value = '';
        eachAttribute(source, function (attribute, v) {
            if (attribute === name) value = v;
            return attribute === name;
        });
        return value;
    }

    // Counts an Item by its path and size. This runs once per file of a list, so the form the
    // plug-in writes (name="value", every value in double quotes) is read with plain searches: there
    // the quotes pair up from the start, each value's name just before its opening quote.
    function tallyItem(tally, source) {
        var path = null;
        var size = null;
        if (source.indexOf("'") < 0) {
            var open = source.indexOf('"');
            while (open >= 0 && (path === null || size === null)) {
                var close = source.indexOf('"', open + 1);
                if (source.charCodeAt(open - 1) === 61) {
                    if (source.indexOf(' data=', open - 6) === open - 6) path = source.substring(open + 1, close);
                    else if (source.indexOf(' size=', open - 6) === open - 6) size = source.substring(open + 1, close);
                }
                open = source.indexOf('"', close + 1);
            }
        }
        tally.add(path === null ? attributeOf(source, 'data') : decodeValue(path),
                  size === null ? attributeOf(source, 'size') : decodeValue(size));
    }

    // An Item read from the report's text, with what the page asks of an element.
    function TextItem(text, lt) {
        var list = [];
        eachAttribute(tagAt(text, lt)[3], function (name, value) {
            list.push({ nodeName: name, nodeValue: value });
        });
        this.attributes = list;
    }

    TextItem.prototype.getAttribute = function (name) {
        for (var i = 0; i < this.attributes.length; i++) {
            if (this.attributes[i].nodeName === name) return this.attributes[i].nodeValue;
        }
        return null;
    };

    // Count and bytes per folder, folders in the order their first file came.
    function FolderTally() {
        this.order = [];
        this.byFolder = {};
    }

    FolderTally.prototype.add = function (path, size) {
        var cut = path.lastIndexOf('\\');
        var folder = cut > 0 ? path.substring(0, cut) : path;
        var key = ' ' + folder;
        var f = this.byFolder[key];
        if (!f) {
            f = this.byFolder[key] = { folder: folder, files: 0, bytes: 0 };
            this.order.push(f);
        }
        f.files++;
        f.bytes += toInt(size);
    };

    // The Item elements of the junk-file check in a parsed junk report, or null when it holds none.
    function junkNodes(doc) {
        var root = doc.documentElement;
        if (!root || root.nodeName !== 'Report') return null;
        var categories = childElements(root);
        for (var i = 0; i < categories.length; i++) {
            var checks = childElements(categories[i]);
            for (var j = 0; j < checks.length; j++) {
                if (attr(checks[j], 'id') === WHOLE_REPAIR) return childElements(checks[j], 'Item');
            }
        }
        return null;
    }

    // A junk list as the page reads it: how many files, the file at an index, the count per folder.
    function nodeList(nodes) {
        var tally = new FolderTally();
        for (var i = 0; i < nodes.length; i++) tally.add(attr(nodes[i], 'data'), attr(nodes[i], 'size'));
        return { length: nodes.length, tally: tally, at: function (n) { return nodes[n]; } };
    }

    function textList(text, starts, tally) {
        return { length: starts.length, tally: tally, at: function (n) { return new TextItem(text, starts[n]); } };
    }

    /* The junk-file check's Items read straight from a junk report's text, with no document built:
     * one pass over the tags, checking that they nest. Only a report of plain tags is read this way.
     * While the text is still arriving (whole false) the pass stops after `limit` files or where the
     * text so far ends, and counts nothing. */
    function JunkScan(text, limit, whole) {
        this.text = text;
        this.limit = limit;
        this.whole = whole;
        this.pos = DECLARATION.exec(text)[0].length;
        this.open = [];
        this.inJunk = false;
        this.starts = null;
        this.tally = whole ? new FolderTally() : null;
    }

    // What JunkScan.run answers when its time is up before the end.
    var UNFINISHED = {};

    /* Goes on for about `ms` milliseconds. Gives UNFINISHED, or { starts: where each Item tag
     * starts, or null without a junk-file check; tally }, or null for anything else and for a text
     * cut short: then the parser judges it. */
    JunkScan.prototype.run = function (ms) {
        var text = this.text;
        var open = this.open;
        var sofar = { starts: this.starts, tally: null };
        var until = new Date().getTime() + ms;
        for (var n = 1; ; n++) {
            if ((n & 1023) === 0 && new Date().getTime() > until) return UNFINISHED;
            var lt = text.indexOf('<', this.pos);
            if (lt < 0) return this.whole ? null : sofar;
            var m = tagAt(text, lt);
            if (!m) {
                // A tag the text so far cuts off is no fault yet.
                return this.whole || text.indexOf('>', lt) >= 0 ? null : sofar;
            }
            this.pos = TAG.lastIndex;
            var name = m[2];
            if (m[1]) {
                if (m[3] || m[4] || open.pop() !== name) return null;
                if (this.inJunk && open.length === 2) {
                    this.inJunk = false;
                    if (!this.whole) return sofar;
                }
                if (!open.length) {
                    return /\S/.test(text.substring(this.pos)) ? null : { starts: this.starts, tally: this.tally };
                }
                continue;
            }
            if (!open.length && name !== 'Report') return { starts: null, tally: null };
            if (this.inJunk && open.length === 3) {
                if (name === 'Item') {
                    this.starts.push(lt);
                    if (this.tally) tallyItem(this.tally, m[3]);
                    else if (this.starts.length >= this.limit) return sofar;
                }
            } else if (!this.starts && open.length === 2 && attributeOf(m[3], 'id') === WHOLE_REPAIR) {
                this.starts = sofar.starts = [];
                this.inJunk = !m[4];
            }
            if (!m[4]) open.push(name);
        }
    };

    // How long the page gives the pass over a whole junk report at a time, so that it stays usable.
    var SCAN_SLICE_MS = 50;

    // The standard request object decodes an XML file by its declaration, so its text can be read
    // as the report; the control's is not relied on for that, and there the report is parsed whole.
    function readsXmlText() {
        return !!window.XMLHttpRequest && !('ActiveXObject' in window);
    }

    // Reads a junk report: first(list) with at least a page of files while the rest still arrives,
    // then whole(list) with every file and the count per folder, or whole(null) when the report or
    // its list cannot be read.
    function readJunk(url, first, whole) {
        function parsed(doc) {
            var nodes = doc ? junkNodes(doc) : null;
            whole(nodes ? nodeList(nodes) : null);
        }
        if (!readsXmlText()) return loadXml(url, parsed);
        var xhr;
        try {
            xhr = new window.XMLHttpRequest();
            xhr.open('GET', url, true);
        } catch (e) {
            return whole(null);
        }
        // Each look at the text so far copies all of it: a few looks find the first page, or the
        // list waits for the whole text.
        var looks = 4;
        xhr.onreadystatechange = function () {
            var text;
            if (xhr.readyState === 3 && looks > 0) {
                looks--;
                try {
                    text = xhr.responseText || '';
                } catch (e1) {
                    return;
                }
                var part = hasDoctype(text) ? null : new JunkScan(text, JUNK_PAGE, false).run(Infinity);
                if (part && part.starts && part.starts.length >= JUNK_PAGE) {
                    looks = 0;
                    first(textList(text, part.starts, null));
                } else if (!part) {
                    looks = 0;
                }
                return;
            }
            if (xhr.readyState !== 4) return;
            try {
                text = xhr.responseText || '';
            } catch (e2) {
                text = '';
            }
            if ((xhr.status !== 0 && xhr.status !== 200) || !text || hasDoctype(text)) return whole(null);
            var scan = new JunkScan(text, 0, true);
            (function slice() {
                var all = scan.run(SCAN_SLICE_MS);
                if (all === UNFINISHED) return window.setTimeout(slice, 0);
                if (all) return whole(all.starts ? textList(text, all.starts, all.tally) : null);
                parsed(parseText(text));
            })();
        };
        try {
            xhr.send(null);
        } catch (e3) {
            whole(null);
        }
    }

    function folderTable(tally) {
        var table = el('table', 'items folders');
        var headRow = add(add(table, el('thead')), el('tr'));
        add(headRow, el('th', null, t('junkFolder')));
        add(headRow, el('th', null, t('junkFiles')));
        add(headRow, el('th', null, t('junkSize')));
        var body = add(table, el('tbody'));
        for (var j = 0; j < tally.order.length; j++) {
            var f = tally.order[j];
            var tr = add(body, el('tr'));
            add(tr, el('td', null, f.folder));
            add(tr, el('td', null, f.files));
            add(tr, el('td', null, sizeText(f.bytes)));
        }
        return table;
    }

    function sizeText(bytes) {
        if (bytes >= 1048576) return (Math.round(bytes / 104857.6) / 10) + ' MB';
        if (bytes >= 1024) return (Math.round(bytes / 102.4) / 10) + ' KB';
        return bytes + ' B';
    }

    // The files of a junk list a page at a time, only the shown ones made into rows. Until the
    // whole list is in (finish) the first page stands alone, without the next-page button.
    function JunkPages(box, list) {
        var self = this;
        this.list = list;
        this.check = { id: WHOLE_REPAIR, items: [] };
        this.shown = 0;
        this.whole = false;
        this.paged = add(box, el('div', 'paged'));
        var end = Math.min(JUNK_PAGE, list.length);
        for (var i = 0; i < end; i++) this.check.items.push(readItem(WHOLE_REPAIR, list.at(i)));
        this.columns = columnsOf(this.check.items);
        this.table = add(this.paged, el('table', 'items'));
        this.body = itemsHead(this.table, this.columns);
        var bar = add(this.paged, el('div', 'more'));
        this.count = add(bar, el('span', 'count', t('loading')));
        this.more = add(bar, button('more', t('junkMore')));
        this.more.style.display = 'none';
        this.more.onclick = function () {
            self.next();
            return false;
        };
        this.next();
    }

    JunkPages.prototype.next = function () {
        var end = Math.min(this.shown + JUNK_PAGE, this.list.length);
        for (var n = this.check.items.length; n < end; n++) this.check.items.push(readItem(WHOLE_REPAIR, this.list.at(n)));
        itemRows(this.body, this.check, null, this.columns, this.shown, end);
        this.shown = end;
        if (this.whole) this.counted();
    };

    JunkPages.prototype.counted = function () {
        setText(this.count, t('junkShown') + this.shown + t('junkOf') + this.list.length);
        this.more.style.display = this.shown < this.list.length ? '' : 'none';
    };

    // The rows already shown came from the start of the same list.
    JunkPages.prototype.finish = function (list) {
        this.list = list;
        this.whole = true;
        this.paged.insertBefore(folderTable(list.tally), this.table);
        this.counted();
    };

    function junkFiles(check, body) {
        var name = attr(check.node, 'xml');
        if (!JUNK_REPORT.test(name) || name.indexOf('..') >= 0) return;
        var head = add(body, el('div', 'junk-head', t('junkList')));
        var box = add(body, el('div', 'junk'));
        toggler(head, box, false, function () {
            showMessage(box, t('loading'));
            var pages = null;
            readJunk('../' + name, function (list) {
                clear(box);
                pages = new JunkPages(box, list);
            }, function (list) {
                if (!list || !list.length) {
                    clear(box);
                    add(box, el('p', list ? 'message' : 'message bad', list ? t('noItems') : t('junkMissing')));
                    return ready(box, list ? 'yes' : 'failed');
                }
                if (!pages) {
                    clear(box);
                    pages = new JunkPages(box, list);
                }
                pages.finish(list);
                ready(box, 'yes');
            });
        });
    }

    function checkSection(check, page) {
        var section = el('div', check.problems > 0 ? 'check has-problems' : 'check');
        var head = add(section, el('div', 'check-head'));
        add(head, el('span', 'check-name', check.name));
        if (check.summary && check.summary.desc) add(head, el('span', 'check-desc', check.summary.desc));
        if (check.failed) add(head, el('span', 'tag muted', t('checkFailed')));
        if (check.problems > 0) add(head, el('span', 'tag bad', problemCount(check.problems)));
        check.head = head;
        var body = el('div', 'check-body');
        if (check.repairableWhole && page) {
            var whole = add(body, el('div', 'whole'));
            page.addChoice(whole, check.id, null, check);
            add(whole, el('span', null, t('junkWhole')));
        }
        // The junk report lies beside the report the list page copied, one folder up from the pages.
        if (check.id === WHOLE_REPAIR && page) junkFiles(check, body);
        if (check.facts.length) add(body, factsTable(check));
        if (check.items.length) add(body, itemsTable(check, page));
        if (!check.facts.length && !check.items.length && !check.repairableWhole) {
            add(body, el('p', 'message', t('noItems')));
        }
        if (check.facts.length || check.items.length || check.repairableWhole) {
            toggler(head, body, check.problems > 0 || (check.facts.length > 0 && check.facts.length <= 12));
        } else {
            body.style.display = 'none';
        }
        add(section, body);
        return section;
    }

    function reportSections(report, page) {
        var box = el('div', 'categories');
        for (var i = 0; i < report.categories.length; i++) {
            var cat = report.categories[i];
            var problems = 0;
            for (var j = 0; j < cat.checks.length; j++) problems += cat.checks[j].problems;
            var head = add(box, el('h2', 'category-head', cat.name));
            if (problems > 0) add(head, el('span', 'tag bad', problemCount(problems)));
            for (var k = 0; k < cat.checks.length; k++) add(box, checkSection(cat.checks[k], page));
        }
        return box;
    }

    function findCheck(report, id) {
        for (var i = 0; i < report.categories.length; i++) {
            var checks = report.categories[i].checks;
            for (var j = 0; j < checks.length; j++) {
                if (checks[j].id === id) return checks[j];
            }
        }
        return null;
    }

    // The repair report beside the pages belongs to this report only when it was written after it
    // and names checks that this report holds.
    function repairMatches(repair, report) {
        if (!repair || !repair.checks.length) return false;
        var reportTime = report.result ? report.result.dateTime : (report.info ? report.info.time : '');
        var repairTime = repair.result ? repair.result.dateTime : '';
        if (repairTime && reportTime && repairTime < reportTime) return false;
        for (var i = 0; i < repair.checks.length; i++) {
            if (findCheck(report, repair.checks[i].id)) return true;
        }
        return false;
    }

    function repairList(repair, report) {
        var box = el('div', 'repair');
        var head = add(box, el('h2', null, report ? t('lastRepair') : t('repairTitle')));
        if (repair.result) {
            if (repair.result.dateTime) add(head, el('span', 'when', repair.result.dateTime));
            add(box, el('p', repair.result.code === '0' ? 'sentence good' : 'sentence bad', repair.result.message));
        } else {
            add(box, el('p', 'sentence bad', t('repairUnfinished')));
        }
        var table = add(box, el('table', 'items'));
        var body = add(table, el('tbody'));
        for (var i = 0; i < repair.checks.length; i++) {
            var rc = repair.checks[i];
            var check = report ? findCheck(report, rc.id) : null;
            for (var j = 0; j < rc.items.length; j++) {
                var tr = add(body, el('tr'));
                add(tr, el('td', null, check ? check.name : rc.id));
                add(tr, el('td', null, rc.items[j].name));
                add(tr, el('td', null, repairResultText(rc.items[j].result)));
            }
        }
        return box;
    }

    // Marks the report's items with what the last repair did to them.
    function markRepaired(repair, report, page) {
        for (var i = 0; i < repair.checks.length; i++) {
            var rc = repair.checks[i];
            var check = findCheck(report, rc.id);
            if (!check) continue;
            if (rc.id === WHOLE_REPAIR) {
                if (rc.items.length && check.head) {
                    add(check.head, el('span', rc.items[0].result === '0' ? 'tag good' : 'tag bad',
                                       repairResultText(rc.items[0].result)));
                }
                continue;
            }
            var key = REPAIR_KEYS[rc.id];
            if (!key) continue;
            for (var j = 0; j < rc.items.length; j++) {
                for (var k = 0; k < check.items.length; k++) {
                    var item = check.items[k];
                    if (!item.row || attr(item.node, key) !== rc.items[j].name) continue;
                    var cell = item.row.firstChild;
                    if (rc.items[j].result === '0' && page) page.dropChoice(item);
                    add(cell, el('span', rc.items[j].result === '0' ? 'tag good' : 'tag bad',
                                 repairResultText(rc.items[j].result)));
                }
            }
        }
    }

    // The check boxes of repairable problems and the button that hands them to the repair.
    function RepairPanel(bar) {
        var self = this;
        this.choices = [];
        this.host = repairHost();
        this.button = add(bar, button('primary', t('repairSelected')));
        this.button.id = 'RepairSelected';
        var all = add(bar, el('label', 'select-all'));
        this.selectAll = add(all, checkbox());
        add(all, document.createTextNode(t('selectAll')));
        this.status = add(bar, el('span', 'status'));
        this.status.id = 'RepairStatus';
        if (!this.host) {
            this.button.disabled = true;
            this.selectAll.disabled = true;
            setText(this.status, t('repairUnavailable'));
        }
        this.button.onclick = function () {
            self.start();
            return false;
        };
        this.selectAll.onclick = function () {
            for (var i = 0; i < self.choices.length; i++) {
                if (!self.choices[i].box.disabled) self.choices[i].box.checked = self.selectAll.checked;
            }
        };
    }

    RepairPanel.prototype.addChoice = function (cell, checkId, itemId, owner) {
        var box = add(cell, checkbox('choice'));
        if (!this.host) box.disabled = true;
        this.choices.push({ box: box, checkId: checkId, itemId: itemId, owner: owner });
    };

    RepairPanel.prototype.dropChoice = function (owner) {
        for (var i = 0; i < this.choices.length; i++) {
            if (this.choices[i].owner !== owner) continue;
            var box = this.choices[i].box;
            if (box.parentNode) box.parentNode.removeChild(box);
            this.choices.splice(i, 1);
            return;
        }
    };

    RepairPanel.prototype.finish = function () {
        if (!this.choices.length) {
            this.selectAll.disabled = true;
            if (this.host) this.button.disabled = true;
        }
    };

    RepairPanel.prototype.start = function () {
        if (!this.host) return;
        var selections = [];
        for (var i = 0; i < this.choices.length; i++) {
            if (this.choices[i].box.checked) {
                selections.push({ checkId: this.choices[i].checkId, itemId: this.choices[i].itemId });
            }
        }
        var command = buildRepairCommand(selections);
        if (!command) {
            setText(this.status, t('repairNoneSelected'));
            return;
        }
        var started;
        try {
            started = this.host.StartRepair(command);
        } catch (e) {
            started = false;
        }
        if (started === false || started === 0) {
            setText(this.status, t('repairNotStarted'));
            return;
        }
        this.button.disabled = true;
        setText(this.status, t('repairStarted'));
    };

    /* ---------- pages ---------- */

    // Tells whoever waits on the page (the tests, a screenshot) that it has drawn everything.
    function ready(container, state) {
        container.setAttribute('data-loaded', state);
    }

    function withReport(url, container, render) {
        showMessage(container, t('loading'));
        loadXml(url, function (doc) {
            if (!doc) {
                showMessage(container, t('loadFailed'), 'message bad');
                return ready(container, 'failed');
            }
            var report = readReport(doc);
            if (!report) {
                showMessage(container, t('notReport'), 'message bad');
                return ready(container, 'failed');
            }
            clear(container);
            render(report, function () {
                ready(container, 'yes');
            });
        });
    }

    function titled(container, titleKey) {
        document.title = t(titleKey);
        var heading = document.getElementById('Title');
        if (heading) setText(heading, t(titleKey));
    }

    function summaryPage(container) {
        titled(container, 'summaryTitle');
        withReport('Sanovo.xml', container, function (report, done) {
            add(container, infoList(report));
            add(container, totals(report));
            add(container, categoryBars(report));
            done();
        });
    }

    function reportPage(container) {
        titled(container, 'reportTitle');
        withReport('Sanovo.xml', container, function (report, done) {
            var top = add(container, el('div', 'top'));
            add(top, infoList(report));
            add(top, totals(report));
            var bar = add(container, el('div', 'toolbar'));
            var panel = new RepairPanel(bar);
            var repairBox = add(container, el('div'));
            add(container, reportSections(report, panel));
            panel.finish();
            loadXml('repairreport.xml', function (doc) {
                var repair = doc ? readRepairReport(doc) : null;
                if (repairMatches(repair, report)) {
                    add(repairBox, repairList(repair, report));
                    markRepaired(repair, report, panel);
                    panel.finish();
                }
                done();
            });
        });
    }

    // The remote result is either a check report or, after a remote repair, a repair report.
    function remotePage(container, url) {
        titled(container, 'remoteTitle');
        showMessage(container, t('loading'));
        loadXml(url, function (doc) {
            if (!doc) {
                showMessage(container, t('loadFailed'), 'message bad');
                return ready(container, 'failed');
            }
            var repair = readRepairReport(doc);
            if (repair) {
                clear(container);
                titled(container, 'repairTitle');
                add(container, repairList(repair, null));
                return ready(container, 'yes');
            }
            var report = readReport(doc);
            if (!report) {
                showMessage(container, t('notReport'), 'message bad');
                return ready(container, 'failed');
            }
            clear(container);
            add(container, infoList(report));
            add(container, totals(report));
            add(container, categoryBars(report));
            add(container, reportSections(report, null));
            ready(container, 'yes');
        });
    }

    function emptyPage(container, titleKey, textKey) {
        titled(container, titleKey);
        showMessage(container, t(textKey));
        ready(container, 'yes');
    }

    return {
        summaryPage: summaryPage,
        reportPage: reportPage,
        remotePage: remotePage,
        emptyPage: emptyPage,
        buildRepairCommand: buildRepairCommand,
        readReport: readReport,
        readRepairReport: readRepairReport
    };
})(window, document);
