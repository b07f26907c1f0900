// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/DownloadListWriter.h"

#include "app/AppFolders.h"
#include "base/Base64.h"
#include "base/TextUtils.h"
#include "model/DownloadListFile.h"

#include <cstdio>

namespace clipvane
{
namespace
{

// Turns each carriage return and line feed into a backslash followed by r or n, so the value stays
// on one line; for example "a\nb" becomes the four characters a, backslash, n, b.
std::string EscapeLineBreaks(std::string_view text)
{
    return ReplaceAll(ReplaceAll(text, "\r", "\\r"), "\n", "\\n");
}

// Nine significant digits are enough for any float to read back to the same value; 30.0f is
// written as "30" and 29.97f as "29.9699993".
std::string FrameRateText(float rate)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(rate));
    return text;
}

} // namespace

// Only a reference to the stream is kept, so the stream must outlive this writer.
CDownloadListWriter::CDownloadListWriter(CXmlStreamWriter& xml, bool embedImages)
    : m_xml(xml), m_embedImages(embedImages)
{
}

// Each pointer in tasks is dereferenced, so none may be null; tasks are written in vector order
// under one Downloads root carrying the format version and generator name.
bool CDownloadListWriter::WriteList(const std::vector<const CMediaDownloadTask*>& tasks)
{
    m_xml.Declaration();
    m_xml.StartElement("Downloads");
    m_xml.Attribute("Version", kListFormatVersion);
    m_xml.Attribute("Generator", std::string(kCompanyName) + " " + std::string(kAppName));
    for (const CMediaDownloadTask* task : tasks)
    {
        // A task's locks are held while it is written; the file is written after they are
        // released, so a slow disk never holds up the download threads.
        m_xml.HoldOutput();
        WriteTask(*task);
        // Output is released only after WriteTask returns, when its lock_guards have already let
        // go of the task's locks.
        m_xml.ReleaseOutput();
    }
    m_xml.EndElement();
    // Finish reports whether everything buffered so far reached the stream; its result is this
    // method's result.
    return m_xml.Finish();
}

// The record lock is held for the whole task, and the streams lock is taken inside it, with the
// segments lock nested deeper in WriteSubstream; keeping that order everywhere the same locks are
// taken avoids opposite-order waits.
void CDownloadListWriter::WriteTask(const CMediaDownloadTask& task)
{
    const std::lock_guard record(task.m_recordLock);
    m_xml.StartElement("Download");
    m_xml.Attribute("Task", task.m_kind);
    // A task counts as completed only when it is finished and its result is completed; a finished
    // task with any other result still gets its intermediates and progress written.
    const bool completed =
        task.m_mainState == kMainStateFinished && task.m_result == kResultCompleted;
    WriteTaskState(task, completed);
    WriteOptions(task.m_options);
    WriteSource(task);
    if (!completed)
    {
        const std::lock_guard lock(task.m_streamsLock);
        WriteIntermediates(task.m_intermediates);
    }
    WriteDestination(task.m_destination);
    m_xml.EndElement();
}

// A queued or running step is stored as paused by the program, to be resumed.
void CDownloadListWriter::WriteStateBlock(const CStateBlock& state, bool substitute,
                                          bool withStateFlags)
{
    int32_t mainState = state.m_mainState;
    int32_t result = state.m_result;
    int32_t error = state.m_error;
    // Substitution changes only the main state, result and error; SubState is written as it
    // stands.
    if (substitute)
    {
        mainState = kMainStateFinished;
        result = kResultPaused;
        error = kErrorInterrupted;
    }
    // Segments pass false here, so only streams and substreams carry StateFlags.
    if (withStateFlags)
    {
        m_xml.Attribute("StateFlags", state.m_stateFlags.Get());
    }
    m_xml.Attribute("MainState", mainState);
    m_xml.Attribute("SubState", state.m_subState.Get());
    m_xml.Attribute("Result", result);
    m_xml.Attribute("Error", error);
}

