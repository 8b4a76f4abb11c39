#include "report/ReportText.h"

#include "host/Log.h"
#include "platform/Files.h"
#include "platform/Win.h"

#include <cstring>
#include <cwchar>

namespace snvo {

std::wstring_view FieldView(const wchar_t *field, size_t width) {
    if (!field) return {};
    size_t n = 0;
    while (n < width && field[n] != L'\0') ++n;
    return std::wstring_view(field, n);
}

namespace {

bool IsAscii(std::wstring_view text) {
    for (wchar_t c : text)
        if (c >= 0x80) return false;
    return true;
}

// One conversion call into a buffer large enough for any ANSI code page (three bytes per unit
// covers UTF-8 as the system code page), then a cut on a character boundary when too long.
void ConvertLimited(std::string &out, std::wstring_view text, size_t maxBytes) {
    out.resize(text.size() * 3 + 1);
    int n = text.empty() ? 0
                         : WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                               static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (out.size() > maxBytes) out = WideToAnsiLimited(std::wstring(text), maxBytes);
}

}  // namespace

std::string AnsiLimited(std::wstring_view text, size_t maxBytes) {
    // Plain ASCII is the same in every ANSI code page; most record fields are paths and names of
    // that kind.
    if (IsAscii(text)) {
        size_t n = text.size() < maxBytes ? text.size() : maxBytes;
        std::string out(n, '\0');
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(text[i]);
        return out;
    }
    std::string out;
    ConvertLimited(out, text, maxBytes);
    return out;
}

std::string AnsiField(const wchar_t *field, size_t width, size_t maxBytes) {
    return AnsiLimited(FieldView(field, width), maxBytes);
}

void CutAnsi(std::string &text, size_t maxBytes) {
    if (text.size() <= maxBytes) return;
    size_t i = 0;
    while (i < text.size()) {
        size_t len = IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size() ? 2 : 1;
        if (i + len > maxBytes) break;
        i += len;
    }
    text.resize(i);
}

namespace {
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
}  // namespace

char *PutDecimal(char *d, int64_t value) {
    uint64_t u = static_cast<uint64_t>(value);
    if (value < 0) {
        *d++ = '-';
        u = 0 - u;
    }
    char tmp[20];
    char *t = tmp + sizeof(tmp);
    // 64-bit division is a library call on this target: the low digits go in 32-bit steps.
    while (u > 0xFFFFFFFFu) {
        uint32_t low = static_cast<uint32_t>(u % 1000000000u);
        u /= 1000000000u;
        for (int i = 0; i < 9; ++i) {
            *--t = static_cast<char>('0' + low % 10);
            low /= 10;
        }
    }
    uint32_t v = static_cast<uint32_t>(u);
    while (v >= 100) {
        uint32_t pair = v % 100;
        v /= 100;
        t -= 2;
        t[0] = kDigitPairs[2 * pair];
        t[1] = kDigitPairs[2 * pair + 1];
    }
    if (v >= 10) {
        t -= 2;
        t[0] = kDigitPairs[2 * v];
        t[1] = kDigitPairs[2 * v + 1];
    } else {
        *--t = static_cast<char>('0' + v);
    }
    size_t n = static_cast<size_t>(tmp + sizeof(tmp) - t);
    std::memcpy(d, t, n);
    return d + n;
}

std::string DecimalA(int64_t value) {
    char buf[24];
    return std::string(buf, PutDecimal(buf, value));
}

namespace {

template <typename C> bool IsDigit(C c) { return c >= '0' && c <= '9'; }

template <typename C> bool StartsWith(const C *p, const char *lit) {
    for (; *lit; ++lit, ++p)
        if (*p != static_cast<C>(*lit)) return false;
    return true;
}

template <typename C> bool In(C c, const char *set) {
    for (; *set; ++set)
        if (c == static_cast<C>(*set)) return true;
    return false;
}

template <typename C> bool FormatFitsT(const C *p, const char *kinds, bool wide) {
    if (!p) return false;
    size_t k = 0;
    while (*p) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && In(*p, "-+ #0")) ++p;
        if (*p == '*') return false;
        while (IsDigit(*p)) ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*') return false;
            while (IsDigit(*p)) ++p;
        }
        bool is64 = false;
        char size = 0;
        if (StartsWith(p, "I64")) {
            is64 = true;
            p += 3;
        } else if (StartsWith(p, "ll")) {
            is64 = true;
            p += 2;
        } else if (StartsWith(p, "I32")) {
            p += 3;
        } else if (In(*p, "hlwL")) {
            size = static_cast<char>(*p++);
            if (size == 'h' && *p == 'h') ++p;
        }
        C conv = *p;
        if (!conv) return false;
        ++p;
        char kind = kinds[k];
        if (!kind) return false;  // more placeholders than arguments
        ++k;
        switch (kind) {
            case 'i':
                if (!In(conv, "diouxXc") || is64 || size == 'L') return false;
                break;
            case 'L':
                if (!In(conv, "diouxX") || !is64) return false;
                break;
            case 's':
                // The argument is a string of the format's own width.
                if (conv != 's' || is64) return false;
                if (wide ? size == 'h' : (size == 'l' || size == 'w')) return false;
                break;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

bool FormatFits(const char *format, const char *kinds) { return FormatFitsT(format, kinds, false); }
bool FormatFits(const wchar_t *format, const char *kinds) { return FormatFitsT(format, kinds, true); }

void detail::LogUnfitFormat(const std::wstring &format) {
    WriteLog(L"UI text \"" + format + L"\" does not fit its arguments; it is written unformatted.");
}

// ---------------------------------------------------------------------------------------------
// Escaping.

namespace {

// Which bytes an attribute value cannot hold as they are.
struct EscapeTable {
    bool special[256] = {};
    constexpr EscapeTable() {
        for (int c = 0; c < 32; ++c) special[c] = true;
        special[static_cast<unsigned char>('&')] = special[static_cast<unsigned char>('<')] = true;
        special[static_cast<unsigned char>('>')] = special[static_cast<unsigned char>('"')] = true;
        special[static_cast<unsigned char>('\'')] = true;
    }
};
constexpr EscapeTable kEscape;

void AppendReference(std::string &out, unsigned char c) {
    switch (c) {
        case '&': out.append("&amp;", 5); return;
        case '<': out.append("&lt;", 4); return;
        case '>': out.append("&gt;", 4); return;
        case '"': out.append("&quot;", 6); return;
        case '\'': out.append("&apos;", 6); return;
        default: {
            static const char digits[] = "0123456789ABCDEF";
            const char ref[6] = {'&', '#', 'x', digits[c >> 4], digits[c & 15], ';'};
            out.append(ref, 6);
        }
    }
}

}  // namespace

void AppendXmlEscaped(std::string &out, const char *s, size_t length) {
    const char *end = s + length;
    const char *run = s;
    for (; s < end; ++s) {
        if (!kEscape.special[static_cast<unsigned char>(*s)]) continue;
        out.append(run, static_cast<size_t>(s - run));
        AppendReference(out, static_cast<unsigned char>(*s));
        run = s + 1;
    }
    out.append(run, static_cast<size_t>(s - run));
}

void AppendEscapedAnsi(std::string &out, std::wstring_view text, size_t maxBytes, AnsiMemo *memo) {
    if (IsAscii(text)) {
        size_t n = text.size() < maxBytes ? text.size() : maxBytes;
        bool plain = true;
        for (size_t i = 0; i < n && plain; ++i) plain = !kEscape.special[static_cast<unsigned char>(text[i])];
        if (plain) {
            size_t at = out.size();
            out.resize(at + n);
            char *dst = out.data() + at;
            for (size_t i = 0; i < n; ++i) dst[i] = static_cast<char>(text[i]);
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            if (kEscape.special[c])
                AppendReference(out, c);
            else
                out += static_cast<char>(c);
        }
        return;
    }
    if (!memo) {
        std::string converted;
        ConvertLimited(converted, text, maxBytes);
        AppendXmlEscaped(out, converted.data(), converted.size());
        return;
    }
    out += EscapedAnsi(text, maxBytes, *memo);
}

const std::string &EscapedAnsi(std::wstring_view text, size_t maxBytes, AnsiMemo &memo) {
    for (size_t i = 0; i < memo.used; ++i) {
        const AnsiMemo::Entry &e = memo.entries[i];
        if (e.maxBytes == maxBytes && text == e.text) return e.escaped;
    }
    AnsiMemo::Entry &e = memo.entries[memo.next];
    memo.next = (memo.next + 1) % std::size(memo.entries);
    if (memo.used < std::size(memo.entries)) ++memo.used;
    e.escaped.clear();
    if (IsAscii(text)) {
        size_t n = text.size() < maxBytes ? text.size() : maxBytes;
        for (size_t i = 0; i < n; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            if (kEscape.special[c])
                AppendReference(e.escaped, c);
            else
                e.escaped += static_cast<char>(c);
        }
    } else {
        ConvertLimited(memo.scratch, text, maxBytes);
        AppendXmlEscaped(e.escaped, memo.scratch.data(), memo.scratch.size());
    }
    e.text.assign(text);
    e.maxBytes = maxBytes;
    return e.escaped;
}

namespace {
// The references of the bytes an attribute value cannot hold, each at most six bytes.
struct ReferenceTable {
    char text[128][6] = {};
    uint8_t length[128] = {};
    constexpr ReferenceTable() {
        constexpr char digits[] = "0123456789ABCDEF";
        for (int c = 0; c < 32; ++c) {
            const char ref[6] = {'&', '#', 'x', digits[c >> 4], digits[c & 15], ';'};
            for (int i = 0; i < 6; ++i) text[c][i] = ref[i];
            length[c] = 6;
        }
        Set('&', "&amp;");
        Set('<', "&lt;");
        Set('>', "&gt;");
        Set('"', "&quot;");
        Set('\'', "&apos;");
    }
    constexpr void Set(char c, const char *ref) {
        uint8_t n = 0;
        for (; ref[n]; ++n) text[static_cast<unsigned char>(c)][n] = ref[n];
        length[static_cast<unsigned char>(c)] = n;
    }
};
constexpr ReferenceTable kReferences;
}  // namespace

char *PutEscapedAsciiField(char *d, const wchar_t *field, size_t width, size_t maxBytes) {
    if (!field) return d;
    size_t limit = width < maxBytes ? width : maxBytes;
    size_t i = 0;
    for (; i < limit; ++i) {
        wchar_t c = field[i];
        if (c >= 0x80) return nullptr;
        if (kEscape.special[c]) {
            if (c == 0) return d;
            std::memcpy(d, kReferences.text[c], 6);
            d += kReferences.length[c];
        } else {
            *d++ = static_cast<char>(c);
        }
    }
    // Past the cut, the rest of the field only decides whether the text was ASCII.
    for (; i < width; ++i) {
        wchar_t c = field[i];
        if (c == 0) break;
        if (c >= 0x80) return nullptr;
    }
    return d;
}

// ---------------------------------------------------------------------------------------------
// Serializer. It follows TinyXML's own printed layout (so a report saved here reads and looks the
// same as one TinyXML saves), escapes every markup character and control byte, and builds the
// whole file in one buffer.

namespace {

constexpr const char kLineBreak[] = "\r\n";

void Indent(std::string &out, int depth) {
    for (int i = 0; i < depth; ++i) out.append("    ", 4);
}

void AppendEscaped(std::string &out, const char *s) { AppendXmlEscaped(out, s, std::strlen(s)); }

// Where the printer writes: a string, or a file that large markup blocks go to directly, without
// a copy through the buffer.
struct Output {
    std::string buf;
    HANDLE file = nullptr;
    bool ok = true;

    void Write(const char *p, size_t n) {
        while (ok && n > 0) {
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, 1 << 24));
            DWORD written = 0;
            ok = WriteFile(file, p, chunk, &written, nullptr) && written > 0;
            p += written;
            n -= written;
        }
    }
    void Flush() {
        if (file && !buf.empty()) {
            Write(buf.data(), buf.size());
            buf.clear();
        }
    }
    void Block(const std::string &text) {
        if (!file) {
            buf += text;
            return;
        }
        Flush();
        Write(text.data(), text.size());
    }
};

void PrintNode(Output &o, const TiXmlNode *node, int depth, const MarkupBlocks *blocks);

void PrintElement(Output &o, const TiXmlElement *e, int depth, const MarkupBlocks *blocks) {
    std::string &out = o.buf;
    Indent(out, depth);
    out += '<';
    out += e->Value();
    for (const TiXmlAttribute *a = e->FirstAttribute(); a; a = a->Next()) {
        out += ' ';
        out += a->Name();
        out.append("=\"", 2);
        AppendEscaped(out, a->Value());
        out += '"';
    }
    const TiXmlNode *first = e->FirstChild();
    const MarkupBlock *block = nullptr;
    if (blocks) {
        auto it = blocks->find(e);
        if (it != blocks->end() && !it->second.text.empty()) block = &it->second;
    }
    if (!first && !block) {
        out.append(" />", 3);
        return;
    }
    if (!block && first == e->LastChild() && first->ToText()) {
        out += '>';
        AppendEscaped(out, first->Value());
    } else {
        out += '>';
        for (const TiXmlNode *n = first; n; n = n->NextSibling()) {
            if (!n->ToText()) out += kLineBreak;
            PrintNode(o, n, depth + 1, blocks);
        }
        if (block) o.Block(block->text);
        out += kLineBreak;
        Indent(out, depth);
    }
    out.append("</", 2);
    out += e->Value();
    out += '>';
}

void PrintNode(Output &o, const TiXmlNode *node, int depth, const MarkupBlocks *blocks) {
    std::string &out = o.buf;
    if (const TiXmlElement *e = node->ToElement()) {
        PrintElement(o, e, depth, blocks);
    } else if (const TiXmlDeclaration *d = node->ToDeclaration()) {
        out += "<?xml ";
        if (*d->Version()) out += std::string("version=\"") + d->Version() + "\" ";
        if (*d->Encoding()) out += std::string("encoding=\"") + d->Encoding() + "\" ";
        if (*d->Standalone()) out += std::string("standalone=\"") + d->Standalone() + "\" ";
        out += "?>";
    } else if (const TiXmlText *t = node->ToText()) {
        if (t->CDATA()) {
            out += kLineBreak;
            Indent(out, depth);
            out += "<![CDATA[";
            out += t->Value();
            out += "]]>";
            out += kLineBreak;
        } else {
            AppendEscaped(out, t->Value());
        }
    } else if (const TiXmlComment *c = node->ToComment()) {
        Indent(out, depth);
        out += "<!--";
        out += c->Value();
        out += "-->";
    } else if (const TiXmlUnknown *u = node->ToUnknown()) {
        Indent(out, depth);
        out += '<';
        out += u->Value();
        out += '>';
    }
}

}  // namespace

