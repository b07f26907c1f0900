// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/MediaEncoder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace clipvane
{
// Looks up the ffmpeg muxer name for an extension given without its dot. The table keys are
// lowercase and only the argument is lowered, so "MP4" and "mp4" both give "mp4", while "m4a"
// gives "ipod". Unknown, empty or dotted extensions give an empty string, and an empty format adds
// no -f option in BuildArguments.
std::string MuxerForExtension(std::string_view extension)
{
    static constexpr std::pair<std::string_view, std::string_view> kMuxers[] = {
        {"mp4", "mp4"},      {"m4v", "mp4"},     {"m4a", "ipod"},   {"mov", "mov"},
        {"ts", "mpegts"},    {"m2ts", "mpegts"}, {"mts", "mpegts"}, {"mkv", "matroska"},
        {"mka", "matroska"}, {"webm", "webm"},   {"mp3", "mp3"},    {"aac", "adts"},
        {"flac", "flac"},    {"ogg", "ogg"},     {"oga", "ogg"},    {"opus", "opus"},
        {"wav", "wav"},      {"flv", "flv"},     {"avi", "avi"},    {"3gp", "3gp"},
        {"jpg", "image2"},   {"jpeg", "image2"}, {"png", "image2"}};
    for (const auto& [known, muxer] : kMuxers)
    {
        // The sizes are compared first so std::equal never reads past the end of the shorter
        // extension.
        if (known.size() == extension.size() &&
            std::equal(known.begin(), known.end(), extension.begin(),
                       [](char a, char b)
                       { return a == std::tolower(static_cast<unsigned char>(b)); }))
        {
            return std::string(muxer);
        }
    }
    return {};
}

namespace
{

// A partial file ("Title.mp4.part") hides its extension from ffmpeg: the container is named.
std::string MuxerForPartialFile(const std::string& path)
{
    constexpr std::string_view kPartial = ".part";
    // The path needs something before ".part". A path without the suffix, or one that is exactly
    // ".part", gives no muxer and leaves the output format empty.
    if (path.size() <= kPartial.size() || !path.ends_with(kPartial))
    {
        return {};
    }
    const std::string inner = path.substr(0, path.size() - kPartial.size());
    // For "Title.mp4.part", inner is "Title.mp4" and extension() is ".mp4". substr(1) drops the
    // dot, giving "mp4" and then the "mp4" muxer. With no extension, extension() is empty, so
    // substr(0) keeps it empty and no muxer is found.
    return MuxerForExtension(std::filesystem::path(inner).extension().string().substr(
        std::filesystem::path(inner).has_extension() ? 1 : 0));
}

// Caps one buffered progress line at 64 KiB. Further bytes are dropped until the next newline, so
// output without newlines cannot grow the buffer without bound.
constexpr size_t kMaxProgressLine = 64 * 1024;

std::string Number(int64_t value)
{
    return std::to_string(value);
}

// Joins two numbers with one character. For example, (16, ':', 9) gives "16:9", (30000, '/', 1001)
// gives "30000/1001" and (1920, 'x', 1080) gives "1920x1080".
std::string Pair(int32_t a, char separator, int32_t b)
{
    return std::to_string(a) + separator + std::to_string(b);
}

// "%.2f" without the C library's locale, so a host that set a decimal comma changes nothing.
std::string FixedTwoDecimals(double value)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 2);
    // For 1.5 this gives "1.50". If the text does not fit in 64 characters, as with a very large
    // value, the result falls back to "1.00".
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("1.00");
}

// Zero and negative times mean "not set", so a start of 0 adds no -ss option.
void AddTime(CCommandLineBuilder& out, const char* name, int64_t milliseconds)
{
    if (milliseconds > 0)
    {
        out.AddOption(name, FormatEncoderTime(milliseconds));
    }
}

// An empty value omits the option and its name together.
void AddText(CCommandLineBuilder& out, const char* name, const std::string& value)
{
    if (!value.empty())
    {
        out.AddOption(name, value);
    }
}

// The same as AddText, but a non-empty value goes through AddQuotedOption.
void AddQuotedText(CCommandLineBuilder& out, const char* name, const std::string& value)
{
    if (!value.empty())
    {
        out.AddQuotedOption(name, value);
    }
}

