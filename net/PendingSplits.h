// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/DownloadRecords.h"
#include "net/SegmentTable.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace clipvane
{

class CFileSegmentDownloadThread;

// New connections started together on ranges cut off the segment table, while each waits for its
// first answer. A range joins the table only once its connection has begun; until then the
// segment it was cut from keeps its length and its connection goes on into the range, so a table
// saved meanwhile still covers the file, and a start that fails leaves no range without a
// connection. A pending range always ends where the segment holding its start ends: it is only
// ever shortened, never lengthened, so its connection can never have run past an end it is
// later given.
class CPendingSplits
{
public:
    using Clock = std::chrono::steady_clock;
    using WorkerFactory =
        std::function<std::unique_ptr<CFileSegmentDownloadThread>(CDownloadSegment&)>;

    // A connection that began, with the range it now owns in the table.
    struct CBegun
    {
        CDownloadSegment* m_segment = nullptr;
        std::unique_ptr<CFileSegmentDownloadThread> m_worker;
        Clock::time_point m_startedAt;
    };
    struct CResolution
    {
        std::vector<CBegun> m_begun;
        bool m_anyBegun = false;      // a connection began, even if its range was not taken
        bool m_refused = false;       // a connection ended before it began
        bool m_sourceChanged = false; // ... because the server sends another file now
    };

    explicit CPendingSplits(CDownloadSubstream& substream);
    ~CPendingSplits();
    CPendingSplits(const CPendingSplits&) = delete;
    CPendingSplits& operator=(const CPendingSplits&) = delete;

    int Count() const { return static_cast<int>(m_pending.size()); }
    std::vector<int64_t> Starts() const;
    // Starts a connection on the range from `at` to the end of the segment holding it; false
    // when no unfinished segment holds it.
    bool Start(int64_t at, const WorkerFactory& makeWorker);
    // Moves the ranges whose connections began into the table. Ends the connections that can no
    // longer help: those that ended without beginning, and those whose range the segment holding
    // it has come within the split floor of, or finished. `arrived` tells how far a segment's
    // connection has come.
    CResolution Resolve(const SegmentBytes& arrived);
    // Ends every pending connection and forgets its range.
    void DropAll();

private:
    struct CPending
    {
        std::unique_ptr<CDownloadSegment> m_segment;
        std::unique_ptr<CFileSegmentDownloadThread> m_worker; // ends before its segment goes
        Clock::time_point m_startedAt;
    };

    void Apply(CPending& pending, CDownloadSegment& holder);
    // Tells the connection to stop; its thread is joined once it has ended.
    void Leave(CPending pending);

    CDownloadSubstream& m_substream;
    std::vector<CPending> m_pending;
    std::vector<CPending> m_leaving; // told to stop, their threads not yet ended
};

} // namespace clipvane
