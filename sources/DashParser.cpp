// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/DashParser.h"

#include "base/StreamKinds.h"
#include "base/TextUtils.h"
#include "net/UrlUtils.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace clipvane
{
namespace
{

// Why a representation or the whole manifest was refused; the lowest value is the one told.
enum class Refusal
{
    // None marks that nothing was refused. Refuse and Parse both treat it apart from the ordering,
    // so it never displaces a real reason even though it compares lowest.
    None,
    // Declaration order is the priority. With one protected AdaptationSet and another whose
    // segments cannot be read, Protected is told because it compares lower than Addressing.
    Live,
    Protected,
    Addressing,
    PeriodsDiffer,
};

std::string RefusalText(Refusal refusal)
{
    switch (refusal)
    {
    case Refusal::Live:
        return "the manifest describes a live stream";
    case Refusal::Protected:
        return "the stream is protected (DRM)";
    case Refusal::Addressing:
        return "the manifest addresses its segments in a way this program does not read";
    case Refusal::PeriodsDiffer:
        return "the manifest's periods do not continue one another";
    // None reaches the last text: nothing was refused, yet no representation survived. Examples
    // are a manifest with only subtitle sets, or one with no Period at all.
    case Refusal::None:
        break;
    }
    return "the manifest lists no video or audio";
}

// Element names compared without a namespace prefix ("mpd:Period" is a Period).
std::string_view LocalName(const pugi::xml_node& node)
{
    // Only the first colon splits. "mpd:Period" has its colon at 3 and gives "Period"; a name
    // without a colon comes back whole. The view points into the document's own storage and lives
    // only as long as the document.
    const std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node Child(const pugi::xml_node& node, std::string_view name)
{
    // Looks only at direct children, in document order. Text, comments and processing instructions
    // are skipped, and the first match wins.
    for (const pugi::xml_node child : node.children())
    {
        if (child.type() == pugi::node_element && LocalName(child) == name)
        {
            return child;
        }
    }
    // Returns an empty pugixml node. Callers chain further lookups on it, such as
    // Child(Child(root, ...), "Title").child_value(), which then gives an empty text instead of
    // failing.
    return {};
}

std::vector<pugi::xml_node> Children(const pugi::xml_node& node, std::string_view name)
{
    std::vector<pugi::xml_node> found;
    for (const pugi::xml_node child : node.children())
    {
        if (child.type() == pugi::node_element && LocalName(child) == name)
        {
            found.push_back(child);
        }
    }
    return found;
}

// A missing attribute yields pugixml's empty value, so a missing, empty or all-space attribute all
// look the same here. Callers that must tell them apart test node.attribute(name) first.
std::string_view Attribute(const pugi::xml_node& node, const char* name)
{
    return TrimWhiteSpace(node.attribute(name).value());
}

std::optional<uint64_t> ParseUnsigned(std::string_view text)
{
    uint64_t value = 0;
    // std::from_chars for an unsigned type accepts no sign or leading space and reports values
    // above UINT64_MAX as out of range. So "-1", " 5" and "18446744073709551616" all give none.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing text: "12a" parses 12 but stops before "a", so the whole
    // value is refused, as is "0x10".
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
    {
        return std::nullopt;
    }
    return value;
}

int32_t ParseInt32(std::string_view text)
{
    const std::optional<uint64_t> value = ParseUnsigned(text);
    // Missing, unreadable and too large values all become 0. For example, "3000000000" exceeds
    // INT32_MAX and yields 0, not a truncated number.
    return value && *value <= INT32_MAX ? static_cast<int32_t>(*value) : 0;
}

// "25", "30000/1001".
float ParseFrameRate(std::string_view text)
{
    const size_t slash = text.find('/');
    // With no slash, substr(0, npos) is the whole text. "30000/1001" reads 30000 and 1001 and
    // yields about 29.97, while "/1001" and "25/0" both yield 0.
    const std::optional<uint64_t> numerator = ParseUnsigned(text.substr(0, slash));
    if (!numerator)
    {
        return 0;
    }
    if (slash == std::string_view::npos)
    {
        return static_cast<float>(*numerator);
    }
    const std::optional<uint64_t> denominator = ParseUnsigned(text.substr(slash + 1));
    return denominator && *denominator > 0 ? static_cast<float>(static_cast<double>(*numerator) /
                                                                static_cast<double>(*denominator))
                                           : 0;
}

// An ISO 8601 duration ("PT1M3.5S", "P1DT2H") in milliseconds; -1 when it cannot be read.
int64_t ParseIsoDuration(std::string_view text)
{
    // An absent or empty attribute arrives as an empty view and yields -1, which Parse treats as
    // not given.
    if (!text.starts_with('P'))
    {
        return -1;
    }
    // Example "PT1M3.5S": after "P", the "T" switches to time units, "1M" adds 60 s and "3.5S"
    // adds 3.5 s, giving 63500 ms. "P1DT2H" gives 86400 + 7200 s, which is 93600000 ms.
    text.remove_prefix(1);
    double seconds = 0;
    bool timePart = false;
    bool any = false;
    while (!text.empty())
    {
        if (text.front() == 'T')
        {
            timePart = true;
            text.remove_prefix(1);
            continue;
        }
        size_t length = 0;
        // Only digits and dots are scanned, so a sign is never accepted and a negative duration is
        // refused.
        while (length < text.size() &&
               ((text[length] >= '0' && text[length] <= '9') || text[length] == '.'))
        {
            ++length;
        }
        // A number with no unit letter after it, such as "PT5", runs to the end of the text and is
        // refused.
        if (length == 0 || length == text.size())
        {
            return -1;
        }
        double value = 0;
        // from_chars must consume the whole run of digits and dots: "1.2.3S" reads only "1.2" and
        // is refused.
        const auto [end, error] = std::from_chars(text.data(), text.data() + length, value);
        if (error != std::errc() || end != text.data() + length)
        {
            return -1;
        }
        const char unit = text[length];
        text.remove_prefix(length + 1);
        double scale = 0;
        if (timePart)
        {
            // The letter "M" means minutes after "T" and months before it. Years and months are
            // counted as 365 and 30 days, so "P1M" is 2592000 s.
            scale = unit == 'H' ? 3600 : unit == 'M' ? 60 : unit == 'S' ? 1 : 0;
        }
        else
        {
            scale = unit == 'Y'   ? 365 * 86400.0
                    : unit == 'M' ? 30 * 86400.0
                    : unit == 'W' ? 7 * 86400.0
                    : unit == 'D' ? 86400
                                  : 0;
        }
        if (scale == 0)
        {
            return -1;
        }
        seconds += value * scale;
        any = true;
    }
    // A century is more than any video; beyond it the number only invites overflow.
    if (!any || !(seconds >= 0) || seconds > 100 * 365 * 86400.0)
    {
        return -1;
    }
    // llround rounds to the nearest millisecond. The century cap keeps the product far inside the
    // int64_t range.
    return static_cast<int64_t>(std::llround(seconds * 1000));
}

// A reference read against a base; kept as written when there is nothing to read it against,
// so that the pipeline refuses it rather than fetching something else.
std::string ResolveAgainst(const std::string& base, std::string_view reference)
{
    // An empty base only arises when Parse was given no manifest address and no enclosing level
    // named a BaseURL.
    if (base.empty())
    {
        return std::string(reference);
    }
    std::string resolved = ResolveUrl(base, reference);
    return resolved.empty() ? std::string(reference) : resolved;
}

// The base of one level: its first BaseURL read against the level above.
std::string LevelBase(const std::string& base, const pugi::xml_node& level, bool& named)
{
    // Only the first BaseURL child is read; any further BaseURL entries of the same level are
    // ignored. An empty one counts as absent.
    const std::string_view text = TrimWhiteSpace(Child(level, "BaseURL").child_value());
    if (text.empty())
    {
        return base;
    }
    // The flag is only ever set, never cleared. Callers therefore seed it with the outer level's
    // flag, and it stays true once any level from the Period down has named a BaseURL.
    named = true;
    return ResolveAgainst(base, text);
}

// One kind of segment information (SegmentTemplate, SegmentList or SegmentBase) that a
// Period, an AdaptationSet and a Representation may each carry: an attribute or child element
// of the innermost level that has it wins.
class CInheritedElement
{
public:
    CInheritedElement(std::string_view name, std::initializer_list<pugi::xml_node> outerToInner)
    {
        for (const pugi::xml_node& level : outerToInner)
        {
            // The clipvane:: qualifier is needed because, inside the class, the member functions
            // Child and Attribute hide the free functions of the same names.
            if (const pugi::xml_node node = clipvane::Child(level, name))
            {
                // Inserting at the front reverses the outer-to-inner order. For {period, set,
                // representation} where only the period and the representation carry the element,
                // the list becomes [representation's, period's].
                m_innerFirst.insert(m_innerFirst.begin(), node);
            }
        }
    }

    bool Present() const { return !m_innerFirst.empty(); }

    std::string_view Attribute(const char* name) const
    {
        for (const pugi::xml_node& node : m_innerFirst)
        {
            // Presence, not value, decides: an attribute written empty on an inner level still
            // hides a filled one further out, and yields an empty view.
            if (node.attribute(name))
            {
                return clipvane::Attribute(node, name);
            }
        }
        return {};
    }

    pugi::xml_node Child(std::string_view name) const
    {
        for (const pugi::xml_node& node : m_innerFirst)
        {
            if (const pugi::xml_node child = clipvane::Child(node, name))
            {
                return child;
            }
        }
        return {};
    }

    std::vector<pugi::xml_node> Children(std::string_view name) const
    {
        for (const pugi::xml_node& node : m_innerFirst)
        {
            // Lists are not merged. The first level, searching innermost first, that has any such
            // child supplies all of them.
            std::vector<pugi::xml_node> found = clipvane::Children(node, name);
            if (!found.empty())
            {
                return found;
            }
        }
        return {};
    }

    uint64_t Timescale() const
    {
        const uint64_t timescale = ParseUnsigned(Attribute("timescale")).value_or(1);
        // Zero is replaced by 1, like a missing or unreadable value, because the timescale is the
        // divisor in TicksToMs and the multiplier whose zero MsToTicks would turn into no length.
        return timescale == 0 ? 1 : timescale;
    }

private:
    std::vector<pugi::xml_node> m_innerFirst;
};

struct CTemplateValues
{
    std::string_view m_id;
    uint64_t m_bandwidth = 0;
    // Set per segment from startNumber plus the segment's index. It stays 0 while the
    // initialization address is filled.
    uint64_t m_number = 0;
    std::optional<uint64_t> m_time; // only media addresses of a timeline carry a time
};

// Writes one $Identifier%0Nd$ value; false for a format this program does not know.
bool AppendFormatted(std::string& out, uint64_t value, std::string_view format)
{
    if (format.empty())
    {
        out += std::to_string(value);
        return true;
    }
    if (format.size() < 2 || format.front() != '%')
    {
        return false;
    }
    // Example "%05d": the "%" and the conversion letter "d" are stripped, "05" parses as width 5,
    // and the value 42 becomes "00042". An empty width, as in "%d", means no padding.
    format.remove_prefix(1);
    const char conversion = format.back();
    format.remove_suffix(1);
    if (std::string_view("diuxXo").find(conversion) == std::string_view::npos)
    {
        return false;
    }
    uint64_t width = 0;
    if (!format.empty())
    {
        const std::optional<uint64_t> parsed = ParseUnsigned(format);
        // The width cap keeps the output inside the 64-byte buffer. The longest result is 32
        // padded digits, and a 64-bit value needs at most 22 octal digits.
        if (!parsed || *parsed > 32)
        {
            return false;
        }
        width = *parsed;
    }
    const int digits = static_cast<int>(width);
    const auto number = static_cast<unsigned long long>(value);
    char text[64];
    switch (conversion)
    {
    case 'x':
        std::snprintf(text, sizeof(text), "%0*llx", digits, number);
        break;
    case 'X':
        std::snprintf(text, sizeof(text), "%0*llX", digits, number);
        break;
    case 'o':
        std::snprintf(text, sizeof(text), "%0*llo", digits, number);
        break;
    // "d", "i" and "u" all print as unsigned, since every template value is unsigned.
    default:
        std::snprintf(text, sizeof(text), "%0*llu", digits, number);
        break;
    }
    out += text;
    return true;
}

// Fills an address template; false for an identifier this program does not know, an unclosed
// "$", or $Time$ where no time is known.
bool FillTemplate(std::string_view pattern, const CTemplateValues& values, std::string& out)
{
    // out is cleared first because ReadTemplate reuses one string for the initialization address
    // and for every segment address.
    out.clear();
    while (!pattern.empty())
    {
        const size_t open = pattern.find('$');
        out += pattern.substr(0, open);
        if (open == std::string_view::npos)
        {
            return true;
        }
        const size_t close = pattern.find('$', open + 1);
        if (close == std::string_view::npos)
        {
            return false;
        }
        // Example: in "seg-$Number%03d$.m4s" with number 7, the tag "Number%03d" splits into the
        // name "Number" and the format "%03d", giving "seg-007.m4s".
        const std::string_view tag = pattern.substr(open + 1, close - open - 1);
        pattern.remove_prefix(close + 1);
        const size_t percent = tag.find('%');
        const std::string_view name = tag.substr(0, percent);
        const std::string_view format =
            percent == std::string_view::npos ? std::string_view() : tag.substr(percent);
        bool filled = false;
        // "$$" gives an empty tag, which stands for a literal "$".
        if (tag.empty())
        {
            out += '$';
            filled = true;
        }
        else if (name == "RepresentationID")
        {
            out += values.m_id;
            // RepresentationID takes no format. If one is given, the id has already been appended
            // but the whole fill is refused.
            filled = format.empty();
        }
        else if (name == "Number")
        {
            filled = AppendFormatted(out, values.m_number, format);
        }
        else if (name == "Bandwidth")
        {
            filled = AppendFormatted(out, values.m_bandwidth, format);
        }
        else if (name == "Time" && values.m_time)
        {
            filled = AppendFormatted(out, *values.m_time, format);
        }
        // Unknown identifiers such as "$SubNumber$" end the fill here, as does $Time$ when the
        // values carry no time.
        if (!filled)
        {
            return false;
        }
    }
    return true;
}

struct CSegmentTime
{
    // Both fields are in the timescale's ticks, not in milliseconds.
    uint64_t m_start = 0;
    uint64_t m_duration = 0;
};

// The segments of a SegmentTimeline in timescale units. A negative repeat count runs to the
// next entry's start, or to `end` (0: unknown) for the last entry. False when an entry cannot be
// read or the list would pass `limit`.
bool ExpandTimeline(const pugi::xml_node& timeline, uint64_t end, size_t limit,
                    std::vector<CSegmentTime>& times)
{
    const std::vector<pugi::xml_node> entries = Children(timeline, "S");
    uint64_t time = 0;
    for (size_t index = 0; index < entries.size(); ++index)
    {
        const pugi::xml_node& entry = entries[index];
        if (entry.attribute("t"))
        {
            const std::optional<uint64_t> start = ParseUnsigned(Attribute(entry, "t"));
            if (!start)
            {
                return false;
            }
            // An entry without "t" starts where the previous one ended; a first entry without it
            // starts at 0.
            time = *start;
        }
        const uint64_t duration = ParseUnsigned(Attribute(entry, "d")).value_or(0);
        // "d" is required and must be positive, since a zero length would divide by zero in the
        // repeat count below.
        if (duration == 0)
        {
            return false;
        }
        const std::string_view repeatText = Attribute(entry, "r");
        uint64_t count = 1;
        if (repeatText.starts_with('-'))
        {
            uint64_t until = end;
            if (index + 1 < entries.size())
            {
                // A negative repeat needs the next entry's "t". If that entry has none, until
                // becomes 0 and the check below refuses the timeline.
                until = ParseUnsigned(Attribute(entries[index + 1], "t")).value_or(0);
            }
            if (until <= time)
            {
                return false;
            }
            // The count is rounded up, so the last repeat may pass until. Example: t=0 d=3000 r=-1
            // with until 10000 gives 4 segments, the last keeping its full 3000 ticks.
            count = (until - time) / duration + ((until - time) % duration != 0 ? 1 : 0);
        }
        else if (!repeatText.empty())
        {
            const std::optional<uint64_t> repeat = ParseUnsigned(repeatText);
            // Checking the repeat against limit before adding 1 keeps count from wrapping when r
            // is UINT64_MAX.
            if (!repeat || *repeat >= limit)
            {
                return false;
            }
            count = *repeat + 1;
        }
        // Each entry adds at most limit - times.size() segments, so this subtraction never goes
        // below zero. With a limit of 0, even a single segment is refused.
        if (count > limit - times.size())
        {
            return false;
        }
        for (uint64_t i = 0; i < count; ++i)
        {
            // Example: t=0 d=2000 r=2 yields three segments starting at 0, 2000 and 4000.
            times.push_back({time, duration});
            if (time > UINT64_MAX - duration)
            {
                return false;
            }
            time += duration;
        }
    }
    // A timeline without any S entry lists nothing and is refused.
    return !times.empty();
}

// Tick counts far beyond any video's length are not worked with: they only invite overflow.
constexpr double kMaxTicks = 4e18;

int64_t TicksToMs(uint64_t ticks, uint64_t timescale)
{
    // Example: 90000 ticks at timescale 90000 give 1000 ms, with any fraction truncated. A result
    // at or above kMaxTicks becomes 0, the same as an unknown length.
    const double ms = static_cast<double>(ticks) * 1000.0 / static_cast<double>(timescale);
    return ms < kMaxTicks ? static_cast<int64_t>(ms) : 0;
}

// A period's length in ticks; none when unknown or beyond kMaxTicks.
std::optional<uint64_t> MsToTicks(int64_t ms, uint64_t timescale)
{
    const double ticks = static_cast<double>(ms) * static_cast<double>(timescale) / 1000.0;
    // ms <= 0 catches the -1 that ParseIsoDuration and Parse use for unknown. Example: 63500 ms at
    // timescale 90000 give 5715000 ticks.
    if (ms <= 0 || !(ticks < kMaxTicks))
    {
        return std::nullopt;
    }
    return static_cast<uint64_t>(std::llround(ticks));
}

// Reads the representations of one period.
class CPeriodReader
{
public:
    // `budget`: how many more pieces the whole manifest may list; what is read is taken from it.
    CPeriodReader(pugi::xml_node period, std::string base, int64_t durationInMs, size_t& budget)
        : m_period(period), m_base(std::move(base)), m_durationInMs(durationInMs), m_budget(budget)
    {
    }

    std::vector<CDashRepresentation> Read()
    {
        std::vector<CDashRepresentation> found;
        bool periodNamed = false;
        const std::string periodBase = LevelBase(m_base, m_period, periodNamed);
        // A protected set is passed over together with all its representations. Its refusal is
        // only told if no representation survives at all.
        for (const pugi::xml_node& set : Children(m_period, "AdaptationSet"))
        {
            if (Child(set, "ContentProtection"))
            {
                Refuse(Refusal::Protected);
                continue;
            }
            bool setNamed = periodNamed;
            const std::string setBase = LevelBase(periodBase, set, setNamed);
            for (const pugi::xml_node& node : Children(set, "Representation"))
            {
                if (Child(node, "ContentProtection"))
                {
                    Refuse(Refusal::Protected);
                    continue;
                }
                bool named = setNamed;
                const std::string base = LevelBase(setBase, node, named);
                CDashRepresentation representation = Describe(set, node);
                // Sets whose kind is neither video nor audio are skipped without a refusal, so
                // they never change the message Parse reports.
                if (representation.m_kind == 0)
                {
                    continue; // subtitles, thumbnails and the like
                }
                if (ReadSegments(set, node, base, named, representation))
                {
                    // Every segment read checks its count against m_budget first, so this
                    // subtraction cannot underflow. A single-file representation takes nothing
                    // from the budget.
                    m_budget -= representation.m_segments.size();
                    found.push_back(std::move(representation));
                }
                else
                {
                    Refuse(Refusal::Addressing);
                }
            }
        }
        return found;
    }

    Refusal FirstRefusal() const { return m_refusal; }

private:
    void Refuse(Refusal refusal)
    {
        // The lowest reason wins, and None is only ever replaced, never kept over a real reason.
        if (m_refusal == Refusal::None || refusal < m_refusal)
        {
            m_refusal = refusal;
        }
    }

    static std::string_view Inherited(const pugi::xml_node& set, const pugi::xml_node& node,
                                      const char* name)
    {
        // Presence decides: an empty attribute on the representation hides the set's value. Only
        // these two levels are consulted, never the Period.
        return node.attribute(name) ? Attribute(node, name) : Attribute(set, name);
    }

    static int32_t KindOf(std::string_view contentType, std::string_view mimeType,
                          std::string_view codecs)
    {
        // contentType and mimeType are checked before codecs. A contentType naming another kind,
        // such as "text", yields 0 even when the codecs would say video.
        if (contentType == "video" || mimeType.starts_with("video/"))
        {
            return kStreamKindVideo;
        }
        if (contentType == "audio" || mimeType.starts_with("audio/"))
        {
            return kStreamKindAudio;
        }
        if (!contentType.empty())
        {
            return 0;
        }
        // Only the first codec counts, cut at its first "." or ",". For example,
        // "AVC1.64001F,mp4a.40.2" gives "avc1" and so video.
        const std::string first = AsciiLower(codecs.substr(0, codecs.find_first_of(".,")));
        for (const char* video :
             {"avc1", "avc3", "hvc1", "hev1", "vp08", "vp09", "vp8", "vp9", "av01", "dvh1", "dvhe"})
        {
            if (first == video)
            {
                return kStreamKindVideo;
            }
        }
        for (const char* audio : {"mp4a", "opus", "vorbis", "ac-3", "ec-3", "flac", "mp3"})
        {
            if (first == audio)
            {
                return kStreamKindAudio;
            }
        }
        return 0;
    }

    static CDashRepresentation Describe(const pugi::xml_node& set, const pugi::xml_node& node)
    {
        CDashRepresentation representation;
        representation.m_id = Attribute(node, "id");
        representation.m_mimeType = Inherited(set, node, "mimeType");
        representation.m_codecs = Inherited(set, node, "codecs");
        // Language and contentType come from the AdaptationSet only, and id and bandwidth from the
        // Representation only. The other fields fall back from representation to set through
        // Inherited.
        representation.m_language = Attribute(set, "lang");
        representation.m_kind = KindOf(Attribute(set, "contentType"), representation.m_mimeType,
                                       representation.m_codecs);
        representation.m_bandwidth = ParseInt32(Attribute(node, "bandwidth"));
        representation.m_width = ParseInt32(Inherited(set, node, "width"));
        representation.m_height = ParseInt32(Inherited(set, node, "height"));
        representation.m_frameRate = ParseFrameRate(Inherited(set, node, "frameRate"));
        representation.m_sampleRate = ParseInt32(Inherited(set, node, "audioSamplingRate"));
        pugi::xml_node channels = Child(node, "AudioChannelConfiguration");
        if (!channels)
        {
            // A missing configuration leaves a null node whose value reads as empty, so the
            // channel count becomes 0.
            channels = Child(set, "AudioChannelConfiguration");
        }
        representation.m_channels = ParseInt32(Attribute(channels, "value"));
        return representation;
    }

    bool ReadSegments(const pugi::xml_node& set, const pugi::xml_node& node,
                      const std::string& base, bool baseNamed, CDashRepresentation& out) const
    {
        // A template anywhere in the chain, even on the Period, takes precedence over a
        // SegmentList on the Representation itself.
        const CInheritedElement segmentTemplate("SegmentTemplate", {m_period, set, node});
        if (segmentTemplate.Present())
        {
            return ReadTemplate(segmentTemplate, base, out);
        }
        const CInheritedElement segmentList("SegmentList", {m_period, set, node});
        if (segmentList.Present())
        {
            return ReadList(segmentList, base, out);
        }
        // SegmentBase, or nothing at all: the BaseURL is the whole representation. Without a
        // BaseURL of its own that would be the manifest itself.
        if (!baseNamed)
        {
            return false;
        }
        out.m_fileUrl = base;
        return true;
    }

    bool ReadTemplate(const CInheritedElement& element, const std::string& base,
                      CDashRepresentation& out) const
    {
        const std::string_view media = element.Attribute("media");
        if (media.empty())
        {
            return false;
        }
        CTemplateValues values;
        values.m_id = out.m_id;
        values.m_bandwidth = static_cast<uint64_t>(out.m_bandwidth);
        std::string address;
        if (const std::string_view initialization = element.Attribute("initialization");
            !initialization.empty())
        {
            // At this point m_number is 0 and m_time is unset. An initialization template using
            // $Number$ therefore gets 0, and one using $Time$ is refused.
            if (!FillTemplate(initialization, values, address))
            {
                return false;
            }
            out.m_initializationUrl = ResolveAgainst(base, address);
        }
        const uint64_t timescale = element.Timescale();
        // startNumber defaults to 1, so without it the first segment is filled with $Number$ 1.
        const uint64_t firstNumber = ParseUnsigned(element.Attribute("startNumber")).value_or(1);
        const uint64_t offset =
            ParseUnsigned(element.Attribute("presentationTimeOffset")).value_or(0);
        std::vector<CSegmentTime> times;
        const pugi::xml_node timeline = element.Child("SegmentTimeline");
        if (timeline)
        {
            const std::optional<uint64_t> length = MsToTicks(m_durationInMs, timescale);
            // Timeline "t" values include presentationTimeOffset, so the period ends at the offset
            // plus its length. Example: 60000 ms at timescale 1000 with offset 5000 gives an end
            // of 65000. An unknown length, or a sum that would overflow, leaves 0.
            const uint64_t end = length && offset <= UINT64_MAX - *length ? offset + *length : 0;
            // Passing m_budget as the limit keeps a timeline from listing more segments than the
            // whole manifest has left.
            if (!ExpandTimeline(timeline, end, m_budget, times))
            {
                return false;
            }
        }
        else if (!EvenTimes(element, timescale, times))
        {
            return false;
        }
        for (size_t index = 0; index < times.size(); ++index)
        {
            // Numbers count up from startNumber by index, independent of the timeline's times.
            values.m_number = firstNumber + index;
            if (timeline)
            {
                values.m_time = times[index].m_start; // $Time$ needs a timeline
            }
            if (!FillTemplate(media, values, address))
            {
                return false;
            }
            out.m_segments.push_back(
                {ResolveAgainst(base, address), TicksToMs(times[index].m_duration, timescale)});
        }
        return true;
    }

    // Segments of equal length ("duration") filling the period; the last one ends with it.
    bool EvenTimes(const CInheritedElement& element, uint64_t timescale,
                   std::vector<CSegmentTime>& times) const
    {
        const uint64_t duration = ParseUnsigned(element.Attribute("duration")).value_or(0);
        const std::optional<uint64_t> total = MsToTicks(m_durationInMs, timescale);
        if (duration == 0 || !total || *total == 0)
        {
            return false;
        }
        // The count is rounded up. Example: 10000 ticks in pieces of 3000 give 4 segments starting
        // at 0, 3000, 6000 and 9000, the last only 1000 ticks long.
        const uint64_t count = *total / duration + (*total % duration != 0 ? 1 : 0);
        if (count > m_budget)
        {
            return false;
        }
        for (uint64_t index = 0; index < count; ++index)
        {
            // index < count keeps start below total, so the subtraction below stays positive.
            const uint64_t start = index * duration;
            const uint64_t length = std::min(duration, *total - start);
            times.push_back({start, length});
        }
        return true;
    }

    bool ReadList(const CInheritedElement& element, const std::string& base,
                  CDashRepresentation& out) const
    {
        if (const pugi::xml_node initialization = element.Child("Initialization"))
        {
            // An initialisation given only as a byte range of the BaseURL is not read.
            const std::string_view source = Attribute(initialization, "sourceURL");
            if (source.empty())
            {
                return false;
            }
            out.m_initializationUrl = ResolveAgainst(base, source);
        }
        const std::vector<pugi::xml_node> urls = element.Children("SegmentURL");
        if (urls.empty() || urls.size() > m_budget)
        {
            return false;
        }
        const uint64_t timescale = element.Timescale();
        std::vector<CSegmentTime> times;
        if (const pugi::xml_node timeline = element.Child("SegmentTimeline"))
        {
            // Its result is not checked here. Whatever entries it read before stopping supply
            // lengths, and segments beyond them get a length of 0.
            ExpandTimeline(timeline, 0, m_budget, times);
        }
        else if (!EvenTimes(element, timescale, times))
        {
            times.clear(); // lengths unknown: the pieces are still whole files
        }
        for (size_t index = 0; index < urls.size(); ++index)
        {
            const std::string_view media = Attribute(urls[index], "media");
            if (media.empty())
            {
                return false; // a byte range of the BaseURL
            }
            const int64_t duration =
                index < times.size() ? TicksToMs(times[index].m_duration, timescale) : 0;
            out.m_segments.push_back({ResolveAgainst(base, media), duration});
        }
        return true;
    }

    pugi::xml_node m_period;
    std::string m_base;
    int64_t m_durationInMs;
    size_t& m_budget;
    Refusal m_refusal = Refusal::None;
};

// A representation that goes on in a later period: same ID and initialisation, more segments.
bool ContinueWith(CDashRepresentation& representation,
                  const std::vector<CDashRepresentation>& later)
{
    for (const CDashRepresentation& next : later)
    {
        // Representations are matched by id alone, and the first one with the same id decides.
        if (next.m_id != representation.m_id)
        {
            continue;
        }
        // Only segment lists are joined. A whole-file address on either side, or a differing
        // initialization address, refuses the continuation.
        if (!representation.m_fileUrl.empty() || !next.m_fileUrl.empty() ||
            next.m_initializationUrl != representation.m_initializationUrl)
        {
            return false;
        }
        representation.m_segments.insert(representation.m_segments.end(), next.m_segments.begin(),
                                         next.m_segments.end());
        return true;
    }
    // If no representation with the same id appears in the later period, the caller drops this
    // one.
    return false;
}

} // namespace

int CDashParser::Parse(std::string_view text, std::string_view manifestUrl, CDashManifest& manifest)
{
    // Output and error are reset first, so a failed call leaves an empty manifest together with a
    // message.
    manifest = CDashManifest();
    m_error.clear();
    pugi::xml_document document;
    const pugi::xml_node root =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)
            ? document.document_element()
            : pugi::xml_node();
    // The root must be MPD under any prefix. Unparsable or empty text gives a null root and ends
    // here.
    if (!root || LocalName(root) != "MPD")
    {
        m_error = "the manifest cannot be read";
        return -1;
    }
    if (Attribute(root, "type") == "dynamic")
    {
        m_error = RefusalText(Refusal::Live);
        return -1;
    }
    manifest.m_title =
        TrimWhiteSpace(Child(Child(root, "ProgramInformation"), "Title").child_value());
    // This is -1 when absent or unreadable; the periods' own durations then give the total.
    const int64_t totalInMs = ParseIsoDuration(Attribute(root, "mediaPresentationDuration"));
    bool named = false;
    // The MPD-level BaseURL, if any, is read against the manifest's own address and becomes the
    // starting base of every period.
    const std::string base = LevelBase(std::string(manifestUrl), root, named);

    const std::vector<pugi::xml_node> periods = Children(root, "Period");
    Refusal refusal = Refusal::None;
    int64_t start = 0;
    int64_t summedInMs = 0;
    // One budget covers the whole manifest. Each period's reader takes its segments from it, so
    // kMaxSegments caps all periods and representations together.
    size_t budget = kMaxSegments;
    for (size_t index = 0; index < periods.size(); ++index)
    {
        // A period lasts its own duration, else until the next one starts, else until the end.
        const int64_t ownStart = ParseIsoDuration(Attribute(periods[index], "start"));
        // A period without a readable start follows the previous one, whose end start carries over
        // from the last iteration.
        start = ownStart >= 0 ? ownStart : start;
        int64_t duration = ParseIsoDuration(Attribute(periods[index], "duration"));
        if (duration < 0 && index + 1 < periods.size())
        {
            const int64_t next = ParseIsoDuration(Attribute(periods[index + 1], "start"));
            // Example: periods starting at 0 and at 30 s with no durations give the first one
            // 30000 ms. If the next start is not later, the duration stays unknown.
            duration = next > start ? next - start : -1;
        }
        if (duration < 0 && index + 1 == periods.size() && totalInMs > start)
        {
            // Example: two periods, the first with PT30S and neither with a start, and a total of
            // PT50S. The second period starts at 30000 and gets 20000 ms.
            duration = totalInMs - start;
        }
        // An unknown duration of -1 reaches the reader, where MsToTicks gives none, so a template
        // with only "duration" cannot be expanded.
        CPeriodReader reader(periods[index], base, duration, budget);
        std::vector<CDashRepresentation> found = reader.Read();
        if (reader.FirstRefusal() != Refusal::None &&
            (refusal == Refusal::None || reader.FirstRefusal() < refusal))
        {
            refusal = reader.FirstRefusal();
        }
        if (index == 0)
        {
            manifest.m_representations = std::move(found);
        }
        else
        {
            // Keeps only the representations that continue in this period, appending their new
            // segments. Example: v1 and a1 in the first period but only v1 in the second leaves v1
            // alone.
            std::erase_if(manifest.m_representations, [&](CDashRepresentation& representation)
                          { return !ContinueWith(representation, found); });
            if (manifest.m_representations.empty() && refusal == Refusal::None)
            {
                // PeriodsDiffer is only recorded when no other reason has been seen yet, so an
                // earlier, lower reason stays the one told.
                refusal = Refusal::PeriodsDiffer;
            }
        }
        // Unknown durations add nothing to the sum or to the next period's start.
        summedInMs += std::max<int64_t>(duration, 0);
        start += std::max<int64_t>(duration, 0);
    }
    // The declared total wins; the sum of period durations is only a fallback.
    manifest.m_durationInMs = totalInMs > 0 ? totalInMs : summedInMs;
    if (manifest.m_representations.empty())
    {
        m_error = RefusalText(refusal);
        return -1;
    }
    return 0;
}

} // namespace clipvane