// The input's own options are written before its -i, because ffmpeg applies options to the next
// input named. An empty path writes nothing, not even the format or times, so later inputs move
// down one index.
void AddInput(CCommandLineBuilder& out, const std::string& path, const std::string& format,
              int64_t start, int64_t duration, int64_t offset)
{
    if (path.empty())
    {
        return;
    }
    AddText(out, "-f", format);
    AddTime(out, "-ss", start);
    AddTime(out, "-t", duration);
    AddTime(out, "-itsoffset", offset);
    out.AddQuotedOption("-i", path);
}

// Joins filters with commas so they run one after another inside a single -filter:v value, for
// example "crop=640:360:10:20,transpose=1,hflip".
void AddChainItem(std::string& chain, std::string_view item)
{
    if (!chain.empty())
    {
        chain += ',';
    }
    chain += item;
}

// Filters go in a fixed order: crop first on source coordinates, then rotation, then flips, then
// colour effects. All four crop values must be positive or no crop is added. A 640x360 crop at
// 10,20 becomes "crop=640:360:10:20".
std::string VideoFilterChain(const CMediaEncoderOptions& options)
{
    std::string chain;
    if (options.m_cropX > 0 && options.m_cropY > 0 && options.m_cropWidth > 0 &&
        options.m_cropHeight > 0)
    {
        AddChainItem(chain, "crop=" + std::to_string(options.m_cropWidth) + ':' +
                                std::to_string(options.m_cropHeight) + ':' +
                                std::to_string(options.m_cropX) + ':' +
                                std::to_string(options.m_cropY));
    }
    // Rotation is accepted either as a count of quarter turns (1 to 3) or in degrees. transpose=1
    // turns clockwise and transpose=2 turns counterclockwise, so 180 is two counterclockwise
    // turns. Any other value, including 0, adds nothing.
    switch (options.m_rotation)
    {
    case 1:
    case 90:
        AddChainItem(chain, "transpose=1");
        break;
    case 2:
    case 180:
        AddChainItem(chain, "transpose=2,transpose=2");
        break;
    case 3:
    case 270:
        AddChainItem(chain, "transpose=2");
        break;
    default:
        break;
    }
    if (options.m_verticalFlip)
    {
        AddChainItem(chain, "vflip");
    }
    if (options.m_horizontalFlip)
    {
        AddChainItem(chain, "hflip");
    }
    if (options.m_grayscale)
    {
        AddChainItem(chain, "hue=s=0");
    }
    if (options.m_negative)
    {
        AddChainItem(chain, "negate");
    }
    if (options.m_sepia)
    {
        AddChainItem(chain, "colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131");
    }
    return chain;
}

// A first run that ended with a stop request is not repeated.
bool StoppedAfter(int result, const CommandWord* command)
{
    // A result of 1, or a command word that no longer reads kCommandRun, counts as stopped. A null
    // command leaves only the result to decide.
    return result == 1 || (command != nullptr && command->load() != kCommandRun);
}

// The whole text must be a number: "12x" and "N/A" both fail, so partly parsed values never reach
// the progress fields.
bool ParseInt64(std::string_view text, int64_t& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

} // namespace

// Writes H:MM:SS.mmm, clamping negatives to 0 and never wrapping hours. For 3725042 ms, hours = 1,
// minutes = 62 % 60 = 2, seconds = 3725 % 60 = 5 and milliseconds = 42, giving "1:02:05.042".
std::string FormatEncoderTime(int64_t milliseconds)
{
    if (milliseconds < 0)
    {
        milliseconds = 0;
    }
    const int64_t hours = milliseconds / 3600000;
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%lld:%02d:%02d.%03d", static_cast<long long>(hours),
                  static_cast<int>(milliseconds / 60000 % 60),
                  static_cast<int>(milliseconds / 1000 % 60),
                  static_cast<int>(milliseconds % 1000));
    return buffer;
}

// Writes one line per segment in concat demuxer list syntax: the path in single quotes after
// "file", with CRLF line endings. An empty vector gives empty text.
std::string FormatConcatList(const std::vector<std::string>& segmentPaths)
{
    std::string text;
    for (const std::string& path : segmentPaths)
    {
        text += "file '";
        for (const char c : path)
        {
            if (c == '\'')
            {
                // For example, "it's.ts" is written as file 'it'\''s.ts'.
                text += "'\\''"; // close the quotes, an escaped quote, open them again
            }
            else
            {
                text += c;
            }
        }
        text += "'\r\n";
    }
    return text;
}

