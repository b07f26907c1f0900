// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/UpdateCheckDue.h"

#include <ctime>

namespace clipvane
{
namespace
{

constexpr int64_t kSecondsPerDay = 86400;

// Compares calendar dates in the local time zone, so 23:59 and 00:01 of the next day count as
// different days.
bool SameLocalDay(int64_t first, int64_t second)
{
    const time_t firstTime = first;
    const time_t secondTime = second;
    tm firstDay{};
    tm secondDay{};
    if (localtime_r(&firstTime, &firstDay) == nullptr ||
        localtime_r(&secondTime, &secondDay) == nullptr)
    {
        return false; // a time the calendar cannot place: check rather than never
    }
    return firstDay.tm_year == secondDay.tm_year && firstDay.tm_mon == secondDay.tm_mon &&
           firstDay.tm_mday == secondDay.tm_mday;
}

} // namespace

bool IsUpdateCheckDue(int days, int64_t now, int64_t lastCheck)
{
    if (days < 0)
    {
        return false;
    }
    if (days == 0)
    {
        return true;
    }
    if (days == 1)
    {
        return !SameLocalDay(now, lastCheck);
    }
    // Integer division counts only whole days: with days = 3, a gap of 2.9 days gives 2 and no
    // check. A lastCheck later than now gives a negative count and no check.
    return (now - lastCheck) / kSecondsPerDay >= days;
}

} // namespace clipvane
