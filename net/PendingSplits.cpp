// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/PendingSplits.h"

#include "base/CommandWord.h"
#include "net/FileSegmentDownloadThread.h"
#include "net/SegmentTable.h"

#include <algorithm>

namespace clipvane
{

// Comments the constructor as the segment the pending ranges are cut from. Wait, no: nothing
// needed here.
CPendingSplits::CPendingSplits(CDownloadSubstream& substream) : m_substream(substream)
{
}

CPendingSplits::~CPendingSplits()
{
    DropAll();
}

std::vector<int64_t> CPendingSplits::Starts() const
{
    std::vector<int64_t> starts;
    for (const CPending& pending : m_pending)
    {
        starts.push_back(pending.m_segment->m_pos);
    }
    return starts;
}

bool CPendingSplits::Start(int64_t at, const WorkerFactory& makeWorker)
{
    // Refused when `at` lies in no segment or is a segment's first byte (SegmentHolding wants it
    // strictly inside), when the holder is complete, or when a pending range already starts at
    // `at`.
    const CDownloadSegment* holder = SegmentHolding(m_substream, at);
    if (holder == nullptr || IsSegmentComplete(*holder) ||
        std::any_of(m_pending.begin(), m_pending.end(),
                    [&](const CPending& pending) { return pending.m_segment->m_pos == at; }))
    {
        return false;
    }
    CPending pending;
    // The range lives on the heap, so the segment the worker is made on keeps its address while
    // entries of m_pending move.
    pending.m_segment = SegmentFrom(*holder, at);
    pending.m_worker = makeWorker(*pending.m_segment);
    pending.m_startedAt = Clock::now();
    pending.m_worker->Start();
    m_pending.push_back(std::move(pending));
    return true;
}

CPendingSplits::CResolution CPendingSplits::Resolve(const SegmentBytes& arrived)
{
    // Only connections that report having ended are joined, so this sweep never waits on one still
    // running; the rest stay for a later call.
    std::erase_if(m_leaving,
                  [](CPending& leaving)
                  {
                      if (!leaving.m_worker->HasEnded())
                      {
                          return false;
                      }
                      leaving.m_worker->Join();
                      return true;
                  });
    CResolution resolution;
    // Begun ranges first: whether ranges work is told by any connection that began.
    for (auto it = m_pending.begin(); it != m_pending.end();)
    {
        CDownloadSegment* holder = SegmentHolding(m_substream, it->m_segment->m_pos);
        // Short means the holder's own connection has not reached the pending start: holder at 0
        // with 400,000 arrived and the range at 524,288 is taken here, though the floor check
        // below would have dropped it.
        const bool holderShort = holder != nullptr && !IsSegmentComplete(*holder) &&
                                 holder->m_pos + arrived(*holder) < it->m_segment->m_pos;
        if (!it->m_worker->HasBegun() || !holderShort)
        {
            ++it;
            continue;
        }
        resolution.m_anyBegun = true;
        // Built before Apply, which hands the segment to the table and empties this entry's
        // pointer; the raw pointer stays valid because the table now owns the segment.
        CBegun begun{it->m_segment.get(), std::move(it->m_worker), it->m_startedAt};
        Apply(*it, *holder);
        resolution.m_begun.push_back(std::move(begun));
        it = m_pending.erase(it);
    }
    for (auto it = m_pending.begin(); it != m_pending.end();)
    {
        CFileSegmentDownloadThread& worker = *it->m_worker;
        const int64_t at = it->m_segment->m_pos;
        const CDownloadSegment* holder = SegmentHolding(m_substream, at);
        resolution.m_anyBegun = resolution.m_anyBegun || worker.HasBegun();
        // Example: holder at 0 with 400,000 arrived and `at` 524,288 gives 400,000 + 131,072 =
        // 531,072 >= 524,288, so the range is dropped.
        bool drop = holder == nullptr || IsSegmentComplete(*holder) ||
                    holder->m_pos + arrived(*holder) + kMinSplitBytes >= at;
        if (!drop && worker.HasEnded() && !worker.HasBegun())
        {
            drop = true;
            resolution.m_refused = true;
            resolution.m_sourceChanged = resolution.m_sourceChanged || worker.SourceChanged();
        }
        if (drop)
        {
            Leave(std::move(*it));
            it = m_pending.erase(it);
        }
        else
        {
            ++it;
        }
    }
    return resolution;
}

void CPendingSplits::Apply(CPending& pending, CDownloadSegment& holder)
{
    const int64_t at = pending.m_segment->m_pos;
    // The pending ranges before this one in the same holder now end where it starts.
    for (CPending& other : m_pending)
    {
        // An entry whose segment has already gone to the table counts as -1 and is never
        // shortened.
        const int64_t pos = other.m_segment ? int64_t{other.m_segment->m_pos} : int64_t{-1};
        if (&other != &pending && holder.m_pos < pos && pos < at)
        {
            // Holder 0 to 1,000,000 with pendings at 250,000 and 500,000: taking 500,000 gives the
            // one at 250,000 a length of 250,000, so it still ends where the segment holding its
            // start ends.
            other.m_segment->m_length = at - pos;
        }
    }
    ApplySplit(m_substream, holder, std::move(pending.m_segment));
}

void CPendingSplits::Leave(CPending pending)
{
    // A connection told to stop writes nothing more; waiting for its thread here would hold up
    // the others, as one still waiting for its first answer notices the stop only at its next
    // progress tick.
    pending.m_worker->SetStopCode(kCommandCancel);
    // The segment moves along with its worker, so it is kept until the thread is joined.
    m_leaving.push_back(std::move(pending));
}

void CPendingSplits::DropAll()
{
    for (CPending& pending : m_pending)
    {
        Leave(std::move(pending));
    }
    m_pending.clear();
    for (CPending& leaving : m_leaving)
    {
        // Unlike Resolve, this joins connections still running and blocks until each ends; the
        // destructor calls it, so destroying the object waits for every connection.
        leaving.m_worker->Join();
    }
    m_leaving.clear();
}

} // namespace clipvane
