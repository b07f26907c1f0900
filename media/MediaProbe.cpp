// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/MediaProbe.h"

#include "base/AtomicFile.h"
#include "base/TextUtils.h"
#include "media/TempFile.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <json/json.h>
#include <limits>
#include <memory>
#include <system_error>

namespace clipvane
{
namespace
{

// Largest probe output read; real output is a few kilobytes per stream.
constexpr size_t kMaxProbeOutput = 16u << 20;

// Null for a missing key or when the value is not an object, so callers can look up keys on any
// JSON value without checking its type first.
const Json::Value* Find(const Json::Value& object, const char* key)
{
    if (!object.isObject())
    {
        return nullptr;
    }
    return object.find(key, key + std::strlen(key));
}

std::string ReadText(const Json::Value& object, const char* key)
{
    const Json::Value* value = Find(object, key);
    if (value == nullptr || !value->isString())
    {
        return {};
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    // A string whose data pointer is null yields empty text rather than a view built from null.
    if (!value->getString(&begin, &end) || begin == nullptr)
    {
        return {};
    }
    return TextFromBytes(std::string_view(begin, static_cast<size_t>(end - begin)));
}

// A decimal integer at the start of the text ("123", "-4", "15 kb/s"), or 0 when there is none
// or it does not fit.
template <typename T> T LeadingInteger(std::string_view text)
{
    text = TrimWhiteSpace(text);
    // std::from_chars accepts a leading minus but not a plus, so the plus is dropped here; "+7"
    // reads 7.
    if (!text.empty() && text.front() == '+')
    {
        text.remove_prefix(1);
    }
    T value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first non-digit, so "15 kb/s" gives 15. No digits, or a value beyond
    // T's range, gives 0.
    return result.ec == std::errc() ? value : 0;
}

// Numbers come as strings from ffprobe; a plain JSON number is taken too.
template <typename T> T ReadInteger(const Json::Value& object, const char* key)
{
    const Json::Value* value = Find(object, key);
    if (value == nullptr)
    {
        return 0;
    }
    // String values go through LeadingInteger, so "48000" reads 48000 and "N/A" reads 0.
    if (value->isString())
    {
        return LeadingInteger<T>(ReadText(object, key));
    }
    if (value->isIntegral() || value->isDouble())
    {
        const double number = value->asDouble();
        // The upper bound is strict because T's maximum, as a double, can round up past what T
        // holds. NaN, infinities and out-of-range numbers fall through to 0, and fractions are
        // truncated toward zero.
        if (std::isfinite(number) && number >= static_cast<double>(std::numeric_limits<T>::min()) &&
            number < static_cast<double>(std::numeric_limits<T>::max()))
        {
            return static_cast<T>(number);
        }
    }
    return 0;
}

// Seconds as a decimal text to whole microseconds, truncated; 0 when unusable.
int64_t SecondsToMicroseconds(double seconds)
{
    const double microseconds = seconds * 1000000.0;
    // 9.2e18 sits just inside the int64_t range, so the cast below cannot overflow; 1.5 seconds
    // gives 1500000.
    if (!std::isfinite(microseconds) || microseconds <= -9.2e18 || microseconds >= 9.2e18)
    {
        return 0;
    }
    return static_cast<int64_t>(microseconds);
}

int64_t ReadMicroseconds(const Json::Value& object, const char* key)
{
    const Json::Value* value = Find(object, key);
    if (value == nullptr)
    {
        return 0;
    }
    // A JSON number is taken as seconds directly. Otherwise the text must start with a decimal, so
    // "12.345678" gives 12345678 and "N/A" gives 0.
    if (value->isNumeric())
    {
        return SecondsToMicroseconds(value->asDouble());
    }
    const std::string stored = ReadText(object, key);
    const std::string_view text = TrimWhiteSpace(stored);
    double seconds = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), seconds);
    return result.ec == std::errc() ? SecondsToMicroseconds(seconds) : 0;
}

// "num/den" as "%d/%d" reads it: both parts, or the first alone.
void ReadFrameRate(const std::string& text, int32_t& numerator, int32_t& denominator)
{
    numerator = 0;
    denominator = 0;
    const size_t slash = text.find('/');
    // With no slash, substr(0, npos) takes the whole text: "30000/1001" gives 30000 and 1001, "25"
    // gives 25 and 0, and an empty text gives 0 and 0.
    numerator = LeadingInteger<int32_t>(std::string_view(text).substr(0, slash));
    if (slash != std::string::npos)
    {
        denominator = LeadingInteger<int32_t>(std::string_view(text).substr(slash + 1));
    }
}

// "HH:MM:SS.fraction" (the Matroska DURATION tag) to microseconds; false when malformed.
bool ParseClockDuration(std::string_view text, int64_t& microseconds)
{
    text = TrimWhiteSpace(text);
    int64_t parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
    {
        const char* begin = text.data();
        const char* end = text.data() + text.size();
        // Each of the three fields must be a non-negative integer, and the first two must be
        // followed by a colon. Text that fails leaves `microseconds` untouched.
        const auto result = std::from_chars(begin, end, parts[i]);
        if (result.ec != std::errc() || parts[i] < 0)
        {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(result.ptr - begin));
        if (i < 2)
        {
            if (text.empty() || text.front() != ':')
            {
                return false;
            }
            text.remove_prefix(1);
        }
    }
    int64_t fraction = 0;
    if (!text.empty() && text.front() == '.')
    {
        text.remove_prefix(1);
        // Fraction digits are weighted from 100000 down, so ".5" adds 500000. From the seventh
        // digit on the scale is 0 and digits are consumed without effect; text after the digits is
        // ignored.
        int64_t scale = 100000;
        while (!text.empty() && text.front() >= '0' && text.front() <= '9')
        {
            fraction += (text.front() - '0') * scale;
            scale /= 10;
            text.remove_prefix(1);
        }
    }
    // Over a million hours is not a duration but noise; it would also overflow.
    if (parts[0] > 1000000 || parts[1] > 1000000 || parts[2] > 1000000000)
    {
        return false;
    }
    // "01:02:03.25" gives ((1*60+2)*60+3)*1000000+250000 = 3723250000.
    microseconds = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000000 + fraction;
    return true;
}

// Matches the codec_type text exactly and case-sensitively; an empty or unknown type is
// kStreamKindOther.
int32_t KindOf(const std::string& type)
{
    if (type == "video")
    {
        return kStreamKindVideo;
    }
    if (type == "audio")
    {
        return kStreamKindAudio;
    }
    if (type == "subtitle")
    {
        return kStreamKindSubtitle;
    }
    if (type == "data")
    {
        return kStreamKindData;
    }
    if (type == "attachment")
    {
        return kStreamKindAttachment;
    }
    return kStreamKindOther;
}

CMediaStreamInfo ReadStream(const Json::Value& element)
{
    CMediaStreamInfo stream;
    stream.m_codecName = ReadText(element, "codec_name");
    stream.m_kind = KindOf(ReadText(element, "codec_type"));
    stream.m_startTime = ReadMicroseconds(element, "start_time");
    stream.m_duration = ReadMicroseconds(element, "duration");
    stream.m_bitRate = ReadInteger<int32_t>(element, "bit_rate");
    const Json::Value* frames = Find(element, "nb_frames");
    // A missing nb_frames, or one that is an empty string, falls back to nb_read_frames. Both are
    // read as int32_t, so a count at or past its maximum becomes 0.
    const bool noFrameCount =
        frames == nullptr || (frames->isString() && ReadText(element, "nb_frames").empty());
    stream.m_frameCount = noFrameCount ? ReadInteger<int32_t>(element, "nb_read_frames")
                                       : ReadInteger<int32_t>(element, "nb_frames");
    if (stream.m_kind == kStreamKindVideo)
    {
        stream.m_width = ReadInteger<int32_t>(element, "width");
        stream.m_height = ReadInteger<int32_t>(element, "height");
        // r_frame_rate is preferred; avg_frame_rate is used only when the first is missing or
        // empty.
        std::string rate = ReadText(element, "r_frame_rate");
        if (rate.empty())
        {
            rate = ReadText(element, "avg_frame_rate");
        }
        ReadFrameRate(rate, stream.m_frameRateNumerator, stream.m_frameRateDenominator);
    }
    else if (stream.m_kind == kStreamKindAudio)
    {
        stream.m_sampleRate = ReadInteger<int32_t>(element, "sample_rate");
        stream.m_channels = ReadInteger<int32_t>(element, "channels");
    }
    if (const Json::Value* tags = Find(element, "tags"); tags != nullptr && tags->isObject())
    {
        std::string language = ReadText(*tags, "language");
        // "und" in any letter case leaves the language empty.
        if (!EqualsNoCase(language, "und"))
        {
            stream.m_language = std::move(language);
        }
        const std::string duration = ReadText(*tags, "DURATION");
        int64_t microseconds = 0;
        // A parsable DURATION tag replaces the duration read from the stream's own field; a
        // malformed one leaves that value as it is.
        if (!duration.empty() && ParseClockDuration(duration, microseconds))
        {
            stream.m_duration = microseconds;
        }
    }
    return stream;
}

int ParseRoot(const Json::Value& root, CMediaInfo& info)
{
    const Json::Value* format = Find(root, "format");
    // Without a format block nothing is filled in and the parse fails.
    if (format == nullptr || format->isNull())
    {
        return -1;
    }
    info.m_streamCount = ReadInteger<int32_t>(*format, "nb_streams");
    info.m_formatName = ReadText(*format, "format_name");
    info.m_startTime = ReadMicroseconds(*format, "start_time");
    info.m_duration = ReadMicroseconds(*format, "duration");
    info.m_size = ReadInteger<int64_t>(*format, "size");
    info.m_bitRate = ReadInteger<int32_t>(*format, "bit_rate");

    const Json::Value* streams = Find(root, "streams");
    // A file with no streams fails too, but the format fields above are already written into
    // `info`.
    if (streams == nullptr || !streams->isArray() || streams->empty())
    {
        return -1;
    }
    for (const Json::Value& element : *streams)
    {
        CMediaStreamInfo stream = ReadStream(element);
        // Applies only while the container reports no duration. The first stream with a frame
        // count and a positive rate sets it, and later streams then see it non-zero. 250 frames at
        // 25/1 give 250 * 1000000 * 1 / 25 = 10000000.
        if (info.m_duration == 0 && stream.m_frameCount > 0 && stream.m_frameRateNumerator > 0 &&
            stream.m_frameRateDenominator > 0)
        {
            // frames ÷ (frames per second), in microseconds
            const double duration = static_cast<double>(stream.m_frameCount) * 1000000.0 *
                                    stream.m_frameRateDenominator / stream.m_frameRateNumerator;
            // Keeps the conversion to int64_t within range; a larger value leaves the duration at
            // 0 for the next stream to try.
            if (duration < 9.2e18)
            {
                info.m_duration = static_cast<int64_t>(duration);
            }
        }
        info.m_streams.push_back(std::move(stream));
    }
    return 0;
}

} // namespace

