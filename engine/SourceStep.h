// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppSettings.h"
#include "base/CommandWord.h"
#include "engine/DownloadContext.h"
#include "model/MediaDownloadTask.h"
#include "net/CookieFile.h"
#include "sources/MediaSource.h"
#include "sources/SearchResult.h"

#include <memory>

namespace clipvane
{

// The first step of a page task: finds its source (or updates it when the known addresses no
// longer answer), asks the finder and follows its redirects, lets the person choose an entry and
// a quality where the settings say so, and turns a playlist stream into its pieces. A direct
// file task gets its stream from its address. Runs on the task's download thread.
class CSourceStep
{
public:
    CSourceStep(CMediaDownloadTask& task, const CDownloadContext& context,
                const CommandWord& command, std::shared_ptr<const CAppSettings> settings);

    // 0 found and applied, 1 stopped or declined, -1 failed (the task's error says why).
    int FindSource(bool update);
    int FindFileSource();
    // Whether the first unfinished piece's address no longer answers.
    bool NeedsSourceUpdate();
    // The cookies every page and playlist request of this download sends and keeps.
    void SetCookies(std::shared_ptr<CCookieSession> cookies) { m_cookies = std::move(cookies); }

private:
    bool IsStopped() const { return m_command.load() != kCommandRun; }
    int SearchSource(CSearchResult& result);
    int ApplySource(CMediaSource& entry, bool update);
    int ApplyStreamToTask(CMediaSource& entry, size_t streamIndex, bool update);
    // A source that was recognised but cannot be downloaded fails the task with the reason.
    void NoteRefusal(const CSearchResult& result);
    // Makes the address a search led to (a share link's video page) the task's own.
    void TakeResolvedAddress(const CSearchResult& result);
    // Whether a stream that names no media file answers with an HLS playlist.
    bool IsPlaylistBehindAddress(const CMediaStream& stream);
    // A playlist stream becomes its pieces; a master playlist's variant is chosen first, and
    // that variant's separate audio, still to be resolved, is handed to `audio` when given.
    int ResolveStream(CMediaStream& stream, std::unique_ptr<CMediaStream>* audio = nullptr);
    // Gives a stream found to need separate audio that audio, as its companion in the entry.
    static void AttachFoundAudio(CMediaSource& entry, CMediaStream& stream,
                                 const CMediaStream& audio);

    CMediaDownloadTask& m_task;
    const CDownloadContext& m_context;
    const CommandWord& m_command;
    std::shared_ptr<const CAppSettings> m_settings;
    std::shared_ptr<CCookieSession> m_cookies;
};

} // namespace clipvane