std::string ChildLineStart(const TiXmlElement *e) {
    int depth = 0;
    for (const TiXmlNode *n = e; n && !n->ToDocument(); n = n->Parent()) ++depth;
    std::string s = kLineBreak;
    for (int i = 0; i < depth; ++i) s += "    ";
    return s;
}

namespace {
void PrintDocument(Output &o, const TiXmlDocument &doc, const MarkupBlocks *blocks) {
    for (const TiXmlNode *n = doc.FirstChild(); n; n = n->NextSibling()) {
        PrintNode(o, n, 0, blocks);
        o.buf += kLineBreak;
    }
    o.Flush();
}
}  // namespace

std::string SerializeXml(const TiXmlDocument &doc, const MarkupBlocks *blocks) {
    Output o;
    size_t size = 1 << 16;
    if (blocks)
        for (const auto &b : *blocks) size += b.second.text.size();
    o.buf.reserve(size);
    PrintDocument(o, doc, blocks);
    return std::move(o.buf);
}

bool MaterializeBlocks(MarkupBlocks &blocks) {
    bool ok = true;
    for (auto &[element, block] : blocks) {
        if (block.text.empty()) continue;
        TiXmlDocument parsed;
        std::string wrapped = "<b>" + block.text + "</b>";
        parsed.Parse(wrapped.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        const TiXmlElement *root = parsed.FirstChildElement("b");
        if (parsed.Error() || !root) {
            WriteLog(L"Item markup of the report could not be turned back into elements.");
            ok = false;
            continue;
        }
        auto *target = const_cast<TiXmlElement *>(element);
        for (const TiXmlElement *c = root->FirstChildElement(); c; c = c->NextSiblingElement())
            target->InsertEndChild(*c);
    }
    blocks.clear();
    return ok;
}

bool SaveXml(const TiXmlDocument &doc, const std::wstring &path, const MarkupBlocks *blocks) {
    if (path.empty()) return false;
    // A report is a new file that nothing reads before the run ends: the temporary file and the
    // one-step replace keep readers from a half-written file, without the cost of forcing a
    // junk-file report of many megabytes to the disk before going on.
    std::wstring tmp = path + L".tmp";
    bool written = false;
    {
        UniqueHandle f(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (f) {
            Output o;
            o.file = f.get();
            o.buf.reserve(1 << 16);
            PrintDocument(o, doc, blocks);
            written = o.ok;
        }
    }
    if (!written || !ReplaceFileAtomically(tmp, path)) {
        WriteLogF(L"Cannot save the XML file %s (error %lu).", path.c_str(), GetLastError());
        DeleteFileW(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace snvo
