// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/XmlStreamWriter.h"

#include <charconv>
#include <cstring>

namespace clipvane
{
namespace
{

// Once the buffer reaches this size it goes to the sink, so output reaches the sink in pieces of
// at least 256 KiB, except for the last piece that Finish hands on.
constexpr size_t kFlushSize = 256 * 1024;

// Writes the decimal digits into the caller's array and returns a view of that array, so the view
// lives only as long as the array; each Attribute overload passes it on at once.
template <typename T> std::string_view NumberText(T value, char (&text)[24])
{
    const auto [end, error] = std::to_chars(text, text + sizeof(text), value);
    (void)error; // 24 characters hold any 64-bit number
    return {text, static_cast<size_t>(end - text)};
}

} // namespace

CXmlStreamWriter::CXmlStreamWriter(Sink sink) : m_sink(std::move(sink))
{
    // The extra 4096 bytes leave room for what is appended after the buffer passes the flush size
    // but before FlushIfFull runs.
    m_buffer.reserve(kFlushSize + 4096);
}

void CXmlStreamWriter::Declaration()
{
    m_buffer += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

void CXmlStreamWriter::StartElement(std::string_view name)
{
    // A new element is a child of any element whose start tag is still open, so that tag gets its
    // ">" first.
    CloseStartTag();
    // Indents before the name is pushed, so the root gets no tab and a child of the root gets one.
    Indent();
    m_buffer += '<';
    m_buffer += name;
    m_open.emplace_back(name);
    m_startTagOpen = true;
}

// Appends to the start tag that StartElement left open; the value is escaped for an attribute, so
// '"' and control characters such as tab become references.
void CXmlStreamWriter::Attribute(std::string_view name, std::string_view value)
{
    m_buffer += ' ';
    m_buffer += name;
    m_buffer += "=\"";
    AppendEscaped(value, true);
    m_buffer += '"';
}

void CXmlStreamWriter::Attribute(std::string_view name, int32_t value)
{
    char text[24];
    Attribute(name, NumberText(value, text));
}

void CXmlStreamWriter::Attribute(std::string_view name, uint32_t value)
{
    char text[24];
    Attribute(name, NumberText(value, text));
}

void CXmlStreamWriter::Attribute(std::string_view name, int64_t value)
{
    char text[24];
    Attribute(name, NumberText(value, text));
}

// The name is never pushed onto m_open, so the element does not change the depth; inside <A><B> it
// is indented by two tabs, one deeper than <B>.
void CXmlStreamWriter::TextElement(std::string_view name, const std::string& text)
{
    CloseStartTag();
    Indent();
    m_buffer += '<';
    m_buffer += name;
    if (text.empty())
    {
        m_buffer += " />\n";
    }
    else
    {
        m_buffer += '>';
        AppendEscaped(text, false);
        m_buffer += "</";
        m_buffer += name;
        m_buffer += ">\n";
    }
    FlushIfFull();
}

void CXmlStreamWriter::EndElement()
{
    if (m_open.empty())
    {
        return;
    }
    // No child was written since StartElement, so the element is closed on its own line as "<Name
    // />".
    if (m_startTagOpen)
    {
        m_buffer += " />\n";
        m_startTagOpen = false;
        m_open.pop_back();
    }
    else
    {
        // The name is moved out before pop_back destroys it, and the pop comes before Indent so
        // the end tag lines up with its start tag.
        const std::string name = std::move(m_open.back());
        m_open.pop_back();
        Indent();
        m_buffer += "</";
        m_buffer += name;
        m_buffer += ">\n";
    }
    FlushIfFull();
}

bool CXmlStreamWriter::Finish()
{
    while (!m_open.empty())
    {
        EndElement();
    }
    // Held blocks go to the sink before the rest of the buffer, keeping the output in order.
    ReleaseOutput();
    if (!m_buffer.empty())
    {
        Hand(m_buffer);
    }
    m_buffer.clear();
    // False as soon as the sink refused any piece, even if later pieces were never offered.
    return m_ok;
}

void CXmlStreamWriter::CloseStartTag()
{
    if (m_startTagOpen)
    {
        m_buffer += ">\n";
        m_startTagOpen = false;
    }
}

void CXmlStreamWriter::Indent()
{
    m_buffer.append(m_open.size(), '\t');
}

void CXmlStreamWriter::AppendEscaped(std::string_view text, bool inAttribute)
{
    // Everything from the first NUL on is dropped, as a C string would end there.
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
    {
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
    }
    // Start of the run of characters not yet copied; runs without escapes are appended in one
    // piece.
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        const char* escape = nullptr;
        char code[6];
        if (c == '&')
        {
            escape = "&amp;";
        }
        else if (c == '<')
        {
            escape = "&lt;";
        }
        else if (c == '>' && !inAttribute)
        {
            escape = "&gt;";
        }
        else if (c == '"' && inAttribute)
        {
            escape = "&quot;";
        }
        else if (c < 32 && (inAttribute || (c != '\t' && c != '\n' && c != '\r')))
        {
            code[0] = '&';
            code[1] = '#';
            code[2] = static_cast<char>('0' + c / 10);
            code[3] = static_cast<char>('0' + c % 10);
            code[4] = ';';
            code[5] = '\0';
            escape = code;
        }
        if (escape != nullptr)
        {
            m_buffer.append(text.data() + plain, i - plain);
            m_buffer += escape;
            plain = i + 1;
        }
    }
    m_buffer.append(text.data() + plain, text.size() - plain);
}

void CXmlStreamWriter::ReleaseOutput()
{
    m_held = false;
    // Blocks are handed on in the order they filled up; the final FlushIfFull then hands on the
    // current buffer if it is already full too.
    for (const std::string& block : m_heldBlocks)
    {
        Hand(block);
    }
    m_heldBlocks.clear();
    FlushIfFull();
}

void CXmlStreamWriter::FlushIfFull()
{
    if (m_buffer.size() < kFlushSize)
    {
        return;
    }
    if (m_held)
    {
        // While held, a full buffer is moved into the list and a fresh one started, rather than
        // growing one string without end.
        m_heldBlocks.push_back(std::move(m_buffer));
        m_buffer = std::string();
        m_buffer.reserve(kFlushSize + 4096);
        return;
    }
    Hand(m_buffer);
    m_buffer.clear();
}

void CXmlStreamWriter::Hand(std::string_view text)
{
    // After the sink answers false once, it is never called again.
    if (m_ok)
    {
        m_ok = m_sink(text);
    }
}

} // namespace clipvane
