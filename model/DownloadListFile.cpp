#include "model/DownloadListFile.h"

#include "app/AppFolders.h"
#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/TextUtils.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <pugixml.hpp>

namespace clipvane
{
namespace
{

std::string EscapeLineBreaks(std::string_view text)
{
    return ReplaceAll(ReplaceAll(text, "\r", "\\r"), "\n", "\\n");
}

std::string UnescapeLineBreaks(std::string_view text)
{
    return ReplaceAll(ReplaceAll(text, "\\r", "\r"), "\\n", "\n");
}

std::string FrameRateText(float rate)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(rate));
    return text;
}

// Writes the document's attributes and children in order.
class CListWriter
{
public:
    explicit CListWriter(bool embedImages) : m_embedImages(embedImages) {}

    void WriteTask(pugi::xml_node downloads, const CMediaDownloadTask& task)
    {
        const std::lock_guard record(task.m_recordLock);
        pugi::xml_node download = downloads.append_child("Download");
        download.append_attribute("Task") = task.m_kind;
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
        int32_t mainState = state.m_mainState;
        int32_t result = state.m_result;
        int32_t error = state.m_error;
        if (substitute)
        {
            mainState = kMainStateFinished;
            result = kResultPaused;
            error = kErrorInterrupted;
        }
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
        const bool running = mainState == kMainStateQueued || mainState == kMainStateActive;
        state.append_attribute("StateFlags") = task.m_stateFlags.Get();
        state.append_attribute("MiscFlags") = task.m_miscFlags.Get();
        state.append_attribute("MainState") = running ? kMainStateFinished : mainState;
        state.append_attribute("SubState") = task.m_subState.Get();
        state.append_attribute("Result") = running ? kResultPaused : task.m_result.Get();
        state.append_attribute("Error") = running ? kErrorInterrupted : task.m_error.Get();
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
        node.append_attribute("Flags") = options.m_flags;
        node.append_attribute("PhraseType") = options.m_phraseType;
        node.append_attribute("SourceType") = options.m_sourceType;
        node.append_attribute("MediaType") = options.m_mediaType;
        node.append_attribute("VideoQuality") = options.m_videoQuality;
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
        WriteText(node, "Phrase", EscapeLineBreaks(options.m_phrase));
        WriteText(node, "Folder", options.m_folder);
        WriteTextIfAny(node, "FileName", options.m_fileName);
    }

