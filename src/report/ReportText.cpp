/*
 * Converts UTF-16 record fields into length-capped ANSI text, escapes bytes for markup, and prints
 * a TinyXML document straight into a string. A MarkupBlocks map lets an element carry finished
 * Item markup that PrintElement writes after its DOM children. ChildLineStart gives that markup
 * the indentation PrintNode would have used. MaterializeBlocks turns the same markup back into
 * real nodes for callers that need them. SaveXml prints each top-level node and hands the text to
 * an atomic file write.
 */
#include "report/ReportText.h"

#include "base/Log.h"
#include "base/Files.h"
#include "base/Win.h"

#include <cstdint>
#include <cstring>

namespace snvo {

// A null field reads as empty; otherwise the view stops at the first L'\0' or after width units,
// whichever comes first, so a field that fills its whole width unterminated is still bounded.
std::wstring_view FieldView(const wchar_t *field, size_t width) {
    if (!field) return {};
    size_t n = 0;
    while (n < width && field[n] != L'\0') ++n;
    return std::wstring_view(field, n);
}

void AssignAnsiLimited(std::string &out, std::wstring_view text, size_t maxBytes) {
    // Three bytes a unit hold the text in any ANSI code page (UTF-8 included): one call converts it.
    out.resize(text.size() * 3);
    int n = text.empty() ? 0
                         : WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                               static_cast<int>(out.size()), nullptr, nullptr);
    // WideCharToMultiByte returns 0 on failure, which leaves out empty rather than holding the
    // over-sized buffer.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // Only output over the limit takes the slower WideToAnsiLimited path, which cuts on a
    // character boundary; text that fits keeps the single-call result.
    if (out.size() > maxBytes) out = WideToAnsiLimited(std::wstring(text), maxBytes);
}

std::string AnsiLimited(std::wstring_view text, size_t maxBytes) {
    std::string out;
    AssignAnsiLimited(out, text, maxBytes);
    return out;
}

std::string AnsiField(const wchar_t *field, size_t width, size_t maxBytes) {
    return AnsiLimited(FieldView(field, width), maxBytes);
}

// Walks whole characters, counting a lead byte and its trail as one two-byte step. A lead byte in
// the last position counts as one byte. Example, maxBytes 3 with "a" plus two double-byte
// characters: i goes 0 to 1 to 3, the next step would reach 5 > 3, so the text keeps 3 bytes.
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

// ---------------------------------------------------------------------------------------------
// Escaping.

namespace {

// The reference of every byte that markup cannot hold as it is; length 0 for the others. Double-
// byte characters never collide: their bytes are 0x40 and above, no markup character is.
struct EscapeTable {
    // Each entry holds exactly its reference characters, with no terminator; length says how many
    // to append, and 0 means the byte is copied as it is.
    char text[256][6] = {};
    uint8_t length[256] = {};
    constexpr EscapeTable() {
        constexpr char digits[] = "0123456789ABCDEF";
        // Control bytes become hexadecimal character references, e.g. tab (9) gives digits[0] and
        // digits[9], so "&#x09;", exactly six characters.
        for (int c = 0; c < 32; ++c) {
            const char ref[6] = {'&', '#', 'x', digits[c >> 4], digits[c & 15], ';'};
            Set(c, std::string_view(ref, 6));
        }
        Set('&', "&amp;");
        Set('<', "&lt;");
        Set('>', "&gt;");
        Set('"', "&quot;");
        Set('\'', "&apos;");
    }
    constexpr void Set(int c, std::string_view ref) {
        for (size_t i = 0; i < ref.size(); ++i) text[c][i] = ref[i];
        length[c] = static_cast<uint8_t>(ref.size());
    }
};
constexpr EscapeTable kEscapes;

}  // namespace

