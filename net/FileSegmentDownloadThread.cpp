// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/FileSegmentDownloadThread.h"

#include "base/FileQueries.h"
#include "net/ContentHeaders.h"
#include "net/DataStream.h"
#include "net/HttpRequest.h"
#include "net/MTFileDownload.h"
#include "net/UserAgents.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace clipvane
{
namespace
{

// Large reads keep the system calls per byte low on fast connections.
constexpr uint32_t kReadChunkSize = 512 * 1024;
// How long received bytes may wait to be written with the next ones. The coordinator plans
// splits from the written count, so a long wait would let a connection run past a split point
// it cannot see.
constexpr auto kBatchWait = std::chrono::milliseconds(20);
// What a request that ended stalled must have brought to count as progress for the retries.
constexpr int64_t kProgressFloor = 64 * 1024;

bool ParseNumber(std::string_view text, int64_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// "bytes first-last/total"; total is -1 for "*". False when the value is not of this form.
bool ParseContentRange(std::string_view value, int64_t& first, int64_t& total)
{
    if (!value.starts_with("bytes "))
    {
        return false;
    }
    value.remove_prefix(6);
    const size_t dash = value.find('-');
    const size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash)
    {
        return false;
    }
    if (!ParseNumber(value.substr(0, dash), first))
    {
        return false;
    }
    const std::string_view totalText = value.substr(slash + 1);
    if (totalText == "*")
    {
        total = -1;
        return true;
    }
    return ParseNumber(totalText, total);
}

} // namespace

// Writes the body at advancing offsets of the cache file, and takes nothing once the worker
// has refused the response, so that a wrong answer never reaches the file. libcurl hands the
// body over in pieces of at most 16 KiB; they are gathered into batches before they are written,
// because one write per piece costs more CPU than the transfer itself when many connections
// write one file. Only written bytes count as done (DoneOffset), so a kill never leaves a
// record that claims bytes the file does not hold.
class CFileSegmentDownloadThread::CSegmentSink : public CDataStream
{
public:
    CSegmentSink(const Refusal& refusal, const CDownloadSegment& segment, int64_t offset)
        : m_refusal(refusal), m_segment(segment), m_offset(offset), m_batchOffset(offset)
    {
    }

    int Open(const std::string& path, FileDisposition disposition)
    {
        return m_file.Open(path, FileAccess::Write, disposition);
    }
    // Writes what is gathered, then closes; a failed write shows in WriteFailed.
    int Close() override
    {
        const int written = WriteBatch();
        return m_file.Close() == 0 && written == 0 ? 0 : -1;
    }
    int64_t Size() override { return m_file.Size(); }
    int SetSize(int64_t) override { return -1; }
    int64_t Position() override { return m_offset; }
    int Seek(int64_t, SeekOrigin) override { return -1; }
    int Read(void*, size_t, size_t& read) override
    {
        read = 0;
        return -1;
    }
    int Write(const void* buffer, size_t count, size_t& written) override
    {
        written = 0;
        if (m_refusal != Refusal::None || m_writeFailed)
        {
            return -1;
        }
        // Past a range shortened by a split, the bytes are the next range's: the same bytes,
        // which its own connection writes.
        size_t keep = count;
        const int64_t length = m_segment.m_length;
        if (length > 0)
        {
            const int64_t room = m_segment.m_pos + length - m_offset;
            keep = room <= 0 ? 0 : std::min(count, static_cast<size_t>(room));
        }
        const char* bytes = static_cast<const char*>(buffer);
        if (m_batch.empty())
        {
            m_batchStarted = std::chrono::steady_clock::now();
        }
        m_batch.insert(m_batch.end(), bytes, bytes + keep);
        written = count;
        m_offset += static_cast<int64_t>(count);
        if (keep < count)
        {
            // The rest lies past the range: the batch ends here, and the next one (if any)
            // starts after the skipped bytes.
            const int result = WriteBatch();
            m_batchOffset = m_offset;
            return result;
        }
        return m_batch.size() >= kBatchSize ? WriteBatch() : 0;
    }

    // Writes the gathered bytes once the first of them has waited `wait`: a slow or stalled
    // connection's bytes must not stay uncounted for long.
    void WriteIfWaiting(std::chrono::steady_clock::duration wait)
    {
        if (!m_batch.empty() && std::chrono::steady_clock::now() - m_batchStarted >= wait)
        {
            WriteBatch();
        }
    }

    // The file offset up to which every byte handed over is in the file (or was past the range).
    int64_t DoneOffset() const { return m_offset - static_cast<int64_t>(m_batch.size()); }
    bool WriteFailed() const { return m_writeFailed; }
    // The system's reason for the failed write.
    std::string WriteErrorText() const { return std::strerror(m_writeError); }

private:
    static constexpr size_t kBatchSize = 512 * 1024;

    int WriteBatch()
    {
        if (m_batch.empty() || m_writeFailed)
        {
            return m_writeFailed ? -1 : 0;
        }
        size_t put = 0;
        if (m_file.WriteAt(m_batch.data(), m_batch.size(), put, m_batchOffset) != 0)
        {
            m_writeError = errno;
            m_writeFailed = true;
            return -1;
        }
        m_batchOffset += static_cast<int64_t>(m_batch.size());
        m_batch.clear();
        return 0;
    }

    const Refusal& m_refusal;
    const CDownloadSegment& m_segment;
    CFileStream m_file;
    int64_t m_offset;      // where the next byte handed over belongs
    int64_t m_batchOffset; // where the gathered bytes belong
    std::vector<char> m_batch;
    std::chrono::steady_clock::time_point m_batchStarted;
    bool m_writeFailed = false;
    int m_writeError = 0;
};

CFileSegmentDownloadThread::CFileSegmentDownloadThread(CMTFileDownload& coordinator,
                                                       CDownloadSegment& segment,
                                                       std::string userAgent, std::string validator)
    : m_coordinator(coordinator), m_segment(segment), m_userAgent(std::move(userAgent)),
      m_validator(std::move(validator))
{
}

CFileSegmentDownloadThread::~CFileSegmentDownloadThread()
{
    if (m_thread.Joinable())
    {
        m_stopCode.store(kCommandCancel);
        m_thread.Join();
    }
}

void CFileSegmentDownloadThread::Start()
{
    m_thread = CSmallStackThread([this] { Run(); });
}

void CFileSegmentDownloadThread::Join()
{
    if (m_thread.Joinable())
    {
        m_thread.Join();
    }
}

void CFileSegmentDownloadThread::Run()
{
    CStateBlock& state = m_segment.m_state;
    try
    {
        if (state.m_mainState == kMainStateFinished && state.m_result == kResultCompleted)
        {
            // Nothing left to fetch.
        }
        else if (UpdateAndCheckCompletion())
        {
            state.m_result = kResultCompleted;
            state.m_error = 0;
        }
        else
        {
            state.m_mainState = kMainStateActive;
            const int result = RunConnectionAttempts();
            const int32_t stopCode = m_stopCode.load();
            if (UpdateAndCheckCompletion())
            {
                state.m_result = kResultCompleted;
                state.m_error = 0;
            }
            else if (stopCode != kCommandRun)
            {
                state.m_result = stopCode == kCommandCancel ? kResultCanceled : kResultPaused;
                state.m_error = 0;
            }
            else if (result == 1 || result == 2)
            {
                state.m_result = result;
                state.m_error = 0;
            }
            else
            {
                state.m_result = kTransferFailed;
                state.m_error = result == -2 ? kTransferPermanentError : 0;
                m_permanentFailure = result == -2;
            }
        }
    }
    catch (...)
    {
        state.m_result = kTransferFailed;
        state.m_error = 0;
    }
    state.m_mainState = kMainStateFinished;
    m_ended = true;
    m_coordinator.WakeUp();
}

bool CFileSegmentDownloadThread::UpdateAndCheckCompletion()
{
    CDownloadSubstream& substream = m_coordinator.Substream();
    const bool preallocated = (substream.m_state.m_stateFlags & kTransferPreallocated) != 0;
    if (m_coordinator.EffectiveConnections() <= 1 && !preallocated && m_segment.m_pos == 0 &&
        substream.m_sourceInfo.m_resumable > 0)
    {
        // A lone sequential writer: the file holds exactly what has arrived.
        int64_t completed = std::max<int64_t>(0, FileSizeOf(substream.m_cacheFile));
        if (m_segment.m_length > 0)
        {
            completed = std::min<int64_t>(completed, m_segment.m_length);
        }
        m_segment.m_completedSize = completed;
    }
    return CheckSegmentCompletion(m_segment, substream.m_sourceInfo.m_size);
}

int CFileSegmentDownloadThread::RunConnectionAttempts()
{
    const CMTFileDownloadOptions& options = m_coordinator.Options();
    const int attempts = std::max(1, options.m_connectionAttempts);
    int result = -1;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (attempt > 0)
        {
            if (const int waited = m_coordinator.Retries().WaitBeforeRetry(&m_stopCode);
                waited != 0)
            {
                return waited > 0 ? 1 : result;
            }
        }
        if (m_stopCode.load() != kCommandRun)
        {
            return 1;
        }
        result = RunOneRequest(attempt);
        // A trickle that was dropped as stalled is no progress: its few bytes must not keep
        // the retry budget from ever running out.
        const int64_t brought = m_segment.m_completedSize - m_completedAtStart;
        if (brought >= kProgressFloor || (brought > 0 && !m_lastRequestStalled))
        {
            m_coordinator.Retries().NoteProgress();
        }
        if (result == 0 && m_coordinator.Substream().m_sourceInfo.m_size <= 0)
        {
            // Without a known size, a body that ended cleanly is the whole file.
            MarkSegmentComplete(m_segment);
            return 0;
        }
        if (UpdateAndCheckCompletion())
        {
            return 0;
        }
        if (m_sourceChanged)
        {
            return -1;
        }
        if (result == -2)
        {
            return -2;
        }
        if (m_stopCode.load() != kCommandRun)
        {
            return 1;
        }
    }
    return result;
}

