// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/DownloadListFile.h"

#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/TextUtils.h"
#include "base/XmlChildSplitter.h"
#include "model/DownloadListWriter.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <pugixml.hpp>
#include <span>

namespace clipvane
{
namespace
{

// Only the escapes backslash-r and backslash-n become line breaks, backslash-r first; other
// backslashes stay as they are.
std::string UnescapeLineBreaks(std::string_view text)
{
    return ReplaceAll(ReplaceAll(text, "\\r", "\r"), "\\n", "\n");
}

// Reads one task's elements; whatever is missing keeps its default.
class CListReader
{
public:
    // The kind comes from the Task attribute (0 when missing) and is set before anything else,
    // because ReadSource treats preset-cover tasks differently. A missing child gives pugixml's
    // empty node, from which every read finds nothing, so that part keeps its defaults.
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
    // A missing attribute leaves the field alone. A present one overwrites it, using the pugixml
    // conversion chosen by the field's type; any type not listed takes as_int's int, converted on
    // assignment.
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

    // The shared value is copied out, read as its plain type and stored back in one assignment,
    // whether or not the attribute was there.
    template <typename T>
    static void Read(pugi::xml_node node, const char* name, CSharedValue<T>& field)
    {
        T value = field;
        Read(node, name, value);
        field = value;
    }

    // Reads an element's text, not an attribute. A missing element keeps the field; an empty one
    // clears it.
    static void ReadText(pugi::xml_node parent, const char* name, std::string& field)
    {
        const pugi::xml_node child = parent.child(name);
        if (child)
        {
            field = child.text().as_string();
        }
    }

    // The same five attributes serve streams and substreams; segments read four of them without
    // StateFlags.
    static void ReadStateBlock(pugi::xml_node node, CStateBlock& state)
    {
        Read(node, "StateFlags", state.m_stateFlags);
        Read(node, "MainState", state.m_mainState);
        Read(node, "SubState", state.m_subState);
        Read(node, "Result", state.m_result);
        Read(node, "Error", state.m_error);
    }

    // A task's state carries more than a state block: misc flags, completed counts and progress.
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
        // Read only for a scheduled task, as 64 bits; only the low 32 bits are kept, taken as
        // signed. So 4294967295 becomes -1, and 4294967296 becomes 0.
        if ((options.m_flags & kOptionScheduled) != 0)
        {
            int64_t time = options.m_scheduleTime;
            Read(node, "ScheduleTime", time);
            options.m_scheduleTime = static_cast<int32_t>(static_cast<uint32_t>(time & 0xFFFFFFFF));
        }
        ReadText(node, "Phrase", options.m_phrase);
        // Applied even when no Phrase element was read, so an existing phrase is unescaped too.
        options.m_phrase = UnescapeLineBreaks(options.m_phrase);
        ReadText(node, "Folder", options.m_folder);
        ReadText(node, "FileName", options.m_fileName);
    }

