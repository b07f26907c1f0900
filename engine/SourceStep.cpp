// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/SourceStep.h"

#include "base/TextUtils.h"
#include "engine/Substreams.h"
#include "engine/TaskCovers.h"
#include "model/DestinationNaming.h"
#include "net/HttpPageRequest.h"
#include "net/HttpRequest.h"
#include "net/UrlUtils.h"
#include "sources/HlsParser.h"
#include "sources/MediaSourceFinder.h"
#include "sources/StreamChoice.h"

#include <string_view>

namespace clipvane
{
namespace
{

// FindSource runs at most kMaxRedirects + 1 searches (9), following a redirect entry after each
// one, before it gives up with -1.
constexpr int kMaxRedirects = 8;

} // namespace

CSourceStep::CSourceStep(CMediaDownloadTask& task, const CDownloadContext& context,
                         const CommandWord& command, std::shared_ptr<const CAppSettings> settings)
    : m_task(task), m_context(context), m_command(command), m_settings(std::move(settings))
{
}

// Only an http or https address makes a direct-file source; anything else returns -1 with the task
// untouched. The title and format come from the address's file name: for "clip.MP4" the extension
// loses its first character to substr(1) and is lower-cased to "mp4".
int CSourceStep::FindFileSource()
{
    const std::string& url = m_task.m_options.m_phrase;
    if (!IsHttpUrl(url))
    {
        return -1;
    }
    const std::string name = GetUrlFileName(url);
    const std::string extension = FileExtension(name);
    {
        // The record is written under its lock because other threads read it while this step runs.
        const std::lock_guard record(m_task.m_recordLock);
        m_task.m_source.m_title = FileTitle(name);
        m_task.m_source.m_format =
            extension.empty() ? std::string() : AsciiLower(extension.substr(1));
        m_task.m_source.m_mediaType = 0;
    }
    m_task.SetStreamFromUrl(url);
    return 0;
}

int CSourceStep::SearchSource(CSearchResult& result)
{
    // A preset source is used once. It is moved out and reset, so a second search, such as one
    // after a redirect, goes to the finder.
    if (m_task.m_presetSource)
    {
        result.m_entries.push_back(std::move(*m_task.m_presetSource));
        m_task.m_presetSource.reset();
        return 0;
    }
    if (m_context.m_finder == nullptr)
    {
        return -1;
    }
    CSearchRequest request;
    request.m_phrase = m_task.m_options.m_phrase;
    request.m_phraseType = m_task.m_options.m_phraseType;
    request.m_sourceType = m_task.m_options.m_sourceType;
    request.m_service = m_task.m_options.m_service;
    // Of the option flags, only the search flag is passed on, as strategy flag 1.
    request.m_strategyFlags = (m_task.m_options.m_flags & kOptionSearchFlag) != 0 ? 1 : 0;
    request.m_cookies = m_cookies;
    // The finder's result is returned as it is, and the command word lets the finder stop early.
    return m_context.m_finder->FindSource(request, result, &m_command);
}

int CSourceStep::FindSource(bool update)
{
    // Each pass searches again. A redirect entry rewrites the task's phrase and continues, so the
    // next pass searches the new address.
    for (int redirects = 0; redirects <= kMaxRedirects; ++redirects)
    {
        CSearchResult result;
        const int searched = SearchSource(result);
        // Stopping is checked before the result is read, so a stopped search returns 1 even if it
        // found entries.
        if (IsStopped())
        {
            return 1;
        }
        // The resolved address is taken before failure is checked, so a failed search still leaves
        // the task on the page it reached.
        TakeResolvedAddress(result);
        if (searched != 0 || result.m_entries.empty())
        {
            // NoteRefusal runs after this, so a connection problem or failure cause it finds
            // replaces the error set here.
            if (result.m_failureMark1 != 0 || result.m_failureMark2 != 0)
            {
                m_task.SetError(kErrorNoSource3);
            }
            NoteRefusal(result);
            // A positive search result is passed up. A search that returned 0 without entries, or
            // any negative result, gives -1.
            return searched > 0 ? searched : -1;
        }
        size_t index = 0;
        const int chosen = ChooseEntry(m_task, result, m_context.m_prompts, m_context.m_observer,
                                       *m_settings, index, &m_command);
        if (chosen == kEntryCanceled)
        {
            return 1;
        }
        if (chosen == kEntrySkipped)
        {
            m_task.m_skipped = true;
            return 1;
        }
        if (chosen != kEntryChosen)
        {
            m_task.SetError(kErrorNotDownloadable);
            return -1;
        }
        // `index` is only read once ChooseEntry has returned kEntryChosen.
        CMediaSource& entry = result.m_entries[index];
        if (entry.m_kind == kSourceKindRedirect)
        {
            {
                const std::lock_guard record(m_task.m_recordLock);
                m_task.m_options.m_phrase = entry.m_playUrl;
                m_task.m_options.m_phraseType = kPhraseAddress;
                // The phrase is now a plain address, so the source type is reset to 0 for the next
                // search.
                m_task.m_options.m_sourceType = 0;
            }
            if (m_context.m_observer != nullptr)
            {
                m_context.m_observer->OnColumnsChanged(m_task, kColumnMaskUrl);
            }
            continue;
        }
        // The error depends on the streams. If every stream carries mark 1 the error is
        // kErrorNotDownloadable2. Otherwise, if every stream carries mark 2, it is
        // kErrorNotDownloadable3. Otherwise it is the generic error.
        if (!entry.IsUsable())
        {
            m_task.SetError(entry.AllStreamsCarryMark1()   ? kErrorNotDownloadable2
                            : entry.AllStreamsCarryMark2() ? kErrorNotDownloadable3
                                                           : kErrorNotDownloadable);
            return -1;
        }
        return ApplySource(entry, update);
    }
    return -1;
}

int CSourceStep::ApplySource(CMediaSource& entry, bool update)
{
    // The entry is put into the task first, because the stream request below is built from the
    // task.
    m_task.ApplyEntry(entry);
    StartCoverDownload(m_task, m_context);
    CMediaStream* chosen = nullptr;
    const CStreamRequest request = m_task.StreamRequest(*m_settings);
    if (ChooseStream(request, entry, m_context.m_prompts, chosen, &m_command) != 0 ||
        chosen == nullptr)
    {
        return 1; // the user declined the quality question
    }
    const size_t index = static_cast<size_t>(entry.IndexOf(chosen));
    // -2 means an update found streams whose pieces no longer match. The task's source is rebuilt
    // from the entry and the stream applied once more. A second -2 ends with kErrorUpdateSource.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int applied = ApplyStreamToTask(entry, index, update);
        if (applied != -2)
        {
            return applied;
        }
        m_task.m_source = CTaskSource();
        m_task.ApplyEntry(entry);
    }
    m_task.SetError(kErrorUpdateSource);
    return -1;
}

