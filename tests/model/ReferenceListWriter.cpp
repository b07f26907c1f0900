// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/ReferenceListWriter.h"

#include "app/AppFolders.h"
#include "base/Base64.h"
#include "base/TextUtils.h"
#include "model/DownloadListFile.h"

#include <cstdio>
#include <pugixml.hpp>

namespace clipvane::test
{
namespace
{

// The helpers below are this writer's own copies on purpose: sharing them with the streaming
// writer would hide a fault in them from the comparison.

std::string EscapeLineBreaks(std::string_view text)
{
    // Carriage returns are replaced before line feeds, so "a\r\nb" becomes the single line a\r\nb
    // with literal backslashes.
    return ReplaceAll(ReplaceAll(text, "\r", "\\r"), "\n", "\\n");
}

// %.9g prints a float with nine significant digits, enough to give the same float back when read.
// For example, 29.97f prints as 29.9699993.
std::string FrameRateText(float rate)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(rate));
    return text;
}

// Builds the whole document with pugixml, then saves it.
class CListWriter
{
public:
    // m_embedImages decides whether covers are written into the list as Base64 JPEG or as the path
    // of a cache file.
    explicit CListWriter(bool embedImages) : m_embedImages(embedImages) {}

    // Writes one Download element with children State, Options, Source, Intermediates and
    // Destination, in that order. The output is compared byte for byte, so element and attribute
    // order matter.
    void WriteTask(pugi::xml_node downloads, const CMediaDownloadTask& task)
    {
        // m_recordLock is held for the whole task so all fields come from one moment.
        // m_streamsLock is taken inside it, so the record lock always comes first.
        const std::lock_guard record(task.m_recordLock);
        pugi::xml_node download = downloads.append_child("Download");
        download.append_attribute("Task") = task.m_kind;
        // A finished task with a completed result omits its progress attributes and its
        // Intermediates element.
        const bool completed =
            task.m_mainState == kMainStateFinished && task.m_result == kResultCompleted;
        WriteTaskState(download.append_child("State"), task, completed);
        WriteOptions(download.append_child("Options"), task.m_options);
        WriteSource(download.append_child("Source"), task);
        if (!completed)
        {
            const std::lock_guard lock(task.m_streamsLock);
            WriteIntermediates(download.append_child("Intermediates"), task.m_intermediates);
        }
        WriteDestination(download.append_child("Destination"), task.m_destination);
    }

private:
    // A queued or running step is stored as paused by the program, to be resumed.
    static void WriteStateBlock(pugi::xml_node node, const CStateBlock& state, bool substitute,
                                bool withStateFlags)
    {
        // When substitute is set, the stored state becomes finished, paused and interrupted. The
        // sub state is always written as it is.
        int32_t mainState = state.m_mainState;
        int32_t result = state.m_result;
        int32_t error = state.m_error;
        if (substitute)
        {
            mainState = kMainStateFinished;
            result = kResultPaused;
            error = kErrorInterrupted;
        }
        // Segments pass false here, so a segment's State element has no StateFlags attribute.
        // Otherwise StateFlags is written first, matching the task's State.
        if (withStateFlags)
        {
            node.append_attribute("StateFlags") = state.m_stateFlags.Get();
        }
        node.append_attribute("MainState") = mainState;
        node.append_attribute("SubState") = state.m_subState.Get();
        node.append_attribute("Result") = result;
        node.append_attribute("Error") = error;
    }

    static void WriteTaskState(pugi::xml_node state, const CMediaDownloadTask& task, bool completed)
    {
        const int32_t mainState = task.m_mainState;
        // A queued or active task is stored as finished, paused and interrupted. Its flags and sub
        // state are kept, so loading the list shows it paused.
        const bool running = mainState == kMainStateQueued || mainState == kMainStateActive;
        state.append_attribute("StateFlags") = task.m_stateFlags.Get();
        state.append_attribute("MiscFlags") = task.m_miscFlags.Get();
        state.append_attribute("MainState") = running ? kMainStateFinished : mainState;
        state.append_attribute("SubState") = task.m_subState.Get();
        state.append_attribute("Result") = running ? kResultPaused : task.m_result.Get();
        state.append_attribute("Error") = running ? kErrorInterrupted : task.m_error.Get();
        // The casts to long long select pugixml's 64-bit overload, so large sizes and durations
        // are not narrowed.
        state.append_attribute("CompletedSize") = static_cast<long long>(task.m_completedSize);
        state.append_attribute("CompletedDurationInMs") =
            static_cast<long long>(task.m_completedDurationInMs);
        if (!completed)
        {
            state.append_attribute("ProgressType") = task.m_progressType.Get();
            state.append_attribute("ProgressPos") = static_cast<long long>(task.m_progressPos);
            state.append_attribute("ProgressLength") =
                static_cast<long long>(task.m_progressLength);
        }
    }