// Clears the builder, then appends in a fixed order: global options, each input with its own
// options, video, audio and subtitle stream options, output options, the output path, and finally
// -y so an existing output file is overwritten. The return value is always 0.
int CMediaEncoder::BuildArguments(CCommandLineBuilder& out,
                                  const CMediaEncoderOptions& options) const
{
    out.Clear();
    AddText(out, "-hwaccel", m_hardwareAcceleration);
    // Threads are set only when the caller's flag allows it and a positive count is configured.
    if ((options.m_generalFlags & kEncoderAllowThreads) != 0 && m_threadCount > 0)
    {
        out.AddOption("-threads", Number(m_threadCount));
    }
    if (m_bufferSize > 0)
    {
        out.AddOption("-bufsize", Number(m_bufferSize));
    }
    // -safe is written only when m_safeMode differs from 1. ConcatListOptions sets it to 0, so
    // "-safe 0" comes before the list input.
    if (options.m_safeMode != 1)
    {
        out.AddOption("-safe", Number(options.m_safeMode));
    }
    // Because it sits before the inputs, this -r sets the frame rate of the first input, for
    // example "-r 30000/1001".
    if (options.m_inputFrameRateNumerator > 0 && options.m_inputFrameRateDenominator > 0)
    {
        out.AddOption("-r", Pair(options.m_inputFrameRateNumerator, '/',
                                 options.m_inputFrameRateDenominator));
    }
    AddInput(out, options.m_input1Path, options.m_input1Format, options.m_input1Start,
             options.m_input1Duration, options.m_input1Offset);
    AddInput(out, options.m_input2Path, options.m_input2Format, options.m_input2Start,
             options.m_input2Duration, options.m_input2Offset);
    // The third and fourth inputs never get start, duration or offset, and the fourth gets no
    // format either.
    AddInput(out, options.m_input3Path, options.m_input3Format, 0, 0, 0);
    AddInput(out, options.m_input4Path, {}, 0, 0, 0);
    // A negative list size means unset and writes nothing.
    if (options.m_playlistListSize >= 0)
    {
        out.AddOption("-hls_list_size", Number(options.m_playlistListSize));
    }

    // The video stream is dropped with -vn when its disable flag is set or its index equals
    // kEncoderStreamDisabled. Otherwise a non-negative index maps that stream from input 0, so
    // index 1 gives "-map 0:1".
    if ((options.m_videoFlags & kEncoderDisableStream) != 0 ||
        options.m_videoStreamIndex == kEncoderStreamDisabled)
    {
        out.Append("-vn");
    }
    else
    {
        if (options.m_videoStreamIndex >= 0)
        {
            out.AddOption("-map", Pair(0, ':', options.m_videoStreamIndex));
        }
        AddText(out, "-codec:v", options.m_videoCodec);
        AddText(out, "-tag:v", options.m_videoTag);
        out.AppendRaw(options.m_extraVideoArguments);
        AddText(out, "-pix_fmt", options.m_pixelFormat);
        if (options.m_width > 0 && options.m_height > 0)
        {
            out.AddOption("-s", Pair(options.m_width, 'x', options.m_height));
        }
        if (options.m_aspectNumerator > 0 && options.m_aspectDenominator > 0)
        {
            out.AddOption("-aspect",
                          Pair(options.m_aspectNumerator, ':', options.m_aspectDenominator));
        }
        if (options.m_outputFrameRateNumerator > 0 && options.m_outputFrameRateDenominator > 0)
        {
            out.AddOption("-r", Pair(options.m_outputFrameRateNumerator, '/',
                                     options.m_outputFrameRateDenominator));
        }
        if (options.m_videoBitrate > 0)
        {
            out.AddOption("-b:v", Number(options.m_videoBitrate));
        }
        // kEncoderForceQuality writes -q:v 0 whatever m_videoQuality holds. Without the flag, a
        // negative quality omits -q:v.
        const int32_t quality =
            (options.m_videoFlags & kEncoderForceQuality) != 0 ? 0 : options.m_videoQuality;
        if (quality >= 0)
        {
            out.AddOption("-q:v", Number(quality));
        }
        if (options.m_videoFrameCount > 0)
        {
            out.AddOption("-frames:v", Number(options.m_videoFrameCount));
        }
        AddText(out, "-vsync", options.m_videoSync);
        AddQuotedText(out, "-bsf:v", options.m_videoBitstreamFilter);
        AddQuotedText(out, "-profile:v", options.m_videoProfile);
        AddQuotedText(out, "-pre:v", options.m_videoPreset);
        // Up to two -filter:v options can appear, first the built chain and then the custom
        // filter. Each is skipped when it is empty.
        AddQuotedText(out, "-filter:v", VideoFilterChain(options));
        AddQuotedText(out, "-filter:v", options.m_customVideoFilter);
    }

    if ((options.m_audioFlags & kEncoderDisableStream) != 0 ||
        options.m_audioStreamIndex == kEncoderStreamDisabled)
    {
        out.Append("-an");
    }
    else
    {
        // Audio is mapped from input 1 when a second input path is set, otherwise from input 0. A
        // merge with audio index 0 therefore gives "-map 1:0".
        if (options.m_audioStreamIndex >= 0)
        {
            const int32_t input = options.m_input2Path.empty() ? 0 : 1;
            out.AddOption("-map", Pair(input, ':', options.m_audioStreamIndex));
        }
        AddText(out, "-codec:a", options.m_audioCodec);
        AddText(out, "-tag:a", options.m_audioTag);
        out.AppendRaw(options.m_extraAudioArguments);
        if (options.m_channels > 0)
        {
            out.AddOption("-ac", Number(options.m_channels));
        }
        if (options.m_sampleRate > 0)
        {
            out.AddOption("-ar", Number(options.m_sampleRate));
        }
        if (options.m_audioBitrate > 0)
        {
            out.AddOption("-b:a", Number(options.m_audioBitrate));
        }
        // The default of 256 writes no -vol option.
        if (options.m_volume != 256)
        {
            out.AddOption("-vol", Number(options.m_volume));
        }
        const int32_t quality =
            (options.m_audioFlags & kEncoderForceQuality) != 0 ? 0 : options.m_audioQuality;
        if (quality >= 0)
        {
            out.AddOption("-q:a", Number(quality));
        }
        AddQuotedText(out, "-bsf:a", options.m_audioBitstreamFilter);
        AddQuotedText(out, "-profile:a", options.m_audioProfile);
        AddQuotedText(out, "-pre:a", options.m_audioPreset);
        // A percentage of 150 becomes "volume=1.50". 100 writes no filter at all.
        if (options.m_volumePercent != 100)
        {
            out.AddQuotedOption("-filter:a",
                                "volume=" + FixedTwoDecimals(options.m_volumePercent * 0.01));
        }
        AddQuotedText(out, "-filter:a", options.m_customAudioFilter);
    }

    if ((options.m_subtitleFlags & kEncoderDisableStream) != 0 ||
        options.m_subtitleStreamIndex == kEncoderStreamDisabled)
    {
        out.Append("-sn");
    }
    else
    {
        if (options.m_subtitleStreamIndex >= 0)
        {
            // With no third input, subtitles come from input 0. With one, its -i index is 2 when
            // input 2 is set. It is 1 when input 2 is empty, because AddInput skipped that input
            // and the third became the second -i.
            const int32_t input =
                options.m_input3Path.empty() ? 0 : (options.m_input2Path.empty() ? 1 : 2);
            out.AddOption("-map", Pair(input, ':', options.m_subtitleStreamIndex));
        }
        AddText(out, "-codec:s", options.m_subtitleCodec);
    }

    AddQuotedText(out, "-filter_complex", options.m_complexFilter);
    out.AppendRaw(options.m_extraArguments1);
    out.AppendRaw(options.m_extraArguments2);
    AddText(out, "-target", options.m_target);
    AddText(out, "-f", options.m_outputFormat);
    // An output format of "concat" also writes "-safe 0" right after the format option.
    if (options.m_outputFormat == "concat")
    {
        out.AppendRaw("-safe 0");
    }
    AddText(out, "-c", options.m_codec);
    if (options.m_sizeLimit > 0)
    {
        out.AddOption("-fs", Number(options.m_sizeLimit));
    }
    if (options.m_loop >= 0)
    {
        out.AddOption("-loop", Number(options.m_loop));
    }
    AddTime(out, "-ss", options.m_outputStart);
    AddTime(out, "-t", options.m_outputDuration);
    // The output path has no option name: it is written as a plain argument just before -y.
    if (!options.m_outputPath.empty())
    {
        out.AddQuotedOption(nullptr, options.m_outputPath);
    }
    out.Append("-y");
    return 0;
}