int CSourceStep::ApplyStreamToTask(CMediaSource& entry, size_t streamIndex, bool update)
{
    CMediaStream& stream = entry.Stream(streamIndex);
    std::unique_ptr<CMediaStream> foundAudio;
    // Only a stream without a companion may collect audio found in its playlist. A stream that
    // already has a companion keeps it.
    if (ResolveStream(stream, stream.m_companion == nullptr ? &foundAudio : nullptr) != 0)
    {
        // A resolve that failed because the run was stopped reports 1, not a failure.
        return IsStopped() ? 1 : -1;
    }
    if (foundAudio)
    {
        // The audio is attached before `m_companion` is read on the next line, so the found audio
        // is resolved there as the companion.
        AttachFoundAudio(entry, stream, *foundAudio);
    }
    CMediaStream* companion = stream.m_companion;
    if (companion != nullptr && ResolveStream(*companion) != 0)
    {
        return IsStopped() ? 1 : -1;
    }
    if (IsStopped())
    {
        return 1;
    }
    // This check runs before the task's stream index or streams change, so a refusal here leaves
    // them as they were.
    if (!AllPiecesFetchable(stream) || (companion != nullptr && !AllPiecesFetchable(*companion)))
    {
        m_task.SetError(kErrorNotDownloadable);
        return -1;
    }
    {
        const std::lock_guard record(m_task.m_recordLock);
        m_task.m_options.m_streamSourceIndex = static_cast<int32_t>(streamIndex);
    }
    m_task.ApplyStream(stream);
    m_task.CopySourceMediaTypeToDestination();
    if (update)
    {
        // New addresses for the streams already under way; their pieces must match.
        auto& streams = m_task.m_intermediates.m_streams;
        // The update path refreshes streams in place and keeps finished pieces, but only when the
        // task holds one stream, or two with a companion.
        const size_t expected = companion != nullptr ? 2 : 1;
        if (streams.size() != expected || RefreshStreamFromDescriptor(*streams[0], stream) != 0 ||
            (companion != nullptr && RefreshStreamFromDescriptor(*streams[1], *companion) != 0))
        {
            return -2;
        }
        return 0;
    }
    {
        // On a fresh run the old streams are dropped. The main stream is then added first and the
        // companion second, which puts them at index 0 and 1, the order the update path expects.
        const std::lock_guard lock(m_task.m_streamsLock);
        m_task.m_intermediates.m_streams.clear();
    }
    AddStreamFromDescriptor(m_task, stream);
    if (companion != nullptr)
    {
        AddStreamFromDescriptor(m_task, *companion);
        const std::lock_guard streams(m_task.m_streamsLock);
        m_task.m_intermediates.m_streamsType = 1;
    }
    // The chosen entry is kept for what it says of its streams. Their pieces are in the
    // substreams already: a long playlist's addresses are not held twice.
    auto kept = std::make_unique<CMediaSource>(entry);
    for (size_t index = 0; index < kept->StreamCount(); ++index)
    {
        // Swapping with an empty vector releases the parts' memory, which clear() would keep.
        std::vector<CMediaStreamPart>().swap(kept->Stream(index).m_parts);
    }
    m_task.m_sourceEntry = std::move(kept);
    return 0;
}