    // WriteText always adds the element, leaving it empty when the text is empty. WriteTextIfAny
    // adds nothing in that case.
    static void WriteText(pugi::xml_node parent, const char* name, const std::string& text)
    {
        pugi::xml_node child = parent.append_child(name);
        if (!text.empty())
        {
            child.text().set(text.c_str());
        }
    }

    static void WriteTextIfAny(pugi::xml_node parent, const char* name, const std::string& text)
    {
        if (!text.empty())
        {
            WriteText(parent, name, text);
        }
    }

    static void WriteOptions(pugi::xml_node node, const CTaskOptions& options)
    {
        // Attributes go in a fixed order. ScheduleTime is added only when the scheduled flag is
        // set, so an unscheduled task has no such attribute.
        node.append_attribute("Flags") = options.m_flags;
        node.append_attribute("PhraseType") = options.m_phraseType;
        node.append_attribute("SourceType") = options.m_sourceType;
        node.append_attribute("MediaType") = options.m_mediaType;
        node.append_attribute("VideoQuality") = options.m_videoQuality;
        // The rate goes through FrameRateText rather than pugixml's own float formatting, which
        // fixes the exact digits written.
        node.append_attribute("VideoFrameRate") = FrameRateText(options.m_videoFrameRate).c_str();
        node.append_attribute("AudioQuality") = options.m_audioQuality;
        node.append_attribute("Service") = options.m_service.c_str();
        node.append_attribute("AutoGenerateFileName") = options.m_autoGenerateFileName;
        node.append_attribute("MediaSourceIndex") = options.m_mediaSourceIndex;
        node.append_attribute("StreamSourceIndex") = options.m_streamSourceIndex;
        if ((options.m_flags & kOptionScheduled) != 0)
        {
            node.append_attribute("ScheduleTime") = static_cast<long long>(options.m_scheduleTime);
        }
        // Phrase and Folder are always present, even when empty, while FileName appears only when
        // set. Only the phrase has its line breaks escaped.
        WriteText(node, "Phrase", EscapeLineBreaks(options.m_phrase));
        WriteText(node, "Folder", options.m_folder);
        WriteTextIfAny(node, "FileName", options.m_fileName);
    }

    void WriteCover(pugi::xml_node node, const CCoverImage& cover,
                    const std::string& cacheFile) const
    {
        // When embedding, ThumbnailImage appears only if the cover is not empty and JPEG encoding
        // succeeds; otherwise nothing is written. When not embedding, only the cache file path is
        // written, and only if there is one.
        if (m_embedImages)
        {
            std::string jpeg;
            if (!cover.Empty() && EncodeJpeg(cover, jpeg))
            {
                WriteText(node, "ThumbnailImage", EncodeBase64(jpeg));
            }
        }
        else
        {
            WriteTextIfAny(node, "ThumbnailCacheFile", cacheFile);
        }
    }

    void WriteSource(pugi::xml_node node, const CMediaDownloadTask& task) const
    {
        const CTaskSource& source = task.m_source;
        node.append_attribute("Flags") = source.m_flags;
        node.append_attribute("MediaType") = source.m_mediaType;
        node.append_attribute("Format") = source.m_format.c_str();
        node.append_attribute("VideoCodec") = source.m_videoCodec.c_str();
        node.append_attribute("VideoQuality") = source.m_videoQuality;
        node.append_attribute("VideoDefinition") = source.m_videoDefinition;
        node.append_attribute("VideoWidth") = source.m_videoWidth;
        node.append_attribute("VideoHeight") = source.m_videoHeight;
        node.append_attribute("AudioCodec") = source.m_audioCodec.c_str();
        node.append_attribute("AudioQuality") = source.m_audioQuality;
        node.append_attribute("AudioDefinition") = source.m_audioDefinition;
        node.append_attribute("MaxConnections") = source.m_maxConnections;
        node.append_attribute("Size") = static_cast<long long>(source.m_size);
        node.append_attribute("DurationInMs") = static_cast<long long>(source.m_durationInMs);
        WriteText(node, "Title", source.m_title);
        WriteTextIfAny(node, "PlayURL", source.m_playUrl);
        WriteTextIfAny(node, "VideoID", source.m_videoId);
        // Preset-cover tasks drop ThumbnailURL and instead get a cover written at the end of
        // Source. Every other kind keeps the URL and gets no cover here.
        if (task.m_kind != kTaskKindPresetCover)
        {
            WriteTextIfAny(node, "ThumbnailURL", source.m_thumbnailUrl);
        }
        // HttpHeaders is added only when at least one of the four header fields has text, and each
        // child is written only when non-empty.
        if (!source.m_userAgent.empty() || !source.m_referer.empty() || !source.m_cookie.empty() ||
            !source.m_moreHeaders.empty())
        {
            pugi::xml_node headers = node.append_child("HttpHeaders");
            WriteTextIfAny(headers, "UserAgent", source.m_userAgent);
            WriteTextIfAny(headers, "Referer", source.m_referer);
            WriteTextIfAny(headers, "Cookie", source.m_cookie);
            // Only CR LF pairs are escaped here, so a lone CR or LF stays as it is.
            WriteTextIfAny(headers, "MoreHeaders",
                           ReplaceAll(source.m_moreHeaders, "\r\n", "\\r\\n"));
        }
        if (task.m_kind == kTaskKindPresetCover)
        {
            WriteCover(node, source.m_cover, source.m_thumbnailCacheFile);
        }
    }