// run marks the start of the stretch not yet copied. Plain bytes are copied in one append per
// stretch, not byte by byte, and the tail after the last escaped byte is flushed at the end.
void AppendXmlEscaped(std::string &out, std::string_view text) {
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (kEscapes.length[c] == 0) continue;
        out.append(text.data() + run, i - run);
        out.append(kEscapes.text[c], kEscapes.length[c]);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

// ---------------------------------------------------------------------------------------------
// Printing. It follows TinyXML's own printed layout (so a report saved here reads and looks the
// same as one TinyXML saves) and escapes every markup character and control byte.

namespace {

constexpr std::string_view kLineBreak = "\r\n";

void Indent(std::string &out, int depth) {
    for (int i = 0; i < depth; ++i) out.append("    ", 4);
}

void PrintNode(std::string &out, const TiXmlNode *node, int depth, const MarkupBlocks *blocks);

// Block markup counts as content, so an element with no DOM children but a non-empty block still
// gets an opening and closing tag instead of " />".
void PrintElement(std::string &out, const TiXmlElement *e, int depth, const MarkupBlocks *blocks) {
    Indent(out, depth);
    out += '<';
    out += e->Value();
    for (const TiXmlAttribute *a = e->FirstAttribute(); a; a = a->Next()) {
        out += ' ';
        out += a->Name();
        out += "=\"";
        AppendXmlEscaped(out, a->Value());
        out += '"';
    }
    const TiXmlNode *first = e->FirstChild();
    const MarkupBlock *block = nullptr;
    if (blocks) {
        auto it = blocks->find(e);
        if (it != blocks->end() && !it->second.text.empty()) block = &it->second;
    }
    if (!first && !block) {
        out += " />";
        return;
    }
    out += '>';
    // A lone text child prints inline, as <a>text</a>; any other mix puts each non-text child on
    // its own line and the closing tag on a new indented line.
    if (!block && first == e->LastChild() && first->ToText()) {
        AppendXmlEscaped(out, first->Value());
    } else {
        for (const TiXmlNode *n = first; n; n = n->NextSibling()) {
            if (!n->ToText()) out += kLineBreak;
            PrintNode(out, n, depth + 1, blocks);
        }
        // Block text already starts every line with its lineStart, so it is appended raw after the
        // DOM children.
        if (block) out += block->text;
        out += kLineBreak;
        Indent(out, depth);
    }
    out += "</";
    out += e->Value();
    out += '>';
}

void PrintNode(std::string &out, const TiXmlNode *node, int depth, const MarkupBlocks *blocks) {
    if (const TiXmlElement *e = node->ToElement()) {
        PrintElement(out, e, depth, blocks);
    } else if (const TiXmlDeclaration *d = node->ToDeclaration()) {
        out += "<?xml ";
        // Each declaration attribute that is set is followed by a space, so the line ends as `"
        // ?>`.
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
            AppendXmlEscaped(out, t->Value());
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

// Counts e and each ancestor below the document. For the root element this gives 1, so its
// children start with CR LF and four spaces, matching the depth + 1 that PrintElement passes on.
std::string ChildLineStart(const TiXmlElement *e) {
    int depth = 0;
    for (const TiXmlNode *n = e; n && !n->ToDocument(); n = n->Parent()) ++depth;
    std::string s(kLineBreak);
    Indent(s, depth);
    return s;
}

bool MaterializeBlocks(MarkupBlocks &blocks) {
    bool ok = true;
    for (auto &[element, block] : blocks) {
        if (block.text.empty()) continue;
        TiXmlDocument parsed;
        std::string wrapped = "<b>" + block.text + "</b>";
        // Wrapping in one <b> element gives the parser a single root, because the block holds a
        // run of sibling Items.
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
    // Every block is removed, including those that failed to parse; the return value only tells
    // whether all of them parsed.
    blocks.clear();
    return ok;
}

bool SaveXml(const TiXmlDocument &doc, const std::wstring &path, const MarkupBlocks *blocks) {
    if (path.empty()) return false;
    std::string text;
    // The Items of a long list are most of the file: room for them at once spares copying them
    // again each time the text would grow.
    size_t size = 1 << 16;
    // The reserve is 64 KiB for the DOM part plus the full length of all block text.
    if (blocks)
        for (const auto &b : *blocks) size += b.second.text.size();
    text.reserve(size);
    for (const TiXmlNode *n = doc.FirstChild(); n; n = n->NextSibling()) {
        PrintNode(text, n, 0, blocks);
        text += kLineBreak;
    }
    if (!WriteFileAtomically(path, text)) {
        // GetLastError is read right after the failed write, before any other call could change
        // it.
        WriteLogF(L"Cannot save the XML file %s (error %lu).", path.c_str(), GetLastError());
        return false;
    }
    return true;
}

}  // namespace snvo