void CDownloadListWriter::WriteTaskState(const CMediaDownloadTask& task, bool completed)
{
    const int32_t mainState = task.m_mainState;
    // Both queued and active tasks count as running, whereas streams and substreams are
    // substituted only when active.
    const bool running = mainState == kMainStateQueued || mainState == kMainStateActive;
    m_xml.StartElement("State");
    m_xml.Attribute("StateFlags", task.m_stateFlags.Get());
    m_xml.Attribute("MiscFlags", task.m_miscFlags.Get());
    // A task that was active at save time is written as finished with result paused and error
    // interrupted, so on reading it waits to be resumed instead of appearing to run.
    m_xml.Attribute("MainState", running ? kMainStateFinished : mainState);
    m_xml.Attribute("SubState", task.m_subState.Get());
    m_xml.Attribute("Result", running ? kResultPaused : task.m_result.Get());
    m_xml.Attribute("Error", running ? kErrorInterrupted : task.m_error.Get());
    m_xml.Attribute("CompletedSize", task.m_completedSize.Get());
    m_xml.Attribute("CompletedDurationInMs", task.m_completedDurationInMs.Get());
    // Progress is dropped for completed tasks, matching the dropped intermediates.
    if (!completed)
    {
        m_xml.Attribute("ProgressType", task.m_progressType.Get());
        m_xml.Attribute("ProgressPos", task.m_progressPos.Get());
        m_xml.Attribute("ProgressLength", task.m_progressLength.Get());
    }
    m_xml.EndElement();
}

// An empty value writes no element at all, so an empty string and an absent one look the same in
// the file.
void CDownloadListWriter::WriteTextIfAny(std::string_view name, const std::string& text)
{
    if (!text.empty())
    {
        m_xml.TextElement(name, text);
    }
}

void CDownloadListWriter::WriteOptions(const CTaskOptions& options)
{
    m_xml.StartElement("Options");
    m_xml.Attribute("Flags", options.m_flags);
    m_xml.Attribute("PhraseType", options.m_phraseType);
    m_xml.Attribute("SourceType", options.m_sourceType);
    m_xml.Attribute("MediaType", options.m_mediaType);
    m_xml.Attribute("VideoQuality", options.m_videoQuality);
    m_xml.Attribute("VideoFrameRate", FrameRateText(options.m_videoFrameRate));
    m_xml.Attribute("AudioQuality", options.m_audioQuality);
    m_xml.Attribute("Service", options.m_service);
    m_xml.Attribute("AutoGenerateFileName", options.m_autoGenerateFileName);
    m_xml.Attribute("MediaSourceIndex", options.m_mediaSourceIndex);
    m_xml.Attribute("StreamSourceIndex", options.m_streamSourceIndex);
    // ScheduleTime appears only when the scheduled flag is set; otherwise the stored time is not
    // written.
    if ((options.m_flags & kOptionScheduled) != 0)
    {
        m_xml.Attribute("ScheduleTime", static_cast<int64_t>(options.m_scheduleTime));
    }
    // Phrase is always written, even when empty, and only it has its line breaks escaped; Folder
    // is always written as is, and FileName only when non-empty.
    m_xml.TextElement("Phrase", EscapeLineBreaks(options.m_phrase));
    m_xml.TextElement("Folder", options.m_folder);
    WriteTextIfAny("FileName", options.m_fileName);
    m_xml.EndElement();
}

// When embedding, an empty cover or a failed JPEG encode writes nothing, and the cache path is not
// written in that mode either; when not embedding, only a non-empty cache path is written.
void CDownloadListWriter::WriteCover(const CCoverImage& cover, const std::string& cacheFile)
{
    if (m_embedImages)
    {
        std::string jpeg;
        if (!cover.Empty() && EncodeJpeg(cover, jpeg))
        {
            m_xml.TextElement("ThumbnailImage", EncodeBase64(jpeg));
        }
    }
    else
    {
        WriteTextIfAny("ThumbnailCacheFile", cacheFile);
    }
}