int CFileSegmentDownloadThread::RunOneRequest(int attempt)
{
    const CMTFileDownloadOptions& options = m_coordinator.Options();
    CDownloadSubstream& substream = m_coordinator.Substream();
    const int64_t totalSize = substream.m_sourceInfo.m_size;
    const bool preallocated = (substream.m_state.m_stateFlags & kTransferPreallocated) != 0;
    const int64_t pos = m_segment.m_pos;
    const int64_t length = m_segment.m_length;

    if (substream.m_sourceInfo.m_resumable <= 0)
    {
        // Ranges are not known to work: fetch the segment from its start again.
        m_segment.m_completedSize = 0;
        m_rangeStart = pos;
        m_byteLimit = length;
        m_fileOffset = pos;
    }
    else
    {
        UpdateAndCheckCompletion();
        const int64_t completed = m_segment.m_completedSize;
        m_rangeStart = pos + completed;
        m_fileOffset = m_rangeStart;
        m_byteLimit = length < 0 ? -1 : length - completed;
    }
    if (m_byteLimit == 0)
    {
        return 0;
    }
    m_completedAtStart = m_segment.m_completedSize;
    m_receivedSize = m_completedAtStart;

    CHttpRequest request;
    request.m_url = substream.m_sourceUrl;
    request.m_proxyMode = options.m_proxyMode;
    request.m_proxyServer = options.m_proxyServer;
    request.m_proxyPort = options.m_proxyPort;
    request.m_options.m_userAgent = attempt >= std::max(1, options.m_connectionAttempts) / 2
                                        ? std::string(PickUserAgent())
                                        : m_userAgent;
    request.m_options.m_referrer = options.m_referrer;
    request.m_options.m_cookie = options.m_cookie;
    request.m_options.m_cookies = options.m_cookies;
    request.m_options.m_extraHeaders = options.m_extraHeaders;
    request.m_options.m_rangeStart = m_rangeStart;
    request.m_options.m_ifRange = m_validator;
    request.m_options.m_byteLimit = m_byteLimit;
    request.m_expectedTotalSize = totalSize;
    request.m_cancel = &m_stopCode;
    request.m_observer = this;
    request.m_inactivityTimeout = options.m_inactivityTimeout;
    request.m_readChunkSize = kReadChunkSize;

    m_refusal = Refusal::None;
    CSegmentSink sink(m_refusal, m_segment, m_fileOffset);
    // A lone writer starting at the beginning owns the file: a stale longer tail must not stay.
    FileDisposition disposition = FileDisposition::OpenAlways;
    if (preallocated)
    {
        disposition = FileDisposition::OpenExisting;
    }
    else if (m_fileOffset == 0 && m_coordinator.IsOnlySegment(m_segment))
    {
        disposition = FileDisposition::CreateAlways;
    }
    if (sink.Open(substream.m_cacheFile, disposition) != 0)
    {
        m_coordinator.NoteFailureCause(FileProblem(substream.m_cacheFile, errno));
        m_permanentFailure = true;
        return -2;
    }
    m_request = &request;
    m_sink = &sink;
    int result = request.Get(&sink);
    m_lastRequestStalled = request.m_stalled;
    m_request = nullptr;
    sink.Close();
    TakeProgress(m_lastInfo); // the last batch is in the file now
    m_sink = nullptr;
    if (m_refusal == Refusal::None && result < 0 && request.m_response.m_statusCode > 0 &&
        CheckResponse(request) == Refusal::SourceChanged)
    {
        // Refused before any byte was taken (a whole file for a range, say): a new version.
        m_refusal = Refusal::SourceChanged;
    }

    if (m_refusal == Refusal::SourceChanged)
    {
        m_sourceChanged = true;
        return -1;
    }
    if (m_refusal == Refusal::WrongRange)
    {
        return -2;
    }
    if (sink.WriteFailed())
    {
        // The disk is full or the file cannot be written: retrying cannot help.
        m_coordinator.NoteFailureCause(sink.WriteErrorText());
        return -2;
    }
    const int status = request.m_response.m_statusCode;
    if (result == -2 && (status >= 500 || status == 408 || status == 429))
    {
        result = -1; // the server is busy or failing for now
        AskedToWait(m_coordinator.Retries(), request);
    }
    if (result < 0 && status >= 400)
    {
        m_coordinator.NoteFailureCause("HTTP " + std::to_string(status));
    }
    else if (result < 0 && !request.m_failureText.empty())
    {
        m_coordinator.NoteFailureCause(request.m_failureText);
    }
    return result;
}

