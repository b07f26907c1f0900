// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/TransportStreamDuration.h"
#include "media/MediaProbe.h"

#include "media/MediaTestSupport.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace clipvane
{
namespace
{

// The length read from the timestamps agrees with the prober's, also across a wrap of the clock.
TEST(TransportStreamDurationTest, AgreesWithTheProber)
{
    // The second sample's 33-bit timestamp clock wraps at 1.7 s, so its later timestamps are
    // smaller than its earlier ones.
    const test::CSampleMedia& samples = test::SampleMedia();
    for (const std::filesystem::path& stream :
         {samples.m_transportStream, samples.m_wrappingStream})
    {
        CMediaInfo info;
        ASSERT_EQ(ProbeMedia(info, stream.string(), nullptr), 0) << stream;
        const int64_t length = TransportStreamDurationMs(stream.string());
        // The samples last 3 s, so more than 2000 ms shows a real length was found. It must then
        // match the prober within 100 ms.
        EXPECT_GT(length, 2000) << stream;
        EXPECT_LE(std::llabs(length - info.DurationMilliseconds()), 100)
            << stream << ": " << length << " ms against " << info.DurationMilliseconds();
    }
}

TEST(TransportStreamDurationTest, AnythingElseHasNoLength)
{
    const test::CSampleMedia& samples = test::SampleMedia();
    test::CTempFolder folder;
    // The valid stream is read as bytes so that a truncated copy can be built from it.
    const std::string stream = test::ReadTextFile(samples.m_transportStream);
    // Each case must give -1: an empty file, a stream cut 100 bytes short, ten 188-byte packets of
    // zeros without sync bytes, ten packets made only of sync bytes and so without timestamps, and
    // an MP4 file.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut inside a packet", stream.substr(0, stream.size() - 100)},
        {"packets without sync bytes", std::string(188 * 10, '\0')},
        {"sync bytes without timestamps", std::string(188 * 10, '\x47')},
        {"an MP4 file", test::ReadTextFile(samples.m_video)},
    };
    for (const auto& [name, bytes] : cases)
    {
        const std::filesystem::path path = folder.Path() / "case";
        test::WriteTextFile(path, bytes);
        EXPECT_EQ(TransportStreamDurationMs(path.string()), -1) << name;
    }
    // A missing file also gives -1.
    EXPECT_EQ(TransportStreamDurationMs((folder.Path() / "missing.ts").string()), -1);
}

} // namespace
} // namespace clipvane
