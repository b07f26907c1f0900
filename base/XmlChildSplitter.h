// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace clipvane
{

// Cuts an XML document that arrives in pieces into its root element's start tag and the root's
// child elements, one at a time, so that a large document can be read one child at a time. It
// knows only a plain layout: an optional UTF-8 byte-order mark, an optional declaration that is
// exactly `declaration`, the root, child elements with nothing but white space between them, and
// nothing but white space after the root. Anything else (comments or text between the children,
// a DOCTYPE, other encodings, NUL bytes, a cut-off document) is Unsupported: the caller then
// reads the document whole, which decides whether it is valid. The pieces it hands out are only
// cut where the markup says; a parser must still check each of them.
class CXmlChildSplitter
{
public:
    enum class Status
    {
        NeedMore,    // feed the next piece, or call Finish() at the end of the document
        RootStart,   // `piece` is the root's start tag (ends in "/>" when the root is empty)
        Child,       // `piece` is one whole child element of the root
        End,         // the root ended and only white space followed
        Unsupported, // not the plain layout; read the document whole instead
    };

    CXmlChildSplitter(std::string_view rootName, std::string_view declaration);

    void Feed(std::string_view data);
    void Finish(); // no more pieces will come
    // The next piece of the document. A piece stays valid, and may be changed in place (as an
    // in-place parser does), until the next Feed().
    Status Next(std::span<char>& piece);

private:
    enum class Where
    {
        Prolog,
        InRoot,
        AfterRoot,
        Done,
    };
    enum class Scan
    {
        Complete,
        NeedMore,
        Unsupported,
    };

    Status Prolog(std::span<char>& piece);
    Status InRoot(std::span<char>& piece);
    Status AfterRoot();
    // Finds the end of the tag or markup that starts with '<' at `at`; `end` is past its '>'.
    Scan MarkupEnd(size_t at, size_t& end) const;
    Scan ChildEnd(size_t& end);
    Status Wait(Scan scan); // NeedMore, or Unsupported when nothing more will come
    Status Stop();
    void SkipWhiteSpace();
    Status Hand(Status status, size_t end, std::span<char>& piece);

    std::string m_rootName;
    std::string m_declaration;
    std::string m_text;    // fed and not yet handed out
    size_t m_position = 0; // where the next piece starts in m_text
    size_t m_scanned = 0;  // how far the current child has been scanned (from m_position)
    int m_depth = 0;       // open elements of the current child at m_scanned
    bool m_finished = false;
    bool m_unsupported = false;
    bool m_startChecked = false; // byte-order mark and declaration
    Where m_where = Where::Prolog;
};

} // namespace clipvane
