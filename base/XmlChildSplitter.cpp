// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/XmlChildSplitter.h"

#include <cstring>

namespace clipvane
{
namespace
{

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

CXmlChildSplitter::CXmlChildSplitter(std::string_view rootName, std::string_view declaration)
    : m_rootName(rootName), m_declaration(declaration)
{
}

void CXmlChildSplitter::Feed(std::string_view data)
{
    // Once the splitter is unsupported, later data is ignored and Next keeps returning
    // Unsupported.
    if (m_unsupported)
    {
        return;
    }
    if (std::memchr(data.data(), '\0', data.size()) != nullptr)
    {
        m_unsupported = true; // a parser reading the whole text would stop at it
        return;
    }
    // Erasing and appending can move m_text, so a piece from an earlier Next must not be used
    // after Feed.
    m_text.erase(0, m_position); // what was handed out is no longer needed
    m_position = 0;
    m_text.append(data);
}

void CXmlChildSplitter::Finish()
{
    m_finished = true;
}

CXmlChildSplitter::Status CXmlChildSplitter::Next(std::span<char>& piece)
{
    if (m_unsupported)
    {
        return Status::Unsupported;
    }
    // m_where only moves forward, from Prolog to InRoot to AfterRoot to Done.
    switch (m_where)
    {
    case Where::Prolog:
        return Prolog(piece);
    case Where::InRoot:
        return InRoot(piece);
    case Where::AfterRoot:
        return AfterRoot();
    case Where::Done:
        break;
    }
    return Status::End;
}

CXmlChildSplitter::Status CXmlChildSplitter::Prolog(std::span<char>& piece)
{
    const std::string_view rest = std::string_view(m_text).substr(m_position);
    if (!m_startChecked)
    {
        // The start is judged only when there are enough bytes for a byte order mark plus the
        // whole declaration, or after Finish, so a declaration split across Feed calls is not
        // misread.
        const size_t needed = 3 + m_declaration.size();
        if (rest.size() < needed && !m_finished)
        {
            return Status::NeedMore;
        }
        std::string_view start = rest;
        // An optional UTF-8 byte order mark is skipped.
        if (start.starts_with("\xEF\xBB\xBF"))
        {
            start.remove_prefix(3);
        }
        // A processing instruction at the start must begin with exactly the given declaration;
        // when there is no "<?", no declaration is needed.
        if (start.starts_with("<?"))
        {
            if (!start.starts_with(m_declaration))
            {
                return Stop();
            }
            start.remove_prefix(m_declaration.size());
        }
        // m_position moves past the mark and declaration, by as many bytes as were removed from
        // `rest`.
        m_position += rest.size() - start.size();
        m_startChecked = true;
    }
    SkipWhiteSpace();
    // The root must start right here with '<', the root name and then a blank, '>' or '/', so one
    // byte past the name is needed. With root "feed", "<feeds>" stops the split, and so does a
    // comment before the root.
    const size_t nameEnd = m_position + 1 + m_rootName.size();
    if (m_text.size() <= nameEnd)
    {
        return Wait(Scan::NeedMore);
    }
    const char after = m_text[nameEnd];
    if (m_text[m_position] != '<' ||
        std::string_view(m_text).substr(m_position + 1, m_rootName.size()) != m_rootName ||
        !(IsXmlSpace(after) || after == '>' || after == '/'))
    {
        return Stop();
    }
    size_t end = 0;
    const Scan scan = MarkupEnd(m_position, end);
    if (scan != Scan::Complete)
    {
        return Wait(scan);
    }
    // The byte before '>' tells whether the tag closes itself: "<root/>" has no children, so the
    // state goes straight to AfterRoot. The start tag is handed out as RootStart either way.
    m_where = m_text[end - 2] == '/' ? Where::AfterRoot : Where::InRoot;
    return Hand(Status::RootStart, end, piece);
}

CXmlChildSplitter::Status CXmlChildSplitter::InRoot(std::span<char>& piece)
{
    // m_scanned is nonzero while a child is only partly scanned; its start was then already
    // checked, and ChildEnd resumes where it stopped.
    if (m_scanned == 0)
    {
        SkipWhiteSpace();
        if (m_text.size() < m_position + 2)
        {
            return Wait(Scan::NeedMore);
        }
        // Only elements may start directly in the root: text, comments or processing instructions
        // there stop the splitter.
        if (m_text[m_position] != '<' || m_text[m_position + 1] == '!' ||
            m_text[m_position + 1] == '?')
        {
            return Stop();
        }
        if (m_text[m_position + 1] == '/')
        {
            size_t end = 0;
            const Scan scan = MarkupEnd(m_position, end);
            if (scan != Scan::Complete)
            {
                return Wait(scan);
            }
            // The end tag's name runs from after "</" to before '>', with trailing blanks trimmed,
            // and must be the root name.
            std::string_view name =
                std::string_view(m_text).substr(m_position + 2, end - 1 - (m_position + 2));
            while (!name.empty() && IsXmlSpace(name.back()))
            {
                name.remove_suffix(1);
            }
            if (name != m_rootName)
            {
                return Stop();
            }
            m_position = end;
            m_where = Where::AfterRoot;
            // AfterRoot is called at once, so what follows the root is judged in the same call.
            return AfterRoot();
        }
    }
    size_t end = 0;
    const Scan scan = ChildEnd(end);
    if (scan != Scan::Complete)
    {
        return Wait(scan);
    }
    return Hand(Status::Child, end, piece);
}

CXmlChildSplitter::Status CXmlChildSplitter::AfterRoot()
{
    // Only white space may follow the root, and End comes only after Finish.
    SkipWhiteSpace();
    if (m_position < m_text.size())
    {
        return Stop();
    }
    if (!m_finished)
    {
        return Status::NeedMore;
    }
    m_where = Where::Done;
    return Status::End;
}

CXmlChildSplitter::Scan CXmlChildSplitter::MarkupEnd(size_t at, size_t& end) const
{
    const std::string_view text = m_text;
    const auto endAfter = [&](size_t from, std::string_view closing)
    {
        const size_t found = text.find(closing, from);
        if (found == std::string_view::npos)
        {
            return Scan::NeedMore;
        }
        end = found + closing.size();
        return Scan::Complete;
    };
    // Two bytes are needed to tell what kind of markup starts at `at`.
    if (text.size() < at + 2)
    {
        return Scan::NeedMore;
    }
    switch (text[at + 1])
    {
    case '!':
        // Nine bytes are needed to tell "<![CDATA[" from other "<!" forms; before Finish, fewer
        // bytes mean waiting.
        if (text.size() < at + 9 && !m_finished)
        {
            return Scan::NeedMore;
        }
        if (text.substr(at, 4) == "<!--")
        {
            return endAfter(at + 4, "-->");
        }
        if (text.substr(at, 9) == "<![CDATA[")
        {
            return endAfter(at + 9, "]]>");
        }
        return Scan::Unsupported; // a DOCTYPE or worse
    case '?':
        // Processing instructions and end tags end at the first closing text, with no handling of
        // quotes.
        return endAfter(at + 2, "?>");
    case '/':
        return endAfter(at + 2, ">");
    default:
        break;
    }
    // A start tag: a '>' inside a quoted attribute value does not end it.
    for (size_t i = at + 1; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '>')
        {
            end = i + 1;
            return Scan::Complete;
        }
        // A '<' inside a start tag, outside quotes, is markup this splitter cannot handle.
        if (c == '<')
        {
            return Scan::Unsupported;
        }
        if (c == '"' || c == '\'')
        {
            // Jumping to the matching quote skips the quoted value, and the loop's ++i then steps
            // past that quote; a quote not yet closed waits for more data.
            i = text.find(c, i + 1);
            if (i == std::string_view::npos)
            {
                return Scan::NeedMore;
            }
        }
    }
    return Scan::NeedMore;
}

CXmlChildSplitter::Scan CXmlChildSplitter::ChildEnd(size_t& end)
{
    // Scanning resumes at m_scanned, so bytes already passed are not read again, and m_depth
    // carries the count of open elements across calls.
    size_t at = m_position + m_scanned;
    for (;;)
    {
        const size_t open = m_text.find('<', at);
        if (open == std::string::npos)
        {
            m_scanned = m_text.size() - m_position;
            return Scan::NeedMore;
        }
        size_t markupEnd = 0;
        const Scan scan = MarkupEnd(open, markupEnd);
        if (scan != Scan::Complete)
        {
            // m_scanned goes back to the start of the cut-off markup, so that markup is read again
            // whole next time.
            m_scanned = open - m_position;
            return scan;
        }
        const char kind = m_text[open + 1];
        // An end tag closes one level and a start tag that does not close itself opens one;
        // comments, CDATA and instructions leave the depth as it is. "<a><b/></a>" goes 1, 1, 0.
        if (kind == '/')
        {
            --m_depth;
        }
        else if (kind != '!' && kind != '?' && m_text[markupEnd - 2] != '/')
        {
            ++m_depth;
        }
        at = markupEnd;
        // Depth 0 after a piece of markup ends the child, and the counters are reset for the next
        // one.
        if (m_depth <= 0)
        {
            m_depth = 0;
            m_scanned = 0;
            end = markupEnd;
            return Scan::Complete;
        }
    }
}

CXmlChildSplitter::Status CXmlChildSplitter::Wait(Scan scan)
{
    // Before Finish, cut-off markup just waits. After Finish, or for markup that cannot be
    // handled, the splitter stops for good.
    return scan == Scan::NeedMore && !m_finished ? Status::NeedMore : Stop();
}

CXmlChildSplitter::Status CXmlChildSplitter::Stop()
{
    m_unsupported = true;
    return Status::Unsupported;
}

void CXmlChildSplitter::SkipWhiteSpace()
{
    while (m_position < m_text.size() && IsXmlSpace(m_text[m_position]))
    {
        ++m_position;
    }
}

CXmlChildSplitter::Status CXmlChildSplitter::Hand(Status status, size_t end, std::span<char>& piece)
{
    // The piece runs from m_position up to end, markup included, as a writable view into m_text
    // rather than a copy.
    piece = std::span<char>(m_text.data() + m_position, end - m_position);
    m_position = end;
    return status;
}

} // namespace clipvane