    void WriteCover(pugi::xml_node node, const CCoverImage& cover,
                    const std::string& cacheFile) const
    {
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
        if (task.m_kind != kTaskKindPresetCover)
        {
            WriteTextIfAny(node, "ThumbnailURL", source.m_thumbnailUrl);
        }
        if (!source.m_userAgent.empty() || !source.m_referer.empty() || !source.m_cookie.empty() ||
            !source.m_moreHeaders.empty())
        {
            pugi::xml_node headers = node.append_child("HttpHeaders");
            WriteTextIfAny(headers, "UserAgent", source.m_userAgent);
            WriteTextIfAny(headers, "Referer", source.m_referer);
            WriteTextIfAny(headers, "Cookie", source.m_cookie);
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
        const std::lock_guard lock(substream.m_segmentsLock);
        if (substream.m_segments.empty())
        {
            return;
        }
        pugi::xml_node segments = node.append_child("Segments");
        for (const auto& segment : substream.m_segments)
        {
            pugi::xml_node element = segments.append_child("Segment");
            element.append_attribute("Pos") = static_cast<long long>(segment->m_pos);
            element.append_attribute("Length") = static_cast<long long>(segment->m_length);
            pugi::xml_node segmentState = element.append_child("State");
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
        if (!stream.m_substreams.empty())
        {
            node.append_attribute("SubstreamsType") = stream.m_substreamsType;
        }
        WriteTextIfAny(node, "SourceBaseURL", stream.m_sourceBaseUrl);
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
        WriteCover(node, destination.m_cover, destination.m_thumbnailCacheFile);
    }

    bool m_embedImages;
};

// Reads one task's elements; whatever is missing keeps its default.
class CListReader
{
public:
    static std::unique_ptr<CMediaDownloadTask> ReadTask(pugi::xml_node download)
    {
        auto task = std::make_unique<CMediaDownloadTask>(download.attribute("Task").as_int(0));
        ReadTaskState(download.child("State"), *task);
        ReadOptions(download.child("Options"), task->m_options);
        ReadSource(download.child("Source"), *task);
        ReadIntermediates(download.child("Intermediates"), task->m_intermediates);
        ReadDestination(download.child("Destination"), *task);
        return task;
    }

private:
    template <typename T> static void Read(pugi::xml_node node, const char* name, T& field)
    {
        const pugi::xml_attribute attribute = node.attribute(name);
        if (!attribute)
        {
            return;
        }
        if constexpr (std::is_same_v<T, uint32_t>)
        {
            field = attribute.as_uint();
        }
        else if constexpr (std::is_same_v<T, int64_t>)
        {
            field = static_cast<int64_t>(attribute.as_llong());
        }
        else if constexpr (std::is_same_v<T, float>)
        {
            field = attribute.as_float();
        }
        else if constexpr (std::is_same_v<T, std::string>)
        {
            field = attribute.as_string();
        }
        else
        {
            field = attribute.as_int();
        }
    }

    template <typename T>
    static void Read(pugi::xml_node node, const char* name, CSharedValue<T>& field)
    {
        T value = field;
        Read(node, name, value);
        field = value;
    }

    static void ReadText(pugi::xml_node parent, const char* name, std::string& field)
    {
        const pugi::xml_node child = parent.child(name);
        if (child)
        {
            field = child.text().as_string();
        }
    }

    static void ReadStateBlock(pugi::xml_node node, CStateBlock& state)
    {
        Read(node, "StateFlags", state.m_stateFlags);
        Read(node, "MainState", state.m_mainState);
        Read(node, "SubState", state.m_subState);
        Read(node, "Result", state.m_result);
        Read(node, "Error", state.m_error);
    }

    static void ReadTaskState(pugi::xml_node node, CMediaDownloadTask& task)
    {
        Read(node, "StateFlags", task.m_stateFlags);
        Read(node, "MiscFlags", task.m_miscFlags);
        Read(node, "MainState", task.m_mainState);
        Read(node, "SubState", task.m_subState);
        Read(node, "Result", task.m_result);
        Read(node, "Error", task.m_error);
        Read(node, "CompletedSize", task.m_completedSize);
        Read(node, "CompletedDurationInMs", task.m_completedDurationInMs);
        Read(node, "ProgressType", task.m_progressType);
        Read(node, "ProgressPos", task.m_progressPos);
        Read(node, "ProgressLength", task.m_progressLength);
    }

    static void ReadOptions(pugi::xml_node node, CTaskOptions& options)
    {
        Read(node, "Flags", options.m_flags);
        Read(node, "PhraseType", options.m_phraseType);
        Read(node, "SourceType", options.m_sourceType);
        Read(node, "MediaType", options.m_mediaType);
        Read(node, "VideoQuality", options.m_videoQuality);
        Read(node, "VideoFrameRate", options.m_videoFrameRate);
        Read(node, "AudioQuality", options.m_audioQuality);
        Read(node, "Service", options.m_service);
        Read(node, "AutoGenerateFileName", options.m_autoGenerateFileName);
        Read(node, "MediaSourceIndex", options.m_mediaSourceIndex);
        Read(node, "StreamSourceIndex", options.m_streamSourceIndex);
        if ((options.m_flags & kOptionScheduled) != 0)
        {
            int64_t time = options.m_scheduleTime;
            Read(node, "ScheduleTime", time);
            options.m_scheduleTime = static_cast<int32_t>(static_cast<uint32_t>(time & 0xFFFFFFFF));
        }
        ReadText(node, "Phrase", options.m_phrase);
        options.m_phrase = UnescapeLineBreaks(options.m_phrase);
        ReadText(node, "Folder", options.m_folder);
        ReadText(node, "FileName", options.m_fileName);
    }

    static void ReadCover(pugi::xml_node node, CCoverImage& cover, std::string& cacheFile)
    {
        const pugi::xml_node image = node.child("ThumbnailImage");
        if (image)
        {
            const std::optional<std::string> jpeg = DecodeBase64(image.text().as_string());
            if (jpeg && !jpeg->empty())
            {
                DecodeImage(*jpeg, cover);
            }
            return;
        }
        ReadText(node, "ThumbnailCacheFile", cacheFile);
    }

    static void ReadSource(pugi::xml_node node, CMediaDownloadTask& task)
    {
        CTaskSource& source = task.m_source;
        Read(node, "Flags", source.m_flags);
        Read(node, "MediaType", source.m_mediaType);
        Read(node, "Format", source.m_format);
        Read(node, "VideoCodec", source.m_videoCodec);
        Read(node, "VideoQuality", source.m_videoQuality);
        Read(node, "VideoDefinition", source.m_videoDefinition);
        Read(node, "VideoWidth", source.m_videoWidth);
        Read(node, "VideoHeight", source.m_videoHeight);
        Read(node, "AudioCodec", source.m_audioCodec);
        Read(node, "AudioQuality", source.m_audioQuality);
        Read(node, "AudioDefinition", source.m_audioDefinition);
        Read(node, "MaxConnections", source.m_maxConnections);
        Read(node, "Size", source.m_size);
        Read(node, "DurationInMs", source.m_durationInMs);
        ReadText(node, "Title", source.m_title);
        ReadText(node, "PlayURL", source.m_playUrl);
        if (task.m_kind != kTaskKindPresetCover)
        {
            ReadText(node, "ThumbnailURL", source.m_thumbnailUrl);
        }
        const pugi::xml_node headers = node.child("HttpHeaders");
        ReadText(headers, "UserAgent", source.m_userAgent);
        ReadText(headers, "Referer", source.m_referer);
        ReadText(headers, "Cookie", source.m_cookie);
        ReadText(headers, "MoreHeaders", source.m_moreHeaders);
        source.m_moreHeaders = ReplaceAll(source.m_moreHeaders, "\\r\\n", "\r\n");
        if (task.m_kind == kTaskKindPresetCover)
        {
            ReadCover(node, source.m_cover, source.m_thumbnailCacheFile);
        }
    }

    static void ReadSubstream(pugi::xml_node node, CDownloadSubstream& substream)
    {
        Read(node, "Flags", substream.m_flags);
        const pugi::xml_node state = node.child("State");
        ReadStateBlock(state, substream.m_state);
        Read(state, "CompletedSize", substream.m_completedSize);
        Read(state, "CompletedDurationInMs", substream.m_completedDurationInMs);
        const pugi::xml_node info = node.child("SourceInfo");
        Read(info, "Flags", substream.m_sourceInfo.m_flags);
        Read(info, "Protocol", substream.m_sourceInfo.m_protocol);
        Read(info, "Size", substream.m_sourceInfo.m_size);
        Read(info, "DurationInMs", substream.m_sourceInfo.m_durationInMs);
        Read(info, "Resumable", substream.m_sourceInfo.m_resumable);
        Read(info, "MaxConnections", substream.m_sourceInfo.m_maxConnections);
        ReadText(node, "SourceURL", substream.m_sourceUrl);
        ReadText(node, "CacheFile", substream.m_cacheFile);
        for (pugi::xml_node element = node.child("Segments").child("Segment"); element;
             element = element.next_sibling("Segment"))
        {
            auto segment = std::make_unique<CDownloadSegment>();
            Read(element, "Pos", segment->m_pos);
            Read(element, "Length", segment->m_length);
            const pugi::xml_node segmentState = element.child("State");
            Read(segmentState, "MainState", segment->m_state.m_mainState);
            Read(segmentState, "SubState", segment->m_state.m_subState);
            Read(segmentState, "Result", segment->m_state.m_result);
            Read(segmentState, "Error", segment->m_state.m_error);
            Read(segmentState, "CompletedSize", segment->m_completedSize);
            Read(segmentState, "CompletedDurationInMs", segment->m_completedDurationInMs);
            substream.m_segments.push_back(std::move(segment));
        }
    }

    static void ReadStream(pugi::xml_node node, CDownloadStream& stream)
    {
        Read(node, "Flags", stream.m_flags);
        Read(node, "SourceFlags", stream.m_sourceFlags);
        Read(node, "SourceType", stream.m_sourceType);
        Read(node, "SourceFormat", stream.m_sourceFormat);
        Read(node, "SourceSize", stream.m_sourceSize);
        Read(node, "SourceDurationInMs", stream.m_sourceDurationInMs);
        Read(node, "AudioCodec", stream.m_audioCodec);
        Read(node, "SubstreamsType", stream.m_substreamsType);
        ReadText(node, "SourceBaseURL", stream.m_sourceBaseUrl);
        ReadStateBlock(node.child("State"), stream.m_state);
        ReadText(node, "CacheFile", stream.m_cacheFile);
        ReadText(node, "CacheFolder", stream.m_cacheFolder);
        for (pugi::xml_node element = node.child("Substreams").child("Substream"); element;
             element = element.next_sibling("Substream"))
        {
            auto substream = std::make_unique<CDownloadSubstream>();
            ReadSubstream(element, *substream);
            stream.m_substreams.push_back(std::move(substream));
        }
    }

    static void ReadIntermediates(pugi::xml_node node, CTaskIntermediates& intermediates)
    {
        Read(node, "Flags", intermediates.m_flags);
        Read(node, "StreamsType", intermediates.m_streamsType);
        const std::string cacheFile = node.child("CacheFile").text().as_string();
        if (!cacheFile.empty())
        {
            intermediates.m_cacheFile = cacheFile;
        }
        for (pugi::xml_node element = node.child("Streams").child("Stream"); element;
             element = element.next_sibling("Stream"))
        {
            auto stream = std::make_unique<CDownloadStream>();
            ReadStream(element, *stream);
            intermediates.m_streams.push_back(std::move(stream));
        }
    }

    static void ReadDestination(pugi::xml_node node, CMediaDownloadTask& task)
    {
        CTaskDestination& destination = task.m_destination;
        Read(node, "Flags", destination.m_flags);
        Read(node, "MediaType", destination.m_mediaType);
        Read(node, "Size", destination.m_size);
        Read(node, "DurationInMs", destination.m_durationInMs);
        Read(node, "VideoQuality", destination.m_videoQuality);
        Read(node, "VideoDefinition", destination.m_videoDefinition);
        Read(node, "VideoWidth", destination.m_videoWidth);
        Read(node, "VideoHeight", destination.m_videoHeight);
        Read(node, "AudioQuality", destination.m_audioQuality);
        Read(node, "AudioDefinition", destination.m_audioDefinition);
        ReadText(node, "File", destination.m_file);
        ReadText(node, "ThumbnailFile", destination.m_thumbnailFile);
        ReadCover(node, destination.m_cover, destination.m_thumbnailCacheFile);
    }
};

// Collects pugixml's output in one string.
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

// A name beside the list for a file that could not be read: "<name>.unreadable-<time>".
std::filesystem::path UnreadableName(const std::filesystem::path& path)
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    std::filesystem::path aside = path;
    aside += std::string(".unreadable-") + stamp;
    for (int number = 2; std::filesystem::exists(aside); ++number)
    {
        aside = path;
        aside += std::string(".unreadable-") + stamp + "-" + std::to_string(number);
    }
    return aside;
}

} // namespace