// Resets the kept progress but keeps the total time, then wraps exactly one run in start, final
// and end calls to the observer. The final call reports the last progress that OnEncoderMessage
// stored. Retries with changed options are made by the calling methods, each through a new
// Execute.
int CMediaEncoder::Execute(const CMediaEncoderOptions& options, const CommandWord* command)
{
    m_lastProgress = CMediaEncoderProgress{};
    m_lastProgress.m_totalTime = m_totalTime;
    if (m_observer != nullptr)
    {
        m_observer->OnProgressStart();
    }
    const int result = ExecuteOnce(options, command);
    if (m_observer != nullptr)
    {
        const CMediaEncoderProgress last = m_lastProgress;
        m_observer->OnProgressFinal(last);
        m_observer->OnProgressEnd();
    }
    return result;
}

// Returns -1 without starting anything when the encoder program is not runnable. Otherwise it
// returns the result of Run.
int CMediaEncoder::ExecuteOnce(const CMediaEncoderOptions& options, const CommandWord* command)
{
    CProcessCommand process;
    process.m_program = EncoderProgramPath();
    if (!IsRunnableProgram(process.m_program))
    {
        return -1;
    }
    CMediaEncoderOptions effective = options;
    // With no format given, a ".part" output is named its muxer from the inner extension. Other
    // outputs keep an empty format.
    if (effective.m_outputFormat.empty())
    {
        effective.m_outputFormat = MuxerForPartialFile(effective.m_outputPath);
    }
    if (!effective.m_outputPath.empty())
    {
        // A relative name starting with "-" would read as an option.
        std::error_code error;
        // If absolute() fails, the path stays as given.
        const std::filesystem::path absolute =
            std::filesystem::absolute(effective.m_outputPath, error);
        if (!error)
        {
            effective.m_outputPath = absolute.string();
        }
    }
    CCommandLineBuilder arguments;
    BuildArguments(arguments, effective);
    // ffmpeg reports progress as key=value blocks on standard output; never reads the terminal.
    process.m_arguments = {"-nostdin", "-nostats", "-progress", "pipe:1"};
    for (std::string& argument : arguments.Arguments())
    {
        process.m_arguments.push_back(std::move(argument));
    }
    process.m_readOutput = true;
    // The line buffer, the progress being gathered and the stop flag are reset before Run, so
    // nothing from an earlier run leaks into this one.
    m_pendingLine.clear();
    m_reading = CMediaEncoderProgress{};
    m_stopRequested = false;
    return Run(process, command);
}