    static void WriteSubstream(pugi::xml_node node, const CDownloadSubstream& substream)
    {
        node.append_attribute("Flags") = substream.m_flags;
        pugi::xml_node state = node.append_child("State");
        // Only an active substream is written as paused. A queued one keeps its state, unlike the
        // task-level rule that also covers queued.
        WriteStateBlock(state, substream.m_state, substream.m_state.m_mainState == kMainStateActive,
                        true);
        state.append_attribute("CompletedSize") = static_cast<long long>(substream.m_completedSize);
        state.append_attribute("CompletedDurationInMs") =
            static_cast<long long>(substream.m_completedDurationInMs);
        pugi::xml_node info = node.append_child("SourceInfo");
        info.append_attribute("Flags") = substream.m_sourceInfo.m_flags;
        info.append_attribute("Protocol") = substream.m_sourceInfo.m_protocol.Get();
        info.append_attribute("Size") = static_cast<long long>(substream.m_sourceInfo.m_size);
        info.append_attribute("DurationInMs") =
            static_cast<long long>(substream.m_sourceInfo.m_durationInMs);
        info.append_attribute("Resumable") = substream.m_sourceInfo.m_resumable.Get();
        info.append_attribute("MaxConnections") = substream.m_sourceInfo.m_maxConnections;
        WriteTextIfAny(node, "SourceURL", substream.m_sourceUrl);
        WriteTextIfAny(node, "CacheFile", substream.m_cacheFile);
        // m_segmentsLock guards only the segment list and validator. It is held until the function
        // returns.
        const std::lock_guard lock(substream.m_segmentsLock);
        // With no segments there is no Segments element at all. The Validator attribute appears
        // only when non-empty.
        if (substream.m_segments.empty())
        {
            return;
        }
        pugi::xml_node segments = node.append_child("Segments");
        if (!substream.m_validator.empty())
        {
            segments.append_attribute("Validator") = substream.m_validator.c_str();
        }
        for (const auto& segment : substream.m_segments)
        {
            pugi::xml_node element = segments.append_child("Segment");
            element.append_attribute("Pos") = static_cast<long long>(segment->m_pos);
            element.append_attribute("Length") = static_cast<long long>(segment->m_length);
            pugi::xml_node segmentState = element.append_child("State");
            // Segment states are never substituted and carry no StateFlags.
            WriteStateBlock(segmentState, segment->m_state, false, false);
            segmentState.append_attribute("CompletedSize") =
                static_cast<long long>(segment->m_completedSize);
            segmentState.append_attribute("CompletedDurationInMs") =
                static_cast<long long>(segment->m_completedDurationInMs);
        }
    }

