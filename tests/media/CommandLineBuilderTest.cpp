// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/CommandLineBuilder.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

using Words = std::vector<std::string>;

TEST(CommandLineBuilderTest, JoinsTokensWithSingleSpacesAndRefusesEmptyOnes)
{
    CCommandLineBuilder builder;
    EXPECT_EQ(builder.Append(""), -1);
    EXPECT_TRUE(builder.IsEmpty());
    EXPECT_EQ(builder.Text(), "");

    EXPECT_EQ(builder.Append("-i"), 0);
    EXPECT_EQ(builder.AppendQuoted("my video.mp4"), 0);
    EXPECT_EQ(builder.AppendQuoted(""), -1);
    builder.AddOption("-f", "");      // name only: the empty value adds nothing
    builder.AddOption(nullptr, "-y"); // no name: the value alone
    EXPECT_EQ(builder.Text(), "-i \"my video.mp4\" -f -y");
    EXPECT_EQ(builder.Arguments(), (Words{"-i", "my video.mp4", "-f", "-y"}));
}

TEST(CommandLineBuilderTest, QuotedTokensStayOneArgumentWhateverTheyHold)
{
    // The text form is for people; the program gets each path whole, shell characters and all.
    const std::string path = "/tmp/it's a \"clip\" $HOME `id` ; rm -rf x | y & Видео.mp4";
    CCommandLineBuilder builder;
    builder.AddQuotedOption("-i", path);
    EXPECT_EQ(builder.Arguments(), (Words{"-i", path}));
}

TEST(CommandLineBuilderTest, RawTextSplitsIntoArgumentsButShowsAsWritten)
{
    CCommandLineBuilder builder;
    builder.AppendRaw("-safe 0");
    builder.AppendRaw("  -metadata   title=\"two words\" -x \"\"  ");
    EXPECT_EQ(builder.Text(), "-safe 0   -metadata   title=\"two words\" -x \"\"  ");
    EXPECT_EQ(builder.Arguments(), (Words{"-safe", "0", "-metadata", "title=two words", "-x", ""}));
    EXPECT_EQ(SplitRawArguments(" \t\r\n"), Words{});
}

} // namespace
} // namespace clipvane