// With no observer it returns -1 and stores nothing. Otherwise it stores the progress as the last
// seen one, which later polls and the final call in Execute report, then forwards it by code. The
// observer's answer is returned, and an unknown code returns -1.
int CMediaEncoder::OnEncoderMessage(int32_t code, const CMediaEncoderProgress& progress)
{
    if (m_observer == nullptr)
    {
        return -1;
    }
    m_lastProgress = progress;
    const CMediaEncoderProgress copy = m_lastProgress;
    switch (code)
    {
    case kEncoderMessageProgress:
        return m_observer->OnProgress(copy);
    case kEncoderMessagePoll:
        return m_observer->OnProgressPoll(copy);
    case kEncoderMessageFinal:
        return m_observer->OnProgressFinal(copy);
    default:
        return -1;
    }
}

void CMediaEncoder::OnProcessOutput(std::string_view bytes)
{
    // Splits the byte stream on '\n' across calls, so a line cut between two chunks is joined in
    // m_pendingLine. A last line with no newline stays pending until the next ExecuteOnce clears
    // it.
    for (const char c : bytes)
    {
        if (c == '\n')
        {
            OnProgressLine(m_pendingLine);
            m_pendingLine.clear();
        }
        else if (m_pendingLine.size() < kMaxProgressLine)
        {
            m_pendingLine += c;
        }
    }
}