CFileSegmentDownloadThread::Refusal
CFileSegmentDownloadThread::CheckResponse(const CHttpRequest& request) const
{
    const int64_t totalSize = m_coordinator.Substream().m_sourceInfo.m_size;
    const HttpResponseInfo& response = request.m_response;
    const int64_t contentLength = request.m_info.m_contentLength;
    if (!m_validator.empty())
    {
        // Bytes of another version must never join the ones held: an answer that names
        // another version (a whole new file, the answer to If-Range) starts the file over. A
        // whole answer of the same version only says that ranges are ignored.
        const std::string answered = RangeValidator(response.m_rawHeaders);
        if (!answered.empty() && answered != m_validator)
        {
            return Refusal::SourceChanged;
        }
    }
    if (m_rangeStart > 0)
    {
        if (response.m_statusCode != 206)
        {
            return Refusal::WrongRange;
        }
        int64_t first = 0;
        int64_t total = -1;
        if (ParseContentRange(HeaderValue(response.m_rawHeaders, "Content-Range"), first, total))
        {
            if (first != m_rangeStart)
            {
                return Refusal::WrongRange;
            }
            if (total >= 0 && totalSize > 0 && total != totalSize)
            {
                return Refusal::SourceChanged;
            }
        }
        else if (contentLength > 0 && totalSize > 0 && contentLength != totalSize - m_rangeStart)
        {
            return Refusal::SourceChanged;
        }
        return Refusal::None;
    }
    if (contentLength > 0 && totalSize > 0 && contentLength != totalSize)
    {
        return Refusal::SourceChanged;
    }
    return Refusal::None;
}

