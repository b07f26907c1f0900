// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/MediaInfo.h"

#include "base/TextUtils.h"
#include "media/MediaProbe.h"

namespace clipvane
{
namespace
{

// Maps a selection to a stream: kSelectFirst gives the kind's first stream, and an index below the
// list's size gives that entry. Anything else, including kSelectNone, gives null, as does an empty
// list. The list holds positions in m_streams, and at() throws if they are stale.
const CMediaStreamInfo* Selected(const CMediaInfo& info, const std::vector<size_t>& list,
                                 int32_t selection)
{
    if (list.empty())
    {
        return nullptr;
    }
    if (selection == kSelectFirst)
    {
        return &info.m_streams.at(list.front());
    }
    if (selection >= 0 && static_cast<size_t>(selection) < list.size())
    {
        return &info.m_streams.at(list[static_cast<size_t>(selection)]);
    }
    return nullptr;
}

// Runs after the lists are rebuilt. An empty list forces kSelectNone, and an index past the end
// falls back to kSelectFirst (with two streams, selection 5 becomes -1). kSelectNone on a
// non-empty list stays as it is.
void FixSelection(int32_t& selection, const std::vector<size_t>& list)
{
    if (list.empty())
    {
        selection = kSelectNone;
    }
    else if (selection >= 0 && static_cast<size_t>(selection) >= list.size())
    {
        selection = kSelectFirst;
    }
}

} // namespace

void CMediaInfo::Reset()
{
    *this = CMediaInfo{};
}

void CMediaInfo::Classify()
{
    m_videoStreams.clear();
    m_audioStreams.clear();
    m_subtitleStreams.clear();
    // Every stream gets its overall position. Data, attachment and other streams join no list and
    // keep m_indexWithinKind at -1.
    for (size_t i = 0; i < m_streams.size(); ++i)
    {
        CMediaStreamInfo& stream = m_streams[i];
        stream.m_index = static_cast<int32_t>(i);
        std::vector<size_t>* list = nullptr;
        switch (stream.m_kind)
        {
        case kStreamKindVideo:
            list = &m_videoStreams;
            break;
        case kStreamKindAudio:
            list = &m_audioStreams;
            break;
        case kStreamKindSubtitle:
            list = &m_subtitleStreams;
            break;
        default:
            break;
        }
        if (list != nullptr)
        {
            // The list's size before the push is the stream's position within its kind, so the
            // third audio stream gets 2.
            stream.m_indexWithinKind = static_cast<int32_t>(list->size());
            list->push_back(i);
        }
    }
    FixSelection(m_selectedVideo, m_videoStreams);
    FixSelection(m_selectedAudio, m_audioStreams);
    FixSelection(m_selectedSubtitle, m_subtitleStreams);
}

const CMediaStreamInfo* CMediaInfo::SelectedVideo() const
{
    return Selected(*this, m_videoStreams, m_selectedVideo);
}

const CMediaStreamInfo* CMediaInfo::SelectedAudio() const
{
    return Selected(*this, m_audioStreams, m_selectedAudio);
}

const CMediaStreamInfo* CMediaInfo::SelectedSubtitle() const
{
    return Selected(*this, m_subtitleStreams, m_selectedSubtitle);
}

int CMediaInfo::Open(const std::string& inputPath, const CommandWord* command)
{
    Reset();
    if (ProbeMedia(*this, inputPath, command) != 0)
    {
        return -1;
    }
    // Animated images often carry no frame count, and their duration comes from the frames.
    const std::string format = AsciiLower(m_formatName);
    if ((format == "gif" || format == "apng") && !m_streams.empty() &&
        m_streams.front().m_frameCount == 0)
    {
        // Cleared again because parsing appends to m_streams; otherwise the second probe would
        // list every stream twice.
        Reset();
        if (ProbeMedia(*this, inputPath, true, command) != 0)
        {
            return -1;
        }
    }
    return 0;
}

} // namespace clipvane
