#include "report/ReportText.h"

#include "host/Log.h"
#include "platform/Files.h"

#include <charconv>
#include <cstring>
#include <cwchar>

namespace snvo {

std::string AnsiLimited(const std::wstring &text, size_t maxBytes) {
    // Plain ASCII is the same in every ANSI code page; most record fields are paths and names of
    // that kind, and a report can hold a hundred thousand of them.
    bool ascii = true;
    for (wchar_t c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        size_t n = text.size() < maxBytes ? text.size() : maxBytes;
        std::string out(n, '\0');
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(text[i]);
        return out;
    }
    return WideToAnsiLimited(text, maxBytes);
}

std::string AnsiField(const wchar_t *field, size_t width, size_t maxBytes) {
    return AnsiLimited(FieldText(field, width), maxBytes);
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

std::string DecimalA(int64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf), value);
    return std::string(buf, r.ptr);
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
// Serializer. It follows TinyXML's own printed layout (so a report saved here reads and looks the
// same as one TinyXML saves), escapes every markup character and control byte, and builds the
// whole file in one buffer: a junk-file report can hold a hundred thousand items.

namespace {

void AppendEscaped(std::string &out, const char *s) {
    const char *run = s;
    for (; *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        const char *rep = nullptr;
        char hex[8];
        switch (c) {
            case '&': rep = "&amp;"; break;
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            case '"': rep = "&quot;"; break;
            case '\'': rep = "&apos;"; break;
            default:
                if (c < 32) {
                    static const char digits[] = "0123456789ABCDEF";
                    hex[0] = '&', hex[1] = '#', hex[2] = 'x', hex[3] = digits[c >> 4], hex[4] = digits[c & 15];
                    hex[5] = ';', hex[6] = '\0';
                    rep = hex;
                }
        }
        if (rep) {
            out.append(run, s - run);
            out.append(rep);
            run = s + 1;
        }
    }
    out.append(run, s - run);
}

constexpr const char kLineBreak[] = "\r\n";

void Indent(std::string &out, int depth) {
    for (int i = 0; i < depth; ++i) out.append("    ", 4);
}

void PrintNode(std::string &out, const TiXmlNode *node, int depth);

void PrintElement(std::string &out, const TiXmlElement *e, int depth) {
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
    if (!first) {
        out.append(" />", 3);
        return;
    }
    if (first == e->LastChild() && first->ToText()) {
        out += '>';
        AppendEscaped(out, first->Value());
    } else {
        out += '>';
        for (const TiXmlNode *n = first; n; n = n->NextSibling()) {
            if (!n->ToText()) out += kLineBreak;
            PrintNode(out, n, depth + 1);
        }
        out += kLineBreak;
        Indent(out, depth);
    }
    out.append("</", 2);
    out += e->Value();
    out += '>';
}

void PrintNode(std::string &out, const TiXmlNode *node, int depth) {
    if (const TiXmlElement *e = node->ToElement()) {
        PrintElement(out, e, depth);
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

std::string SerializeXml(const TiXmlDocument &doc) {
    std::string out;
    for (const TiXmlNode *n = doc.FirstChild(); n; n = n->NextSibling()) {
        PrintNode(out, n, 0);
        out += kLineBreak;
    }
    return out;
}

bool SaveXml(const TiXmlDocument &doc, const std::wstring &path) {
    if (path.empty()) return false;
    if (!WriteFileAtomically(path, SerializeXml(doc))) {
        WriteLogF(L"Cannot save the XML file %s (error %lu).", path.c_str(), GetLastError());
        return false;
    }
    return true;
}

bool LoadXml(TiXmlDocument &doc, const std::wstring &path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    doc.Clear();
    doc.Parse(bytes.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    return !doc.Error();
}

}  // namespace snvo
