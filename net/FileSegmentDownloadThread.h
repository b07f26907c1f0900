// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/CommandWord.h"
#include "base/SmallStackThread.h"
#include "net/DownloadRecords.h"
#include "net/HttpTransfer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

namespace clipvane
{

class CMTFileDownload;
class CHttpRequest;

// One connection of a file download: fetches its segment's remaining bytes into the cache file
// through its own descriptor, retrying the connection where it stopped. The coordinator owns it,
// may shorten the segment while it runs, and ends it through the stop code.
class CFileSegmentDownloadThread : private CHttpTransferObserver
{
public:
    // `validator`: the version of the file the download holds bytes of (RangeValidator), sent
    // as If-Range and compared with every answer; empty when none is known.
    CFileSegmentDownloadThread(CMTFileDownload& coordinator, CDownloadSegment& segment,
                               std::string userAgent, std::string validator = {});
    ~CFileSegmentDownloadThread() override;
    CFileSegmentDownloadThread(const CFileSegmentDownloadThread&) = delete;
    CFileSegmentDownloadThread& operator=(const CFileSegmentDownloadThread&) = delete;

    void Start();
    // 1 pause, 2 cancel or abandon.
    void SetStopCode(int32_t code) { m_stopCode.store(code); }
    void Join();

    CDownloadSegment& Segment() const { return m_segment; }
    // The first response of this worker arrived and was accepted.
    bool HasBegun() const { return m_begun.load(); }
    // The thread has left its run (the done event).
    bool HasEnded() const { return m_ended.load(); }
    // The server now sends another file than the one being downloaded.
    bool SourceChanged() const { return m_sourceChanged.load(); }
    // The server answered a permanent failure (an HTTP error, a refused range, a file error).
    bool FailedPermanently() const { return m_permanentFailure.load(); }
    // The Content-Length of the first accepted response.
    int64_t FirstContentLength() const { return m_firstContentLength.load(); }
    // The validator of the first accepted response (RangeValidator); read once HasBegun().
    const std::string& FirstValidator() const { return m_firstValidator; }
    // The segment's bytes that have arrived: the completed ones and those still gathered for
    // the next write. Splits are planned from this; only completed bytes are recorded.
    int64_t ReceivedSize() const
    {
        return std::max<int64_t>(m_receivedSize.load(), m_segment.m_completedSize);
    }

private:
    // Why a response was refused before any of its bytes reached the file.
    enum class Refusal
    {
        None,
        WrongRange,
        SourceChanged,
    };
    class CSegmentSink;

    void Run();
    int RunConnectionAttempts();
    int RunOneRequest(int attempt);
    // Brings the completed size up to date and marks the segment complete when it is.
    bool UpdateAndCheckCompletion();
    Refusal CheckResponse(const CHttpRequest& request) const;
    void TakeProgress(const HttpTransferInfo& info);

    int32_t OnTransferBegin(int64_t transfer, const HttpTransferInfo& info) override;
    int32_t OnTransferProgress(int64_t transfer, const HttpTransferInfo& info) override;
    int32_t OnTransferEnd(int64_t transfer, const HttpTransferInfo& info) override;

    CMTFileDownload& m_coordinator;
    CDownloadSegment& m_segment;
    const std::string m_userAgent;
    const std::string m_validator;
    std::string m_firstValidator; // written before m_begun is set, read after
    CommandWord m_stopCode{0};
    std::atomic<bool> m_begun{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_sourceChanged{false};
    std::atomic<bool> m_permanentFailure{false};
    std::atomic<int64_t> m_firstContentLength{0};
    std::atomic<int64_t> m_receivedSize{0};
    CSmallStackThread m_thread;

    // The current request; touched by this worker's thread only.
    CHttpRequest* m_request = nullptr;
    CSegmentSink* m_sink = nullptr;
    Refusal m_refusal = Refusal::None;
    int64_t m_completedAtStart = 0;
    bool m_lastRequestStalled = false;
    int64_t m_rangeStart = 0;
    int64_t m_byteLimit = -1;
    int64_t m_fileOffset = 0;
    HttpTransferInfo m_lastInfo;
};

} // namespace clipvane
