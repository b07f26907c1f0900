// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/XmlChildSplitter.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

// The splitter is given this declaration. Per the cases below, a prolog with any other
// declaration, such as one naming an encoding, is unsupported.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>";

// Feeds `text` in pieces of `pieceSize` bytes and lists what comes out: "root:TAG",
// "child:TEXT", "end" or "unsupported".
std::vector<std::string> Split(std::string_view text, size_t pieceSize)
{
    // "List" is the root name the splitter expects; a document whose first element is "Other" or
    // "Lists" is unsupported.
    CXmlChildSplitter splitter("List", kDeclaration);
    std::vector<std::string> out;
    size_t offset = 0;
    for (;;)
    {
        // Next fills this span only for RootStart and Child, and its bytes are copied into a
        // string before the next call.
        std::span<char> piece;
        switch (splitter.Next(piece))
        {
        case CXmlChildSplitter::Status::NeedMore:
            // Once every byte has been fed, Finish marks the end of input, letting the splitter
            // answer End or Unsupported instead of asking for more.
            if (offset >= text.size())
            {
                splitter.Finish();
            }
            else
            {
                splitter.Feed(text.substr(offset, pieceSize));
                // The last piece may be shorter, because substr clamps the count. The check above
                // stops offset before substr could be given a start past the end.
                offset += pieceSize;
            }
            break;
        case CXmlChildSplitter::Status::RootStart:
            out.push_back("root:" + std::string(piece.data(), piece.size()));
            break;
        case CXmlChildSplitter::Status::Child:
            out.push_back("child:" + std::string(piece.data(), piece.size()));
            break;
        case CXmlChildSplitter::Status::End:
            out.emplace_back("end");
            return out;
        case CXmlChildSplitter::Status::Unsupported:
            out.emplace_back("unsupported");
            return out;
        }
    }
}

TEST(XmlChildSplitterTest, CutsTheRootsChildrenWhereverThePiecesEnd)
{
    // A byte-order mark, a '>' and a quote inside attribute values, and "</D>" inside a comment,
    // CDATA and a processing instruction must not end the root tag or a child early. Blank space
    // between children and a CRLF line end must not either.
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
                             "<List a=\"x>y\" b='\"'>\n"
                             "\t<A n=\"1\"><B/><C>text &amp; more</C></A>\n"
                             "\t<A n='/>'/>\n"
                             "\t<D><!-- </D> --><![CDATA[</D><D>]]><?pi </D>?><D></D></D>\r\n"
                             "</List >\n\n";
    const std::vector<std::string> expected = {
        "root:<List a=\"x>y\" b='\"'>",
        "child:<A n=\"1\"><B/><C>text &amp; more</C></A>",
        "child:<A n='/>'/>",
        "child:<D><!-- </D> --><![CDATA[</D><D>]]><?pi </D>?><D></D></D>",
        "end",
    };
    // With pieces of 1, 2, 3 and 7 bytes, the boundaries fall inside tags, attribute values,
    // comments and CDATA; every split must give the same list as the whole text.
    for (const size_t pieceSize : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, text.size()})
    {
        EXPECT_EQ(Split(text, pieceSize), expected) << "pieces of " << pieceSize;
    }
    // A self-closing root yields RootStart and then End, with no children.
    EXPECT_EQ(Split("<List/>", 1), (std::vector<std::string>{"root:<List/>", "end"}));
}

TEST(XmlChildSplitterTest, LeavesEverythingButThePlainLayoutToAWholeReader)
{
    // Each case must end in Unsupported rather than End, after handing out exactly the listed
    // number of children. Prolog oddities, stray text, comments or processing instructions between
    // children, a wrong closing tag, trailing content and cut-off input are all among them. The
    // 18-byte string keeps its NUL byte, which stops the splitter before any child.
    const struct
    {
        std::string text;
        size_t children; // handed out before the splitter gives up
    } cases[] = {
        {"", 0},
        {"  \n", 0},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><List/>", 0},
        {"<!DOCTYPE List><List/>", 0},
        {"<!-- note --><List/>", 0},
        {"<Other/><List/>", 0},
        {"<Lists/>", 0},
        {"<List><A/><!-- note --><A/></List>", 1},
        {"<List><A/>text<A/></List>", 1},
        {"<List><A/><?pi?></List>", 1},
        {"<List><A/></Other>", 1},
        {"<List><A/></List><List/>", 1},
        {"<List><A/></List>junk", 1},
        {"<List><A/><A><B>", 1},
        {"<List><A/><A b=\"cut", 1},
        {"<List><A/><A><!DOCTYPE x></A></List>", 1},
        {"<List><A/><A b=<c>></A></List>", 1},
        {std::string("<List>\0<A/></List>", 18), 0},
    };
    for (const auto& testCase : cases)
    {
        // Each case runs both a byte at a time and in 64-byte pieces, which hold most cases whole.
        for (const size_t pieceSize : {size_t{1}, size_t{64}})
        {
            const std::vector<std::string> out = Split(testCase.text, pieceSize);
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.back(), "unsupported") << testCase.text;
            EXPECT_EQ(std::count_if(out.begin(), out.end(),
                                    [](const std::string& s) { return s.starts_with("child:"); }),
                      static_cast<long>(testCase.children))
                << testCase.text;
        }
    }
}

} // namespace
} // namespace clipvane