    static void ReadCover(pugi::xml_node node, CCoverImage& cover, std::string& cacheFile)
    {
        // An embedded image wins. When ThumbnailImage is present, the cache file name is not read,
        // even if the Base64 fails or decodes to nothing; the cover then stays as it was.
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
        ReadText(node, "VideoID", source.m_videoId);
        // Preset-cover tasks skip the thumbnail address and read their cover image or cache file
        // name below instead.
        if (task.m_kind != kTaskKindPresetCover)
        {
            ReadText(node, "ThumbnailURL", source.m_thumbnailUrl);
        }
        // A missing HttpHeaders element leaves all four header fields untouched.
        const pugi::xml_node headers = node.child("HttpHeaders");
        ReadText(headers, "UserAgent", source.m_userAgent);
        ReadText(headers, "Referer", source.m_referer);
        ReadText(headers, "Cookie", source.m_cookie);
        ReadText(headers, "MoreHeaders", source.m_moreHeaders);
        // Only the escaped pair is restored here; a lone backslash-r or backslash-n stays as
        // written.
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
        // The validator is an attribute of the Segments element. Segments are appended in document
        // order after any the substream already holds.
        Read(node.child("Segments"), "Validator", substream.m_validator);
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
        Read(node, "AppendedSubstreams", stream.m_appendedSubstreams);
        Read(node, "AppendedSize", stream.m_appendedSize);
        ReadText(node, "SourceBaseURL", stream.m_sourceBaseUrl);
        ReadStateBlock(node.child("State"), stream.m_state);
        ReadText(node, "CacheFile", stream.m_cacheFile);
        ReadText(node, "CacheFolder", stream.m_cacheFolder);
        // Substreams are appended in document order, each read whole before the next.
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
        // Unlike ReadText, an empty or missing CacheFile keeps the default rather than clearing
        // it.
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
        // The destination's cover follows the same rule as a preset-cover source: an embedded
        // image first, otherwise the cache file name.
        ReadCover(node, destination.m_cover, destination.m_thumbnailCacheFile);
    }
};

// A name beside the list for a file that could not be read: "<name>.unreadable-<time>".
std::filesystem::path UnreadableName(const std::filesystem::path& path)
{
    // The stamp is local time, year to second, as YYYYMMDD-HHMMSS.
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    std::filesystem::path aside = path;
    aside += std::string(".unreadable-") + stamp;
    // A name already taken gets "-2", "-3" and so on until one is free. With no error code passed,
    // std::filesystem::exists throws if it cannot look.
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
    std::string text;
    // The sink appends each piece and always reports success.
    CXmlStreamWriter xml(
        [&text](std::string_view piece)
        {
            text += piece;
            return true;
        });
    CDownloadListWriter(xml, embedImages).WriteList(tasks);
    return text;
}

int WriteDownloadList(const std::string& path, const std::vector<const CMediaDownloadTask*>& tasks,
                      bool embedImages, int* errorNumber)
{
    // Written through an atomic file writer; the && skips Commit after a failed write, so only a
    // fully written list is committed.
    CAtomicFileWriter file(path, true);
    CXmlStreamWriter xml([&file](std::string_view piece) { return file.Write(piece); });
    if (CDownloadListWriter(xml, embedImages).WriteList(tasks) && file.Commit())
    {
        return 0;
    }
    // The error number comes from the writer, and only when the caller asked for it.
    if (errorNumber != nullptr)
    {
        *errorNumber = file.ErrorNumber();
    }
    return -1;
}

namespace
{

// One GiB: the piecewise file reader fails past it, and the whole-file read is given it as its
// limit.
constexpr size_t kMaxListBytes = size_t{1} << 30;
// Files are read in pieces of 1 MiB, text in pieces of 1 KiB.
constexpr size_t kFilePieceBytes = size_t{1} << 20;
constexpr size_t kTextPieceBytes = 1024;

// Parses the whole text as one document, in place so that it is not held twice. This reads any
// file the piecewise reader leaves to it: another encoding, comments, a hand-edited layout, and
// every file that is not valid (which is then reported as such).
int ParseWholeList(std::string& text, std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks)
{
    pugi::xml_document document;
    // pugixml parses inside `text`, changing it. Every field read is copied into the tasks, so
    // nothing points into `text` after the call. encoding_auto detects the encoding from the
    // bytes.
    if (!document.load_buffer_inplace(text.data(), text.size(), pugi::parse_default,
                                      pugi::encoding_auto))
    {
        return -1;
    }
    const pugi::xml_node downloads = document.child("Downloads");
    // Tasks are appended after any the vector holds; each failure returns before the loop, so it
    // appends none.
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

enum class PieceRead
{
    Piece,
    End,
    Failed,
};

// Hands out the text of a list in pieces.
using PieceSource = std::function<PieceRead(std::string& piece)>;

// Parses one element that the splitter cut out; null unless it is exactly one valid element.
pugi::xml_node ParseElement(pugi::xml_document& document, std::span<char> element)
{
    // Loading resets the shared document, so a node from an earlier call is gone; the caller reads
    // each task before the next element is parsed.
    if (!document.load_buffer_inplace(element.data(), element.size(), pugi::parse_default,
                                      pugi::encoding_utf8))
    {
        return {};
    }
    const pugi::xml_node node = document.first_child();
    // Only a single element is accepted: a second top-level node, or a non-element such as a
    // comment, yields null.
    return node.type() == pugi::node_element && !node.next_sibling() ? node : pugi::xml_node();
}

// Reads a list in the layout this program writes one task at a time, so that neither the whole
// text nor a document of all of it is held while the tasks are made. Answers false, having
// appended nothing, when the text is not in that plain layout or is not valid; the whole-text
// reader then decides.
bool ReadListInPieces(const PieceSource& source,
                      std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks)
{
    // The splitter gets the root name and the declaration it expects; a text it cannot split that
    // way comes back as Unsupported.
    CXmlChildSplitter splitter("Downloads", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // Tasks collect here and reach `tasks` only at the end, so every failure on the way appends
    // nothing.
    std::vector<std::unique_ptr<CMediaDownloadTask>> read;
    pugi::xml_document document;
    std::string piece;
    for (;;)
    {
        std::span<char> element;
        switch (splitter.Next(element))
        {
        case CXmlChildSplitter::Status::NeedMore:
            // When the splitter needs more, the source is asked for a piece; at its end the
            // splitter is told to finish, so the next turn reports what is left.
            switch (source(piece))
            {
            case PieceRead::Piece:
                splitter.Feed(piece);
                break;
            case PieceRead::End:
                splitter.Finish();
                break;
            case PieceRead::Failed:
                return false;
            }
            break;
        case CXmlChildSplitter::Status::RootStart:
        {
            // The root's start tag alone is checked by closing it.
            std::string root(element.data(), element.size());
            // A start tag such as "<Downloads>" is checked by parsing "<Downloads></Downloads>"; a
            // self-closing "<Downloads/>" is complete as it is.
            if (!root.ends_with("/>"))
            {
                root += "</Downloads>";
            }
            if (!ParseElement(document, root))
            {
                return false;
            }
            break;
        }
        case CXmlChildSplitter::Status::Child:
        {
            const pugi::xml_node node = ParseElement(document, element);
            if (!node)
            {
                return false;
            }
            // Valid children other than Download are parsed and then skipped.
            if (std::strcmp(node.name(), "Download") == 0)
            {
                read.push_back(CListReader::ReadTask(node));
            }
            break;
        }
        case CXmlChildSplitter::Status::End:
            std::move(read.begin(), read.end(), std::back_inserter(tasks));
            return true;
        case CXmlChildSplitter::Status::Unsupported:
            return false;
        }
    }
}

// The file in pieces, failing on a read error or past the size a list may have.
class CFilePieces
{
public:
    explicit CFilePieces(const std::string& path) : m_file(path, std::ios::binary) {}

    PieceRead operator()(std::string& piece)
    {
        // A file that could not be opened fails on the first call, which sends ReadDownloadList on
        // to the whole-file read.
        if (!m_file.is_open())
        {
            return PieceRead::Failed;
        }
        piece.resize(kFilePieceBytes);
        m_file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        // A short last read sets eof and fail but not bad, so its bytes are still handed out; only
        // a read that yields nothing reports the end.
        piece.resize(static_cast<size_t>(m_file.gcount()));
        // Every byte handed out is counted, so a file over 1 GiB fails on the piece that crosses
        // the limit.
        m_total += piece.size();
        if (m_file.bad() || m_total > kMaxListBytes)
        {
            return PieceRead::Failed;
        }
        return piece.empty() ? PieceRead::End : PieceRead::Piece;
    }

private:
    std::ifstream m_file;
    size_t m_total = 0;
};

} // namespace

int ParseDownloadList(std::string_view text,
                      std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks)
{
    // Small pieces, so that every boundary case of the piecewise reader is reachable from here.
    size_t offset = 0;
    const PieceSource pieces = [&](std::string& piece)
    {
        // Each call hands out the next 1024 bytes from `offset`; at the end substr yields an empty
        // piece, which reports the end.
        piece = text.substr(offset, kTextPieceBytes);
        offset += piece.size();
        return piece.empty() ? PieceRead::End : PieceRead::Piece;
    };
    // When the piecewise reader declines, the text is parsed whole from a copy, because the whole
    // reader parses in place.
    return ReadListInPieces(pieces, tasks) ? 0 : ParseDownloadListWhole(text, tasks);
}

int ParseDownloadListWhole(std::string_view text,
                           std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks)
{
    std::string copy(text);
    return ParseWholeList(copy, tasks);
}

int ReadDownloadList(const std::string& path,
                     std::vector<std::unique_ptr<CMediaDownloadTask>>& tasks,
                     std::string* keptAside)
{
    // The piecewise reader opens the file itself; on any refusal it leaves `tasks` as it was.
    if (CFilePieces pieces(path); ReadListInPieces(std::ref(pieces), tasks))
    {
        return 0;
    }
    std::string text;
    // The whole file is then read again, up to the same limit.
    const FileReadResult read = ReadWholeFile(path, text, kMaxListBytes);
    // A missing file, or one of nothing but blanks, returns -1 and stays where it is; every other
    // failure moves the file aside.
    if (read == FileReadResult::Missing ||
        (read == FileReadResult::Ok && TrimWhiteSpace(text).empty()))
    {
        return -1;
    }
    if (read == FileReadResult::Ok && ParseWholeList(text, tasks) == 0)
    {
        return 0;
    }
    std::error_code error;
    const std::filesystem::path aside = UnreadableName(path);
    // After the rename a later write to `path` does not replace the unreadable content. A failed
    // rename is ignored, and `keptAside` is set only when the rename succeeded.
    std::filesystem::rename(path, aside, error);
    if (!error && keptAside != nullptr)
    {
        *keptAside = aside.string();
    }
    return -1;
}

} // namespace clipvane