bool CSourceStep::IsPlaylistBehindAddress(const CMediaStream& stream)
{
    // An address with a known media extension is taken as a file without any request.
    static constexpr std::string_view kMediaExtensions[] = {"mp4", "m4v", "m4a", "webm", "mkv",
                                                            "mov", "ts",  "flv", "mp3",  "ogg",
                                                            "wav", "aac", "jpg", "png"};
    const std::string extension = GetUrlExtension(stream.m_url, "");
    for (const std::string_view known : kMediaExtensions)
    {
        if (extension == known)
        {
            return false;
        }
    }
    // An address that names no media file may still answer with a playlist: its first bytes
    // tell.
    CHttpRequest request;
    request.m_proxyMode = m_settings->m_connectionType;
    request.m_proxyServer = m_settings->m_proxyServer;
    request.m_proxyPort = m_settings->m_proxyPort;
    request.m_cancel = &m_command;
    request.m_url = stream.m_url;
    request.m_options.m_userAgent = m_task.m_source.m_userAgent;
    request.m_options.m_referrer = m_task.m_source.m_referer;
    // Only the first 64 bytes are asked for, which is enough to see the playlist marker.
    request.m_options.m_byteLimit = 64;
    request.m_options.m_cookies = m_cookies;
    std::string start;
    // A request that fails counts as "not a playlist", so the stream is fetched as one file.
    if (request.GetToString(start) != 0)
    {
        return false;
    }
    const std::string_view text = TrimWhiteSpace(start);
    // Leading white space is trimmed, and the marker is accepted with or without a UTF-8 byte
    // order mark before it.
    return text.starts_with("#EXTM3U") || text.starts_with("\xEF\xBB\xBF#EXTM3U");
}

void CSourceStep::NoteRefusal(const CSearchResult& result)
{
    // A connection problem takes precedence over a failure cause. When both are empty, no error is
    // set and any earlier error stays.
    if (!result.m_connectionProblem.empty())
    {
        m_task.SetError(kErrorNoInternet);
        m_task.NoteFailureCause(result.m_connectionProblem);
        return;
    }
    if (!result.m_failureCause.empty())
    {
        m_task.SetError(result.m_refusedByService ? kErrorUnavailable : kErrorNotDownloadable);
        m_task.NoteFailureCause(result.m_failureCause);
    }
}

void CSourceStep::TakeResolvedAddress(const CSearchResult& result)
{
    // An empty or unchanged address changes nothing, and the observer is not told.
    if (result.m_resolvedAddress.empty() || result.m_resolvedAddress == m_task.m_options.m_phrase)
    {
        return;
    }
    // A share link: the list, the archive and a restart use the video's own page.
    {
        const std::lock_guard record(m_task.m_recordLock);
        m_task.m_options.m_phrase = result.m_resolvedAddress;
        m_task.m_options.m_phraseType = kPhraseAddress;
    }
    if (m_context.m_observer != nullptr)
    {
        m_context.m_observer->OnColumnsChanged(m_task, kColumnMaskUrl);
    }
}

void CSourceStep::AttachFoundAudio(CMediaSource& entry, CMediaStream& stream,
                                   const CMediaStream& audio)
{
    // The stream already chosen keeps its place: the audio joins the end of the entry.
    CMediaStream& added = entry.AddStream(kStreamKindAudio);
    added = audio;
    // The copy's own companion pointer is cleared, so the added audio stream points at no other
    // stream.
    added.m_companion = nullptr;
    stream.m_companion = &added;
    stream.m_flags |= kStreamFlagNeedsCompanion;
}