std::string DownloadListText(const std::vector<const CMediaDownloadTask*>& tasks, bool embedImages)
{
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node downloads = document.append_child("Downloads");
    downloads.append_attribute("Version") = kListFormatVersion;
    downloads.append_attribute("Generator") =
        (std::string(kCompanyName) + " " + std::string(kAppName)).c_str();
    CListWriter listWriter(embedImages);
    for (const CMediaDownloadTask* task : tasks)
    {
        listWriter.WriteTask(downloads, *task);
    }
    std::string text;
    CStringWriter writer(text);
    document.save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
    return text;
}

int WriteDownloadList(const std::string& path, const std::vector<const CMediaDownloadTask*>& tasks,
                      bool embedImages)
{
    return WriteFileAtomically(path, DownloadListText(tasks, embedImages)) ? 0 : -1;
}

namespace
{

// Parses in place, so a large list is not held twice while it is read.
int ParseListBuffer(std::string& text, std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks)
{
    pugi::xml_document document;
    if (!document.load_buffer_inplace(text.data(), text.size(), pugi::parse_default,
                                      pugi::encoding_auto))
    {
        return -1;
    }
    const pugi::xml_node downloads = document.child("Downloads");
    if (!downloads)
    {
        return -1;
    }
    for (pugi::xml_node download = downloads.child("Download"); download;
         download = download.next_sibling("Download"))
    {
        tasks.push_back(CListReader::ReadTask(download));
    }
    return 0;
}

} // namespace

int ParseDownloadList(std::string_view text,
                      std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks)
{
    std::string copy(text);
    return ParseListBuffer(copy, tasks);
}

int ReadDownloadList(const std::string& path,
                     std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks,
                     std::string* keptAside)
{
    std::string text;
    const FileReadResult read = ReadWholeFile(path, text, size_t{1} << 30);
    if (read == FileReadResult::Missing ||
        (read == FileReadResult::Ok && TrimWhiteSpace(text).empty()))
    {
        return -1;
    }
    if (read == FileReadResult::Ok && ParseListBuffer(text, tasks) == 0)
    {
        return 0;
    }
    std::error_code error;
    const std::filesystem::path aside = UnreadableName(path);
    std::filesystem::rename(path, aside, error);
    if (!error && keptAside != nullptr)
    {
        *keptAside = aside.string();
    }
    return -1;
}

} // namespace clipvane
