// Text helpers shared by the report documents: ANSI conversion of record fields, UI texts used as
// formats, escaping, and saving a document in the layout the report pages read.
#pragma once
#include <windows.h>

#include "base/Encoding.h"
#include "base/Format.h"
#include "base/UiFormat.h"

#include <tinyxml.h>

#include "xml/XmlFile.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace snvo {

// A fixed-width record field read up to its terminator or its width, never beyond.
std::wstring_view FieldView(const wchar_t *field, size_t width);

// ANSI code page text of at most maxBytes bytes, cut on a character boundary.
std::string AnsiLimited(std::wstring_view text, size_t maxBytes);
// The same into out, whose storage is reused: a report converts a few hundred thousand fields.
void AssignAnsiLimited(std::string &out, std::wstring_view text, size_t maxBytes);
// A fixed-width record field in the ANSI code page, at most maxBytes bytes.
std::string AnsiField(const wchar_t *field, size_t width, size_t maxBytes = 1023);
// Shortens ANSI text to at most maxBytes without splitting a double-byte character.
void CutAnsi(std::string &text, size_t maxBytes);

// Appends text as an attribute value or element text: markup characters and control bytes
// become references. Every byte the documents write goes through here.
void AppendXmlEscaped(std::string &out, std::string_view text);

// Child elements of an element held as finished markup instead of DOM nodes: a report of a
// hundred thousand files would otherwise cost a node and an allocation per attribute for each
// file. Every line starts with lineStart (line break and indentation of its depth); the lines
// print after the element's own children.
struct MarkupBlock {
    std::string lineStart;
    std::string text;
};
using MarkupBlocks = std::unordered_map<const TiXmlElement *, MarkupBlock>;
// The line start of a child of e: "\r\n" and four spaces per level.
std::string ChildLineStart(const TiXmlElement *e);
// Turns every block into DOM children of its element and empties the blocks.
bool MaterializeBlocks(MarkupBlocks &blocks);

// Saves the document as the report pages read it (declaration first, four spaces per level,
// CR LF), through a temporary file moved over path in one step, so no reader sees half a file.
bool SaveXml(const TiXmlDocument &doc, const std::wstring &path, const MarkupBlocks *blocks = nullptr);

}  // namespace snvo