// Handles one key=value line and ignores lines without '='. Values collect in m_reading until a
// "progress" line sends the block: "end" as the final message, any other value as progress. An
// observer answer of 1 sets m_stopRequested, which the next poll returns.
void CMediaEncoder::OnProgressLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
    {
        line.remove_suffix(1);
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
    {
        return;
    }
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    int64_t number = 0;
    // The "progress" key is checked before any number parsing because its value is text.
    if (key == "progress")
    {
        m_reading.m_totalTime = m_totalTime;
        const int32_t code = value == "end" ? kEncoderMessageFinal : kEncoderMessageProgress;
        if (OnEncoderMessage(code, m_reading) == 1)
        {
            m_stopRequested = true;
        }
    }
    else if (!ParseInt64(value, number) || number < 0)
    {
        return; // "N/A" and the negative times ffmpeg prints before the first frame
    }
    else if (key == "out_time_us")
    {
        // The microsecond value is stored unchanged.
        m_reading.m_processedTime = number;
    }
    else if (key == "total_size")
    {
        m_reading.m_outputSize = number;
    }
    else if (key == "frame")
    {
        m_reading.m_frameCount = number;
    }
}

// Returns 1 once a progress answer has asked to stop. Otherwise it polls the observer with the
// last progress: an answer of 1 stops, and anything else continues, including -1 when there is no
// observer.
int CMediaEncoder::OnProcessPoll()
{
    if (m_stopRequested)
    {
        return 1;
    }
    const CMediaEncoderProgress last = m_lastProgress;
    return OnEncoderMessage(kEncoderMessagePoll, last) == 1 ? 1 : 0;
}

// Builds a two-input merge: stream videoIndex of input 0 and stream audioIndex of input 1. An
// empty codec becomes "copy".
CMediaEncoderOptions CMediaEncoder::MergeOptions(const std::string& videoPath, int32_t videoIndex,
                                                 const std::string& audioPath, int32_t audioIndex,
                                                 const std::string& outputPath,
                                                 const std::string& outputFormat,
                                                 const std::string& videoCodec,
                                                 const std::string& audioCodec)
{
    CMediaEncoderOptions options;
    options.m_input1Path = videoPath;
    options.m_videoStreamIndex = videoIndex;
    options.m_input2Path = audioPath;
    options.m_audioStreamIndex = audioIndex;
    options.m_outputPath = outputPath;
    options.m_outputFormat = outputFormat;
    options.m_videoCodec = videoCodec.empty() ? "copy" : videoCodec;
    options.m_audioCodec = audioCodec.empty() ? "copy" : audioCodec;
    return options;
}

// Builds a single concat protocol input, for example "concat:a.ts|b.ts", and copies all streams
// with -c copy. An empty vector leaves just "concat:".
CMediaEncoderOptions CMediaEncoder::ConcatProtocolOptions(const std::vector<std::string>& paths,
                                                          const std::string& outputPath,
                                                          const std::string& outputFormat)
{
    CMediaEncoderOptions options;
    options.m_input1Path = "concat:"; // no "-safe": only the concat demuxer knows it
    for (size_t i = 0; i < paths.size(); ++i)
    {
        if (i > 0)
        {
            options.m_input1Path += '|';
        }
        options.m_input1Path += paths[i];
    }
    options.m_outputPath = outputPath;
    options.m_outputFormat = outputFormat;
    options.m_codec = "copy";
    return options;
}

// Reads a list file, such as FormatConcatList writes, through the concat demuxer, with "-f concat"
// and "-safe 0" placed before its -i. All streams are copied.
CMediaEncoderOptions CMediaEncoder::ConcatListOptions(const std::string& listFile,
                                                      const std::string& outputPath,
                                                      const std::string& outputFormat)
{
    CMediaEncoderOptions options;
    options.m_safeMode = 0;
    options.m_input1Path = listFile;
    options.m_input1Format = "concat";
    options.m_outputPath = outputPath;
    options.m_outputFormat = outputFormat;
    options.m_codec = "copy";
    return options;
}

// Extracts one frame (-frames:v 1) at position with audio dropped, using "image2" when no format
// is given. Width and height are kept only when positive, and BuildArguments writes -s only when
// both are positive.
CMediaEncoderOptions CMediaEncoder::ExtractFrameOptions(const std::string& inputPath,
                                                        const std::string& outputPath,
                                                        int64_t position, int32_t width,
                                                        int32_t height,
                                                        const std::string& outputFormat)
{
    CMediaEncoderOptions options;
    options.m_input1Path = inputPath;
    options.m_input1Start = position;
    options.m_audioStreamIndex = kEncoderStreamDisabled;
    options.m_outputPath = outputPath;
    options.m_outputFormat = outputFormat.empty() ? "image2" : outputFormat;
    if (width > 0)
    {
        options.m_width = width;
    }
    if (height > 0)
    {
        options.m_height = height;
    }
    options.m_videoFrameCount = 1;
    return options;
}