int ParseProbeJson(std::string_view json, CMediaInfo& info)
{
    try
    {
        Json::CharReaderBuilder builder;
        // Strict JSON: comments in the text are a parse error, not skipped.
        builder["allowComments"] = false;
        builder["collectComments"] = false;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        // A syntax error returns -1 before `info` is touched.
        if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors))
        {
            return -1;
        }
        return ParseRoot(root, info);
    }
    catch (...)
    {
        // jsoncpp throws for input nested past its depth limit.
        return -1;
    }
}

int CMediaProbe::BuildProbeArguments(CCommandLineBuilder& out,
                                     const CMediaProbeOptions& options) const
{
    // Replaces whatever `out` held. The input path goes first, quoted, with no option name before
    // it.
    out.Clear();
    out.AddQuotedOption(nullptr, options.m_inputPath);
    out.AddOption("-loglevel", "quiet");
    if (options.m_showFormat)
    {
        out.Append("-show_format");
    }
    if (options.m_showStreams)
    {
        out.Append("-show_streams");
    }
    if (options.m_countFrames)
    {
        out.Append("-count_frames");
    }
    if (!options.m_printFormat.empty())
    {
        out.AddOption("-print_format", options.m_printFormat);
    }
    // Zero leaves the probe's own default for analysis duration and probe size.
    if (options.m_analyseDuration != 0)
    {
        out.AddOption("-analyzeduration", std::to_string(options.m_analyseDuration));
    }
    if (options.m_probeSize != 0)
    {
        out.AddOption("-probesize", std::to_string(options.m_probeSize));
    }
    // Raw extra arguments go last, so they follow every option written above.
    out.AppendRaw(options.m_extraArguments);
    return 0;
}