    static void WriteStream(pugi::xml_node node, const CDownloadStream& stream)
    {
        node.append_attribute("Flags") = stream.m_flags;
        node.append_attribute("SourceFlags") = stream.m_sourceFlags;
        node.append_attribute("SourceType") = stream.m_sourceType;
        node.append_attribute("SourceFormat") = stream.m_sourceFormat.c_str();
        node.append_attribute("SourceSize") = static_cast<long long>(stream.m_sourceSize);
        node.append_attribute("SourceDurationInMs") =
            static_cast<long long>(stream.m_sourceDurationInMs);
        node.append_attribute("AudioCodec") = stream.m_audioCodec.c_str();
        // SubstreamsType is written only when substreams exist. The appended count and size are
        // written together, and only when the count is above zero.
        if (!stream.m_substreams.empty())
        {
            node.append_attribute("SubstreamsType") = stream.m_substreamsType;
        }
        if (stream.m_appendedSubstreams > 0)
        {
            node.append_attribute("AppendedSubstreams") =
                static_cast<long long>(stream.m_appendedSubstreams);
            node.append_attribute("AppendedSize") = static_cast<long long>(stream.m_appendedSize);
        }
        WriteTextIfAny(node, "SourceBaseURL", stream.m_sourceBaseUrl);
        // State comes after SourceBaseURL and before the cache entries. As with substreams, only
        // an active stream is stored as paused.
        WriteStateBlock(node.append_child("State"), stream.m_state,
                        stream.m_state.m_mainState == kMainStateActive, true);
        WriteTextIfAny(node, "CacheFile", stream.m_cacheFile);
        WriteTextIfAny(node, "CacheFolder", stream.m_cacheFolder);
        if (stream.m_substreams.empty())
        {
            return;
        }
        pugi::xml_node substreams = node.append_child("Substreams");
        for (const auto& substream : stream.m_substreams)
        {
            WriteSubstream(substreams.append_child("Substream"), *substream);
        }
    }

    static void WriteIntermediates(pugi::xml_node node, const CTaskIntermediates& intermediates)
    {
        node.append_attribute("Flags") = intermediates.m_flags;
        // StreamsType appears only with streams, and the Streams element is skipped when there are
        // none.
        if (!intermediates.m_streams.empty())
        {
            node.append_attribute("StreamsType") = intermediates.m_streamsType;
        }
        WriteTextIfAny(node, "CacheFile", intermediates.m_cacheFile);
        if (intermediates.m_streams.empty())
        {
            return;
        }
        pugi::xml_node streams = node.append_child("Streams");
        for (const auto& stream : intermediates.m_streams)
        {
            WriteStream(streams.append_child("Stream"), *stream);
        }
    }

    void WriteDestination(pugi::xml_node node, const CTaskDestination& destination) const
    {
        node.append_attribute("Flags") = destination.m_flags;
        node.append_attribute("MediaType") = destination.m_mediaType;
        node.append_attribute("Size") = static_cast<long long>(destination.m_size);
        node.append_attribute("DurationInMs") = static_cast<long long>(destination.m_durationInMs);
        node.append_attribute("VideoQuality") = destination.m_videoQuality;
        node.append_attribute("VideoDefinition") = destination.m_videoDefinition;
        node.append_attribute("VideoWidth") = destination.m_videoWidth;
        node.append_attribute("VideoHeight") = destination.m_videoHeight;
        node.append_attribute("AudioQuality") = destination.m_audioQuality;
        node.append_attribute("AudioDefinition") = destination.m_audioDefinition;
        WriteTextIfAny(node, "File", destination.m_file);
        WriteTextIfAny(node, "ThumbnailFile", destination.m_thumbnailFile);
        // The destination's own cover and cache file are written for every task kind, unlike the
        // source cover.
        WriteCover(node, destination.m_cover, destination.m_thumbnailCacheFile);
    }

    bool m_embedImages;
};

// A pugixml output sink that appends each chunk of the saved document to a caller's string. It
// keeps a reference, so the string must outlive the writer.
class CStringWriter : public pugi::xml_writer
{
public:
    explicit CStringWriter(std::string& text) : m_text(text) {}
    void write(const void* data, size_t size) override
    {
        m_text.append(static_cast<const char*>(data), size);
    }

private:
    std::string& m_text;
};

} // namespace

// Builds the declaration and a Downloads root carrying the list version and generator, then writes
// each task in the order given. Every pointer in tasks is dereferenced.
std::string ReferenceDownloadListText(const std::vector<const CMediaDownloadTask*>& tasks,
                                      bool embedImages)
{
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node downloads = document.append_child("Downloads");
    downloads.append_attribute("Version") = kListFormatVersion;
    // Generator is the company name and the application name joined by one space.
    downloads.append_attribute("Generator") =
        (std::string(kCompanyName) + " " + std::string(kAppName)).c_str();
    CListWriter listWriter(embedImages);
    for (const CMediaDownloadTask* task : tasks)
    {
        listWriter.WriteTask(downloads, *task);
    }
    std::string text;
    CStringWriter writer(text);
    // A tab per level with format_indent only, so there is no byte order mark, and the output is
    // encoded as UTF-8.
    document.save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
    return text;
}

} // namespace clipvane::test