void CFileSegmentDownloadThread::TakeProgress(const HttpTransferInfo& info)
{
    m_lastInfo = info;
    // Bytes count once they are in the file, not when they arrive.
    const int64_t received =
        m_sink != nullptr ? m_sink->DoneOffset() - m_fileOffset : info.m_bytesReceived;
    const int64_t length = m_segment.m_length;
    const auto inRange = [length](int64_t size)
    { return length > 0 ? std::min(size, length) : size; };
    m_segment.m_completedSize = inRange(m_completedAtStart + received);
    m_receivedSize = inRange(m_completedAtStart + info.m_bytesReceived);
}

int32_t CFileSegmentDownloadThread::OnTransferBegin(int64_t, const HttpTransferInfo& info)
{
    m_lastInfo = info;
    if (m_request != nullptr)
    {
        m_refusal = CheckResponse(*m_request);
    }
    if (m_refusal == Refusal::None)
    {
        if (!m_begun.load())
        {
            m_firstContentLength = info.m_contentLength;
            if (m_request != nullptr)
            {
                m_firstValidator = RangeValidator(m_request->m_response.m_rawHeaders);
            }
        }
        m_segment.m_state.m_subState = kTransferReceiving;
        m_begun = true;
        m_coordinator.WakeUp();
    }
    return m_stopCode.load();
}

int32_t CFileSegmentDownloadThread::OnTransferProgress(int64_t, const HttpTransferInfo& info)
{
    if (m_sink != nullptr)
    {
        m_sink->WriteIfWaiting(kBatchWait);
    }
    TakeProgress(info);
    const int32_t stopCode = m_stopCode.load();
    if (stopCode != kCommandRun)
    {
        return stopCode;
    }
    const int64_t length = m_segment.m_length;
    if (length > 0 && m_coordinator.Substream().m_sourceInfo.m_size > 0 &&
        m_completedAtStart + info.m_bytesReceived >= length)
    {
        return kStopSuccessfully; // the range was shortened by a split, or is simply done
    }
    return 0;
}

int32_t CFileSegmentDownloadThread::OnTransferEnd(int64_t, const HttpTransferInfo& info)
{
    TakeProgress(info);
    return m_stopCode.load();
}

} // namespace clipvane