int CMediaProbe::RunProbe(const CMediaProbeOptions& options,
                          const std::filesystem::path* outputFile, const CommandWord* command)
{
    CProcessCommand process;
    process.m_program = ProbeProgramPath();
    // A probe program that cannot be run fails with -1 before any argument is built.
    if (!IsRunnableProgram(process.m_program))
    {
        return -1;
    }
    CCommandLineBuilder arguments;
    BuildProbeArguments(arguments, options);
    process.m_arguments = arguments.Arguments();
    process.m_workingFolder = m_workingFolder;
    if (outputFile != nullptr)
    {
        process.m_outputFile = *outputFile;
    }
    return Run(process, command);
}

int CMediaProbe::ParseProbeOutput(const std::filesystem::path& outputFile, CMediaInfo& info,
                                  const CommandWord* /*command*/)
{
    std::string contents;
    // Anything but FileReadResult::Ok, with reading capped at kMaxProbeOutput bytes, fails the
    // parse.
    if (ReadWholeFile(outputFile, contents, kMaxProbeOutput) != FileReadResult::Ok)
    {
        return -1;
    }
    return ParseProbeJson(contents, info) == 0 ? 0 : -1;
}

int CMediaProbe::Probe(const std::string& inputPath, CMediaInfo& info, const CommandWord* command)
{
    // The probe runs in the file's folder, and gets the full path so that a name starting with
    // "-" cannot pass for an option. Our own working folder stays as it is.
    std::string path = inputPath;
    std::error_code error;
    // Only an existing path is made absolute and sets the working folder. Otherwise the text is
    // passed as given, and m_workingFolder keeps whatever an earlier Probe set.
    if (!inputPath.empty() && std::filesystem::exists(inputPath, error))
    {
        const std::filesystem::path absolute = std::filesystem::absolute(inputPath, error);
        if (!error)
        {
            path = absolute.string();
            m_workingFolder = absolute.parent_path();
        }
    }
    const CTempFile output(CTempFile::MakeTempPath(), true, true);
    m_options.m_inputPath = path;
    // The probe runs with m_options, with only the input path replaced; a non-zero result is
    // passed up unchanged.
    const int result = RunProbe(m_options, &output.Path(), command);
    if (result != 0)
    {
        return result;
    }
    if (ParseProbeOutput(output.Path(), info, command) != 0)
    {
        return -1;
    }
    // When the probe reports no size, the file's size on disk is used; -1 marks a size that could
    // not be read.
    if (info.m_size == 0)
    {
        const auto size = std::filesystem::file_size(path, error);
        info.m_size = error ? -1 : static_cast<int64_t>(size);
    }
    // Classify runs last, so the kind lists and selections match the streams just parsed.
    info.Classify();
    return 0;
}

int ProbeMedia(CMediaInfo& info, const std::string& inputPath, const CommandWord* command)
{
    return ProbeMedia(info, inputPath, false, command);
}

// A fresh probe per call, so options and working folder never carry over between files.
int ProbeMedia(CMediaInfo& info, const std::string& inputPath, bool countFrames,
               const CommandWord* command)
{
    CMediaProbe probe;
    probe.Options().m_countFrames = countFrames;
    return probe.Probe(inputPath, info, command);
}

} // namespace clipvane