int CSourceStep::ResolveStream(CMediaStream& stream, std::unique_ptr<CMediaStream>* audio)
{
    // An "mpd" address is read as a DASH manifest, on the first pass only; every other read uses
    // the HLS builder. Because of the short circuit, the network probe below is skipped for
    // manifests.
    const bool manifest = GetUrlExtension(stream.m_url, "") == "mpd";
    // Only a stream not yet marked, and with no pieces, is checked for a playlist.
    if (stream.m_state == 0 && stream.m_parts.empty() &&
        (manifest || IsPlaylistBehindAddress(stream)))
    {
        stream.m_state = kStreamStateResolve;
    }
    if (stream.m_state != kStreamStateResolve && stream.m_state != kStreamStatePrepare)
    {
        return 0;
    }
    // A playlist stream becomes its segments; a master playlist's variant or a manifest's
    // representation is chosen first.
    for (int depth = 0; depth < 2; ++depth)
    {
        // At most two reads: a master playlist or manifest, then the chosen variant's media
        // playlist. A variant still needing a read after that ends in failure below.
        CSearchResult result;
        CSearchRequest playlistRequest{stream.m_url, kPhraseAddress};
        playlistRequest.m_cookies = m_cookies;
        CMediaSourceSearch search(std::move(playlistRequest), result, &m_command);
        const int built = manifest && depth == 0 ? CMediaSourceFinder::BuildDashSource(search)
                                                 : CMediaSourceFinder::BuildHlsSource(search);
        if (built != 0 || result.m_entries.empty())
        {
            NoteRefusal(result);
            stream.m_unavailable3 = 1;
            return -1;
        }
        CMediaSource& playlist = result.m_entries.front();
        CMediaStream* picked = nullptr;
        // A single stream that already has pieces is the media playlist itself, so it is taken
        // without choosing.
        if (playlist.StreamCount() == 1 && !playlist.Stream(0).m_parts.empty())
        {
            picked = &playlist.Stream(0);
        }
        else if (ChooseStream(m_task.StreamRequest(*m_settings), playlist, nullptr, picked) != 0 ||
                 picked == nullptr)
        {
            // The choice above passes no prompts. If it fails, the best video stream of the
            // playlist is used.
            picked = BestVideo(playlist);
        }
        if (picked == nullptr)
        {
            // A playlist that was read but names no variant this program may fetch.
            if (!playlist.IsUsable())
            {
                m_task.SetError(kErrorNotDownloadable);
            }
            stream.m_unavailable3 = 1;
            return -1;
        }
        // The picked variant's companion is copied before the stream is overwritten, and only when
        // the caller asked for it.
        if (audio != nullptr && picked->m_companion != nullptr)
        {
            *audio = std::make_unique<CMediaStream>(*picked->m_companion);
        }
        if (!picked->m_parts.empty())
        {
            stream.m_parts = picked->m_parts;
            stream.m_baseUrl = picked->m_baseUrl;
            stream.m_joinKind = picked->m_joinKind;
            stream.m_format = picked->m_format;
            // State 0 marks the stream as resolved, so a later ResolveStream returns 0 at once.
            stream.m_state = 0;
            return 0;
        }
        // The stream now points at the variant. When the variant still needs resolving, the next
        // pass reads that address.
        stream.m_url = picked->m_url;
        if (picked->m_state != kStreamStateResolve)
        {
            // One whole file: a progressive variant or a single-file representation.
            stream.m_format = picked->m_format;
            stream.m_state = 0;
            return 0;
        }
        // A variant: its own playlist is read next.
    }
    // Reached when two reads still ended at a playlist to resolve.
    stream.m_unavailable3 = 1;
    return -1;
}

bool CSourceStep::NeedsSourceUpdate()
{
    // Only the first unfinished substream across all streams is tested. A task with every piece
    // finished needs no update, and only a -1 from CheckUrl counts as "no longer answers".
    const auto& streams = m_task.m_intermediates.m_streams;
    for (const auto& stream : streams)
    {
        for (const auto& substream : stream->m_substreams)
        {
            if (IsFinished(substream->m_state))
            {
                continue;
            }
            HttpRequestOptions options;
            options.m_userAgent = m_task.m_source.m_userAgent;
            options.m_referrer = m_task.m_source.m_referer;
            options.m_cookies = m_cookies;
            return CheckUrl(SubstreamUrl(*stream, *substream), &options, &m_command) == -1;
        }
    }
    return false;
}

} // namespace clipvane