// Returns 0 on success and 1 when the first run was stopped. After any other failure it runs once
// more with -vsync drop and returns that second result.
int CMediaEncoder::MergeWithCodecs(const std::string& videoPath, int32_t videoIndex,
                                   const std::string& audioPath, int32_t audioIndex,
                                   const std::string& outputPath, const std::string& outputFormat,
                                   const std::string& videoCodec, const std::string& audioCodec,
                                   const CommandWord* command)
{
    CMediaEncoderOptions options = MergeOptions(videoPath, videoIndex, audioPath, audioIndex,
                                                outputPath, outputFormat, videoCodec, audioCodec);
    const int first = Execute(options, command);
    if (first == 0 || StoppedAfter(first, command))
    {
        return first == 0 ? 0 : 1;
    }
    // Streams whose timestamps the muxer refuses often go through when frames may be dropped.
    options.m_videoSync = "drop";
    return Execute(options, command);
}

// Works like MergeWithCodecs, but copies every stream with -c copy instead of setting per-stream
// codecs.
int CMediaEncoder::MergeByCopy(const std::string& videoPath, int32_t videoIndex,
                               const std::string& audioPath, int32_t audioIndex,
                               const std::string& outputPath, const std::string& outputFormat,
                               const CommandWord* command)
{
    CMediaEncoderOptions options;
    options.m_input1Path = videoPath;
    options.m_videoStreamIndex = videoIndex;
    options.m_input2Path = audioPath;
    options.m_audioStreamIndex = audioIndex;
    options.m_outputPath = outputPath;
    options.m_outputFormat = outputFormat;
    options.m_codec = "copy";
    const int first = Execute(options, command);
    if (first == 0 || StoppedAfter(first, command))
    {
        return first == 0 ? 0 : 1;
    }
    options.m_videoSync = "drop";
    return Execute(options, command);
}

// On a failure that was not a stop, retries once with the aac_adtstoasc audio bitstream filter.
int CMediaEncoder::ConcatByProtocol(const std::vector<std::string>& paths,
                                    const std::string& outputPath, const std::string& outputFormat,
                                    const CommandWord* command)
{
    CMediaEncoderOptions options = ConcatProtocolOptions(paths, outputPath, outputFormat);
    const int first = Execute(options, command);
    if (first == 0 || StoppedAfter(first, command))
    {
        return first == 0 ? 0 : 1;
    }
    // ADTS audio from transport-stream segments needs converting for MP4-style containers.
    options.m_audioBitstreamFilter = "aac_adtstoasc";
    return Execute(options, command);
}

// Uses the same retry rule as ConcatByProtocol, but reads the segments from a list file.
int CMediaEncoder::ConcatByListFile(const std::string& listFile, const std::string& outputPath,
                                    const std::string& outputFormat, const CommandWord* command)
{
    CMediaEncoderOptions options = ConcatListOptions(listFile, outputPath, outputFormat);
    const int first = Execute(options, command);
    if (first == 0 || StoppedAfter(first, command))
    {
        return first == 0 ? 0 : 1;
    }
    options.m_audioBitstreamFilter = "aac_adtstoasc";
    return Execute(options, command);
}

int CMediaEncoder::ExtractFrame(const std::string& inputPath, const std::string& outputPath,
                                int64_t position, int32_t width, int32_t height,
                                const std::string& outputFormat, const CommandWord* command)
{
    return Execute(
        ExtractFrameOptions(inputPath, outputPath, position, width, height, outputFormat), command);
}

int CMediaEncoder::ExtractFrames(const std::string& inputPath, int64_t start, int64_t end,
                                 const std::string& outputPath, const std::string& outputFormat,
                                 int32_t width, int32_t height, const CommandWord* command)
{
    CMediaEncoderOptions options;
    options.m_input1Path = inputPath;
    if (start > 0)
    {
        options.m_input1Start = start;
    }
    if (end > 0)
    {
        const int64_t duration = end - start + 1;
        options.m_input1Duration = duration;
        if (duration > 0)
        {
            options.m_outputDuration = duration;
        }
    }
    options.m_audioStreamIndex = kEncoderStreamDisabled;
    options.m_outputPath = outputPath;
    options.m_outputFormat = outputFormat.empty() ? "image2" : outputFormat;
    if (width > 0)
    {
        options.m_width = width;
    }
    if (height > 0)
    {
        options.m_height = height;
    }
    return Execute(options, command);
}