void CDownloadListWriter::WriteSource(const CMediaDownloadTask& task)
{
    const CTaskSource& source = task.m_source;
    m_xml.StartElement("Source");
    m_xml.Attribute("Flags", source.m_flags);
    m_xml.Attribute("MediaType", source.m_mediaType);
    m_xml.Attribute("Format", source.m_format);
    m_xml.Attribute("VideoCodec", source.m_videoCodec);
    m_xml.Attribute("VideoQuality", source.m_videoQuality);
    m_xml.Attribute("VideoDefinition", source.m_videoDefinition);
    m_xml.Attribute("VideoWidth", source.m_videoWidth);
    m_xml.Attribute("VideoHeight", source.m_videoHeight);
    m_xml.Attribute("AudioCodec", source.m_audioCodec);
    m_xml.Attribute("AudioQuality", source.m_audioQuality);
    m_xml.Attribute("AudioDefinition", source.m_audioDefinition);
    m_xml.Attribute("MaxConnections", source.m_maxConnections);
    m_xml.Attribute("Size", source.m_size.Get());
    m_xml.Attribute("DurationInMs", source.m_durationInMs.Get());
    m_xml.TextElement("Title", source.m_title);
    WriteTextIfAny("PlayURL", source.m_playUrl);
    WriteTextIfAny("VideoID", source.m_videoId);
    // Preset-cover tasks skip the thumbnail address and write their cover itself further down
    // instead.
    if (task.m_kind != kTaskKindPresetCover)
    {
        WriteTextIfAny("ThumbnailURL", source.m_thumbnailUrl);
    }
    // The HttpHeaders element is written only when at least one of the four header values is
    // non-empty, and inside it each empty value is skipped.
    if (!source.m_userAgent.empty() || !source.m_referer.empty() || !source.m_cookie.empty() ||
        !source.m_moreHeaders.empty())
    {
        m_xml.StartElement("HttpHeaders");
        WriteTextIfAny("UserAgent", source.m_userAgent);
        WriteTextIfAny("Referer", source.m_referer);
        WriteTextIfAny("Cookie", source.m_cookie);
        // Only CRLF pairs become the literal text \r\n; a lone CR or LF stays as it is.
        WriteTextIfAny("MoreHeaders", ReplaceAll(source.m_moreHeaders, "\r\n", "\\r\\n"));
        m_xml.EndElement();
    }
    if (task.m_kind == kTaskKindPresetCover)
    {
        WriteCover(source.m_cover, source.m_thumbnailCacheFile);
    }
    m_xml.EndElement();
}

// This is reached from WriteIntermediates, so the record and streams locks are already held when
// the segments lock is taken.
void CDownloadListWriter::WriteSubstream(const CDownloadSubstream& substream)
{
    m_xml.StartElement("Substream");
    m_xml.Attribute("Flags", substream.m_flags);
    m_xml.StartElement("State");
    // A substream is substituted only when active; a queued one keeps its queued state.
    WriteStateBlock(substream.m_state, substream.m_state.m_mainState == kMainStateActive, true);
    m_xml.Attribute("CompletedSize", substream.m_completedSize.Get());
    m_xml.Attribute("CompletedDurationInMs", substream.m_completedDurationInMs.Get());
    m_xml.EndElement();
    const CSourceInfo& info = substream.m_sourceInfo;
    m_xml.StartElement("SourceInfo");
    m_xml.Attribute("Flags", info.m_flags);
    m_xml.Attribute("Protocol", info.m_protocol.Get());
    m_xml.Attribute("Size", info.m_size.Get());
    m_xml.Attribute("DurationInMs", info.m_durationInMs.Get());
    m_xml.Attribute("Resumable", info.m_resumable.Get());
    m_xml.Attribute("MaxConnections", info.m_maxConnections);
    m_xml.EndElement();
    WriteTextIfAny("SourceURL", substream.m_sourceUrl);
    WriteTextIfAny("CacheFile", substream.m_cacheFile);
    // The lock covers reading both the validator and the segment list.
    const std::lock_guard lock(substream.m_segmentsLock);
    // Without segments no Segments element is written, and the validator is then omitted too.
    if (!substream.m_segments.empty())
    {
        m_xml.StartElement("Segments");
        if (!substream.m_validator.empty())
        {
            m_xml.Attribute("Validator", substream.m_validator);
        }
        for (const auto& segment : substream.m_segments)
        {
            m_xml.StartElement("Segment");
            m_xml.Attribute("Pos", segment->m_pos.Get());
            m_xml.Attribute("Length", segment->m_length.Get());
            m_xml.StartElement("State");
            // Segments are never substituted, so an active segment is written with its live state
            // and without StateFlags.
            WriteStateBlock(segment->m_state, false, false);
            m_xml.Attribute("CompletedSize", segment->m_completedSize.Get());
            m_xml.Attribute("CompletedDurationInMs", segment->m_completedDurationInMs.Get());
            m_xml.EndElement();
            m_xml.EndElement();
        }
        m_xml.EndElement();
    }
    m_xml.EndElement();
}

