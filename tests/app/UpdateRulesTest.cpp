// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramVersion.h"
#include "app/UpdateCheckDue.h"

#include <gtest/gtest.h>

#include <ctime>

namespace clipvane
{
namespace
{

// Seconds since 1970 of a local wall-clock time.
int64_t LocalTime(int year, int month, int day, int hour, int minute)
{
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TEST(UpdateCheckDueTest, DaysBetweenChecks)
{
    constexpr int64_t kHour = 3600;
    constexpr int64_t kDay = 24 * kHour;
    const int64_t morning = LocalTime(2024, 5, 14, 0, 5);
    const int64_t lateEvening = LocalTime(2024, 5, 14, 23, 55);
    const int64_t afterMidnight = LocalTime(2024, 5, 15, 0, 5);
    struct Case
    {
        int days;
        int64_t last;
        int64_t now;
        bool due;
    };
    const Case cases[] = {
        {0, lateEvening, lateEvening, true},
        {1, morning, lateEvening, false},      // earlier the same calendar day
        {1, lateEvening, afterMidnight, true}, // ten minutes, but a new day
        {1, 0, lateEvening, true},             // never checked
        {7, morning - 6 * kDay - 23 * kHour, morning, false},
        {7, morning - 7 * kDay, morning, true},
        {2, morning - kDay - 23 * kHour, morning, false}, // whole days only
        {-1, 0, lateEvening, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsUpdateCheckDue(c.days, c.now, c.last), c.due)
            << "days " << c.days << ", " << (c.now - c.last) << " s after the last check";
    }
}

TEST(ProgramVersionTest, PartsCompareNumerically)
{
    struct Case
    {
        const char* newest;
        const char* current;
        int order; // newest against current: 1 newer, 0 equal, -1 older
    };
    const Case cases[] = {
        {"3.0.10", "3.0.8", 1},
        {"3.0.8", "3.0.8", 0},
        {"3.0.7", "3.0.8", -1},
        {"4.0.0", "3.9.9", 1},
        {"3.1", "3.0.8", -1},        // two parts count as 0.0.0
        {"", "0.0.0", 0},            // so does nothing at all
        {" 3 . 0 . 9 ", "3.0.8", 1}, // spaces inside and around are removed
        {"3.0.x", "3.0.0", -1},      // "x" is -1
        {"3.x.5", "3.0.0", -1},
        {"3.0.8.1", "3.0.8", 0},  // only three parts count
        {"3.0.beta", "3.0.0", 0}, // a part that is no number counts as 0
    };
    for (const Case& c : cases)
    {
        const auto order = CProgramVersion::Parse(c.newest) <=> CProgramVersion::Parse(c.current);
        const int got = order > 0 ? 1 : order < 0 ? -1 : 0;
        EXPECT_EQ(got, c.order) << '"' << c.newest << "\" against " << c.current;
    }
    const CProgramVersion parsed = CProgramVersion::Parse("3.x.12");
    EXPECT_EQ(parsed.m_major, 3);
    EXPECT_EQ(parsed.m_minor, -1);
    EXPECT_EQ(parsed.m_third, 12);
}

} // namespace
} // namespace clipvane