// lossless sets quality 0, but a non-negative videoQuality replaces it. The frame rate denominator
// is copied as given, and -r appears only when it is also positive. Audio is disabled both by
// index and by flag.
int CMediaEncoder::EncodeVideoOnly(const std::string& inputPath, int32_t frameRateNumerator,
                                   int32_t frameRateDenominator, const std::string& outputPath,
                                   const std::string& outputFormat, const std::string& videoCodec,
                                   int32_t width, int32_t height, bool lossless,
                                   int32_t videoQuality, const CommandWord* command)
{
    CMediaEncoderOptions options;
    options.m_input1Path = inputPath;
    if (frameRateNumerator > 0)
    {
        options.m_inputFrameRateNumerator = frameRateNumerator;
        options.m_inputFrameRateDenominator = frameRateDenominator;
    }
    options.m_audioStreamIndex = kEncoderStreamDisabled;
    options.m_outputPath = outputPath;
    options.m_outputFormat = outputFormat;
    options.m_videoCodec = videoCodec;
    if (width > 0)
    {
        options.m_width = width;
    }
    if (height > 0)
    {
        options.m_height = height;
    }
    if (lossless)
    {
        options.m_videoQuality = 0;
    }
    if (videoQuality >= 0)
    {
        options.m_videoQuality = videoQuality;
    }
    options.m_audioFlags |= kEncoderDisableStream;
    return Execute(options, command);
}

// Disables video and audio, so the arguments carry -vn and -an while subtitles are left to their
// own options.
int CMediaEncoder::CopyWithoutVideoAudio(const std::string& inputPath,
                                         const std::string& outputPath,
                                         const std::string& outputFormat,
                                         const CommandWord* command)
{
    CMediaEncoderOptions options;
    options.m_input1Path = inputPath;
    options.m_videoStreamIndex = kEncoderStreamDisabled;
    options.m_audioStreamIndex = kEncoderStreamDisabled;
    options.m_outputPath = outputPath;
    options.m_outputFormat = outputFormat;
    return Execute(options, command);
}

// Uses a fresh encoder for each call, takes stream 0 from both inputs, and applies the merge retry
// rule of MergeWithCodecs.
int MergeVideoAudio(const std::string& videoPath, const std::string& audioPath,
                    const std::string& outputPath, const std::string& outputFormat,
                    const std::string& videoCodec, const std::string& audioCodec,
                    CMediaEncoderObserver* observer, const CommandWord* command, int64_t totalTime)
{
    CMediaEncoder encoder;
    encoder.SetObserver(observer);
    encoder.SetTotalTime(totalTime);
    return encoder.MergeWithCodecs(videoPath, 0, audioPath, 0, outputPath, outputFormat, videoCodec,
                                   audioCodec, command);
}

// Uses a fresh encoder for each call and the retry rule of ConcatByListFile.
int ConcatFiles(const std::string& listFile, const std::string& outputPath,
                CMediaEncoderObserver* observer, const CommandWord* command, int64_t totalTime,
                const std::string& outputFormat)
{
    CMediaEncoder encoder;
    encoder.SetObserver(observer);
    encoder.SetTotalTime(totalTime);
    return encoder.ConcatByListFile(listFile, outputPath, outputFormat, command);
}

int ExtractImage(const std::string& inputPath, const std::string& outputPath, int64_t position,
                 int32_t width, int32_t height, const std::string& outputFormat,
                 const CommandWord* command)
{
    // An image left from an earlier run must not pass for this run's result.
    std::error_code error;
    // A failed removal, as when no file exists, is ignored.
    std::filesystem::remove(outputPath, error);
    CMediaEncoder encoder;
    const int result =
        encoder.ExtractFrame(inputPath, outputPath, position, width, height, outputFormat, command);
    if (result == 0)
    {
        // A 0 result counts only when a non-empty output file exists. Otherwise it becomes -1, and
        // other results pass through unchanged.
        const auto size = std::filesystem::file_size(outputPath, error);
        if (error || size == 0)
        {
            return -1;
        }
    }
    return result;
}

} // namespace clipvane