void CDownloadListWriter::WriteStream(const CDownloadStream& stream)
{
    m_xml.StartElement("Stream");
    m_xml.Attribute("Flags", stream.m_flags);
    m_xml.Attribute("SourceFlags", stream.m_sourceFlags);
    m_xml.Attribute("SourceType", stream.m_sourceType);
    m_xml.Attribute("SourceFormat", stream.m_sourceFormat);
    m_xml.Attribute("SourceSize", stream.m_sourceSize.Get());
    m_xml.Attribute("SourceDurationInMs", stream.m_sourceDurationInMs.Get());
    m_xml.Attribute("AudioCodec", stream.m_audioCodec);
    // SubstreamsType is only meaningful with substreams, so it is omitted when the list is empty;
    // for example, a stream with no substreams writes neither this attribute nor the Substreams
    // element.
    if (!stream.m_substreams.empty())
    {
        m_xml.Attribute("SubstreamsType", stream.m_substreamsType);
    }
    // The appended count and size are written together, only when at least one substream was
    // appended.
    if (stream.m_appendedSubstreams > 0)
    {
        m_xml.Attribute("AppendedSubstreams", stream.m_appendedSubstreams.Get());
        m_xml.Attribute("AppendedSize", stream.m_appendedSize.Get());
    }
    WriteTextIfAny("SourceBaseURL", stream.m_sourceBaseUrl);
    // The child order is SourceBaseURL, State, CacheFile, CacheFolder, then Substreams.
    m_xml.StartElement("State");
    WriteStateBlock(stream.m_state, stream.m_state.m_mainState == kMainStateActive, true);
    m_xml.EndElement();
    WriteTextIfAny("CacheFile", stream.m_cacheFile);
    WriteTextIfAny("CacheFolder", stream.m_cacheFolder);
    if (!stream.m_substreams.empty())
    {
        m_xml.StartElement("Substreams");
        for (const auto& substream : stream.m_substreams)
        {
            WriteSubstream(*substream);
        }
        m_xml.EndElement();
    }
    m_xml.EndElement();
}

// This is called with the task's streams lock held; the element is written even when there are no
// streams, with just its flags and cache file.
void CDownloadListWriter::WriteIntermediates(const CTaskIntermediates& intermediates)
{
    m_xml.StartElement("Intermediates");
    m_xml.Attribute("Flags", intermediates.m_flags);
    if (!intermediates.m_streams.empty())
    {
        m_xml.Attribute("StreamsType", intermediates.m_streamsType);
    }
    WriteTextIfAny("CacheFile", intermediates.m_cacheFile);
    if (!intermediates.m_streams.empty())
    {
        m_xml.StartElement("Streams");
        for (const auto& stream : intermediates.m_streams)
        {
            WriteStream(*stream);
        }
        m_xml.EndElement();
    }
    m_xml.EndElement();
}

// Unlike the source, the destination writes its cover for every task kind, through the same
// embedding rule in WriteCover.
void CDownloadListWriter::WriteDestination(const CTaskDestination& destination)
{
    m_xml.StartElement("Destination");
    m_xml.Attribute("Flags", destination.m_flags);
    m_xml.Attribute("MediaType", destination.m_mediaType);
    m_xml.Attribute("Size", destination.m_size.Get());
    m_xml.Attribute("DurationInMs", destination.m_durationInMs.Get());
    m_xml.Attribute("VideoQuality", destination.m_videoQuality);
    m_xml.Attribute("VideoDefinition", destination.m_videoDefinition);
    m_xml.Attribute("VideoWidth", destination.m_videoWidth);
    m_xml.Attribute("VideoHeight", destination.m_videoHeight);
    m_xml.Attribute("AudioQuality", destination.m_audioQuality);
    m_xml.Attribute("AudioDefinition", destination.m_audioDefinition);
    WriteTextIfAny("File", destination.m_file);
    WriteTextIfAny("ThumbnailFile", destination.m_thumbnailFile);
    WriteCover(destination.m_cover, destination.m_thumbnailCacheFile);
    m_xml.EndElement();
}

} // namespace clipvane
