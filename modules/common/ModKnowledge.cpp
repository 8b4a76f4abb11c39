/*
 * Loads knowledge files and turns them into either filtered text lines or a flat list of XML
 * elements. ReadKnowledgeText reads the file's bytes and decodes them. ReadKnowledgeLines splits
 * that text on newlines, trims each piece and drops blanks and lines starting with ';' or '#'.
 * ReadKnowledgeXml runs a small hand-written parser that records each element in document order
 * with its nesting depth, its attributes and its accumulated text, and XmlElement::Find and Attr
 * look attributes up by case-insensitive name. Read and parse failures are logged and reported as
 * false.
 */
#include "ModKit.h"

#include <cwctype>

namespace snvo::mod {

namespace {

// Name characters for tags and attributes are ASCII letters, digits, '_', '-', '.', ':' and any
// code unit above 0x7F, so non-ASCII names pass without further checks.
bool IsNameChar(wchar_t c) { return iswalnum(c) || c == L'_' || c == L'-' || c == L'.' || c == L':' || c > 0x7F; }

// Replaces the five predefined entities and decimal or hex character references. Anything it does
// not recognise is copied literally, starting with its '&', so "&nbsp;" comes through unchanged.
std::wstring DecodeEntities(const std::wstring &s) {
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != L'&') {
            out += s[i];
            continue;
        }
        // Only a ';' within 10 characters of the '&' closes an entity, so a stray '&' is kept as
        // text. For example, in "a & b; c" the ';' is 4 places on, ent is " b", no case matches
        // it, and the '&' is kept.
        size_t semi = s.find(L';', i);
        if (semi == std::wstring::npos || semi - i > 10) {
            out += s[i];
            continue;
        }
        std::wstring ent = s.substr(i + 1, semi - i - 1);
        wchar_t c = 0;
        if (ent == L"lt")
            c = L'<';
        else if (ent == L"gt")
            c = L'>';
        else if (ent == L"amp")
            c = L'&';
        else if (ent == L"quot")
            c = L'"';
        else if (ent == L"apos")
            c = L'\'';
        else if (ent.size() > 1 && ent[0] == L'#') {
            // "&#x41;" gives ent "#x41", which is parsed from index 2 in base 16 to 0x41 'A',
            // while "&#65;" is parsed from index 1 in base 10. wcstoul stops at the first
            // non-digit, so trailing characters before the ';' are ignored.
            unsigned long v = ent[1] == L'x' || ent[1] == L'X' ? wcstoul(ent.c_str() + 2, nullptr, 16)
                                                               : wcstoul(ent.c_str() + 1, nullptr, 10);
            // Zero and values of 0x10000 or more are rejected, so a reference only ever becomes
            // one wchar_t; otherwise it stays literal.
            if (v > 0 && v < 0x10000) c = static_cast<wchar_t>(v);
        }
        if (c) {
            out += c;
            // Jump to the ';' so the loop's ++i resumes just after the entity.
            i = semi;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

// Reads the whole file and decodes it with DecodeText. On a read failure the path is logged and
// text is left untouched.
bool ReadKnowledgeText(const std::wstring &path, std::wstring &text) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        Log(L"cannot read the knowledge file %s", path.c_str());
        return false;
    }
    text = DecodeText(bytes);
    return true;
}

// Appends to lines without clearing it, so a reused vector keeps its earlier entries ahead of the
// new ones.
bool ReadKnowledgeLines(const std::wstring &path, std::vector<std::wstring> &lines) {
    std::wstring text;
    if (!ReadKnowledgeText(path, text)) return false;
    size_t start = 0;
    // The '<=' lets an empty text, or the piece after the last '\n', be processed once; the break
    // on a missing '\n' ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        std::wstring line = Trim(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (!line.empty() && line[0] != L';' && line[0] != L'#') lines.push_back(line);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return true;
}

// Linear, case-insensitive search in which the first of several same-named attributes wins. The
// returned pointer points into attributes and is only valid while the element is unchanged.
const std::wstring *XmlElement::Find(const wchar_t *attribute) const {
    for (const auto &a : attributes)
        if (_wcsicmp(a.first.c_str(), attribute) == 0) return &a.second;
    return nullptr;
}

// A missing attribute yields fallback, or an empty string when fallback is null. An attribute that
// is present but empty returns its empty value, not the fallback.
std::wstring XmlElement::Attr(const wchar_t *attribute, const wchar_t *fallback) const {
    const std::wstring *v = Find(attribute);
    return v ? *v : std::wstring(fallback ? fallback : L"");
}

// Makes a single forward scan over text. Each element is appended in start-tag order with depth
// equal to the number of elements open at its start tag, so the root has depth 0 and the tree can
// be rebuilt from order plus depth. open holds indexes into elements for the chain of unclosed
// elements, and its back is the element that receives text. Comments, processing instructions and
// other "<!" declarations are skipped, and CDATA content is appended raw.
bool ParseXml(const std::wstring &text, std::vector<XmlElement> &elements, std::wstring &error) {
    elements.clear();
    std::vector<size_t> open;  // indexes of the open elements
    bool rootClosed = false;
    size_t i = 0;
    const size_t n = text.size();
    // Every failure goes through here, so elements is never left half-filled. i is the scan
    // position at that moment; for tags that is the tag's '<', not the exact bad character.
    auto fail = [&](const wchar_t *why) {
        error = FormatW(L"%s at character %u", why, static_cast<unsigned>(i));
        elements.clear();
        return false;
    };
    while (i < n) {
        if (text[i] != L'<') {
            size_t next = text.find(L'<', i);
            std::wstring chunk = text.substr(i, next == std::wstring::npos ? std::wstring::npos : next - i);
            // Text goes to the innermost open element with entities decoded. Outside the root only
            // whitespace is accepted, or a chunk that begins with a byte-order mark (U+FEFF).
            if (!open.empty())
                elements[open.back()].text += DecodeEntities(chunk);
            else if (!Trim(chunk).empty() && chunk[0] != 0xFEFF)
                return fail(L"text outside the root element");
            if (next == std::wstring::npos) break;
            i = next;
            continue;
        }
        // Order matters: "<!--" and "<![CDATA[" must be tested before the generic "<!" branch,
        // which would otherwise consume them up to the first '>'.
        if (text.compare(i, 4, L"<!--") == 0) {
            size_t end = text.find(L"-->", i + 4);
            if (end == std::wstring::npos) return fail(L"unterminated comment");
            i = end + 3;
            continue;
        }
        if (text.compare(i, 9, L"<![CDATA[") == 0) {
            size_t end = text.find(L"]]>", i + 9);
            if (end == std::wstring::npos) return fail(L"unterminated CDATA section");
            // CDATA outside any element is dropped rather than rejected.
            if (!open.empty()) elements[open.back()].text += text.substr(i + 9, end - i - 9);
            i = end + 3;
            continue;
        }
        if (text.compare(i, 2, L"<?") == 0) {
            size_t end = text.find(L"?>", i + 2);
            if (end == std::wstring::npos) return fail(L"unterminated declaration");
            i = end + 2;
            continue;
        }
        if (text.compare(i, 2, L"<!") == 0) {
            size_t end = text.find(L'>', i + 2);
            if (end == std::wstring::npos) return fail(L"unterminated declaration");
            i = end + 1;
            continue;
        }
        if (text.compare(i, 2, L"</") == 0) {
            size_t p = i + 2, b = p;
            while (p < n && IsNameChar(text[p])) ++p;
            std::wstring name = text.substr(b, p - b);
            while (p < n && iswspace(text[p])) ++p;
            if (p >= n || text[p] != L'>') return fail(L"unterminated end tag");
            // End tags must match the innermost open element's name exactly, including case.
            if (open.empty() || elements[open.back()].name != name) return fail(L"mismatched end tag");
            open.pop_back();
            if (open.empty()) rootClosed = true;
            i = p + 1;
            continue;
        }
        // Start tag.
        if (rootClosed) return fail(L"second root element");
        size_t p = i + 1, b = p;
        while (p < n && IsNameChar(text[p])) ++p;
        if (p == b) return fail(L"bad tag name");
        XmlElement e;
        e.name = text.substr(b, p - b);
        // depth is taken before this element goes onto open, so the root gets 0.
        e.depth = static_cast<int>(open.size());
        bool selfClosed = false;
        for (;;) {
            while (p < n && iswspace(text[p])) ++p;
            if (p >= n) return fail(L"unterminated start tag");
            if (text[p] == L'>') {
                ++p;
                break;
            }
            if (text[p] == L'/' && p + 1 < n && text[p + 1] == L'>') {
                p += 2;
                selfClosed = true;
                break;
            }
            size_t ab = p;
            while (p < n && IsNameChar(text[p])) ++p;
            if (p == ab) return fail(L"bad attribute");
            std::wstring an = text.substr(ab, p - ab);
            while (p < n && iswspace(text[p])) ++p;
            if (p >= n || text[p] != L'=') return fail(L"attribute without value");
            ++p;
            while (p < n && iswspace(text[p])) ++p;
            if (p >= n || (text[p] != L'"' && text[p] != L'\'')) return fail(L"unquoted attribute value");
            wchar_t quote = text[p++];
            size_t end = text.find(quote, p);
            if (end == std::wstring::npos) return fail(L"unterminated attribute value");
            // The value ends at the next matching quote, and entities are decoded only after it
            // has been cut out.
            e.attributes.emplace_back(an, DecodeEntities(text.substr(p, end - p)));
            p = end + 1;
        }
        elements.push_back(std::move(e));
        // A self-closed element never goes onto open; if it is the root, the document is complete.
        if (selfClosed) {
            if (open.empty()) rootClosed = true;
        } else {
            open.push_back(elements.size() - 1);
        }
        i = p;
    }
    // After the scan, a still-open element or a text without any element fails.
    if (!open.empty()) return fail(L"unclosed element");
    if (elements.empty()) return fail(L"no root element");
    error.clear();
    return true;
}

// Reads, decodes and parses one file. A parse error is logged with the path and the parser's
// message, and elements is left empty.
bool ReadKnowledgeXml(const std::wstring &path, std::vector<XmlElement> &elements) {
    std::wstring text;
    if (!ReadKnowledgeText(path, text)) return false;
    std::wstring error;
    if (!ParseXml(text, elements, error)) {
        Log(L"malformed knowledge file %s: %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace snvo::mod
