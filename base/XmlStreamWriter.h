// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

// Writes an XML document element by element, in the indented layout pugixml saves with a tab
// per level: a declaration line, one element per line, an element without children closed as
// "<Name ... />", and an element holding only text written on one line. Escapes follow pugixml
// too, and a text ends at its first NUL character as a C string would. Output collects in a
// buffer that is handed to the sink in large pieces, so a large document is never held whole.
class CXmlStreamWriter
{
public:
    // Receives the output in order; answering false makes every later call a no-op.
    using Sink = std::function<bool(std::string_view)>;

    explicit CXmlStreamWriter(Sink sink);

    void Declaration(); // <?xml version="1.0" encoding="UTF-8"?>
    void StartElement(std::string_view name);
    // Attributes belong to the element started last, before any child of it.
    void Attribute(std::string_view name, std::string_view value);
    void Attribute(std::string_view name, int32_t value);
    void Attribute(std::string_view name, uint32_t value);
    void Attribute(std::string_view name, int64_t value);
    // A child element with text: "<Name>text</Name>", or "<Name />" when `text` is empty.
    void TextElement(std::string_view name, const std::string& text);
    void EndElement();
    // Hands the rest of the output to the sink; true when the sink took all of it.
    bool Finish();
    // While output is held it only collects, however large, in blocks of the flush size (one
    // growing buffer would need twice its size while it moves): the caller holds a lock that a
    // slow disk must not keep others waiting on. Releasing hands the blocks on at once.
    void HoldOutput() { m_held = true; }
    void ReleaseOutput();

private:
    void CloseStartTag();
    void Indent();
    void AppendEscaped(std::string_view text, bool inAttribute);
    void FlushIfFull();
    void Hand(std::string_view text);

    Sink m_sink;
    std::string m_buffer;
    std::vector<std::string> m_heldBlocks;
    std::vector<std::string> m_open; // names of the elements not yet ended
    bool m_startTagOpen = false;     // "<Name attr" written, ">" not yet
    bool m_ok = true;
    bool m_held = false;
};

} // namespace clipvane
