// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppFolders.h"
#include "base/CommandWord.h"
#include "media/CoverImage.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace clipvane
{

class CMDHelperThread;
class CMediaDownloadTask;

// Told when a helper thread starts its work and when it has finished; both calls come from the
// helper's own thread, so implementations only copy and hand over.
class CHelperThreadOwner
{
public:
    virtual ~CHelperThreadOwner() = default;
    virtual void OnHelperStarted(CMDHelperThread&) {}
    virtual void OnHelperEnded(CMDHelperThread&) {}
};

enum class HelperKind
{
    MediaInfo,
    Cover,
    SelectionCovers,
    PlaylistCovers,
};

// A short-lived thread for slow side work (covers, media information) so that nobody waits for
// it; it polls its stop state, and its owner always waits for it. Every concrete helper waits
// for its thread in its own destructor, while its members still exist.
class CMDHelperThread
{
public:
    explicit CMDHelperThread(CHelperThreadOwner* owner);
    virtual ~CMDHelperThread() = default;
    CMDHelperThread(const CMDHelperThread&) = delete;
    CMDHelperThread& operator=(const CMDHelperThread&) = delete;

    // 0, or -1 when the thread cannot be started.
    int Start();
    virtual void RequestStop() { m_stopState = kCommandCancel; }
    // Waits for the thread to end; a no-op on the thread itself.
    void WaitDone();
    void StopAndWait();
    bool IsDone() const { return m_done.load(); }

    virtual HelperKind Kind() const = 0;
    // The task a helper works for, or none for the selection lists' threads.
    virtual CMediaDownloadTask* Task() const { return nullptr; }

protected:
    virtual void Work() = 0;
    const CommandWord* StopState() const { return &m_stopState; }

private:
    CHelperThreadOwner* m_owner;
    CommandWord m_stopState{kCommandRun};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Reads a task's media information from a file.
class CMediaInfoUpdateThread : public CMDHelperThread
{
public:
    CMediaInfoUpdateThread(CHelperThreadOwner* owner, CMediaDownloadTask& task, int steps,
                           std::string path, CAppFolders folders);
    ~CMediaInfoUpdateThread() override { StopAndWait(); }
    HelperKind Kind() const override { return HelperKind::MediaInfo; }
    CMediaDownloadTask* Task() const override { return &m_task; }
    int Result() const { return m_result.load(); }

protected:
    void Work() override;

private:
    CMediaDownloadTask& m_task;
    int m_steps;
    std::string m_path;
    CAppFolders m_folders;
    std::atomic<int> m_result{0};
};

// Fetches a task's cover from its cover address.
class CThumbnailDownloadThread : public CMDHelperThread
{
public:
    CThumbnailDownloadThread(CHelperThreadOwner* owner, CMediaDownloadTask& task,
                             CAppFolders folders);
    ~CThumbnailDownloadThread() override { StopAndWait(); }
    HelperKind Kind() const override { return HelperKind::Cover; }
    CMediaDownloadTask* Task() const override { return &m_task; }

protected:
    void Work() override;

private:
    CMediaDownloadTask& m_task;
    CAppFolders m_folders;
};

// Fetches the covers of every second row of a selection list, from its start row on.
class CMediaSelectThumbnailDownloadThread : public CMDHelperThread
{
public:
    using CoverCallback = std::function<void(size_t row, CCoverImage cover)>;

    CMediaSelectThumbnailDownloadThread(CHelperThreadOwner* owner, size_t startRow,
                                        const std::vector<std::string>& coverUrls,
                                        CoverCallback onCover);
    ~CMediaSelectThumbnailDownloadThread() override { StopAndWait(); }
    HelperKind Kind() const override { return HelperKind::SelectionCovers; }
    size_t StartRow() const { return m_startRow; }

protected:
    void Work() override;

private:
    size_t m_startRow;
    const std::vector<std::string>& m_urls;
    CoverCallback m_onCover;
};

// The same for the rows of the playlist list.
class CPlaylistSelectThumbnailDownloadThread : public CMediaSelectThumbnailDownloadThread
{
public:
    using CMediaSelectThumbnailDownloadThread::CMediaSelectThumbnailDownloadThread;
    HelperKind Kind() const override { return HelperKind::PlaylistCovers; }
};

} // namespace clipvane
