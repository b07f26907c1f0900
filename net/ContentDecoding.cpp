// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/ContentDecoding.h"

#include "base/TextUtils.h"

#include <climits>
#include <zlib.h>

namespace clipvane
{
namespace
{

constexpr size_t kInflatePiece = 4096;
// In zlib, 15 window bits plus 16 makes inflate expect a gzip header and trailer. Plain
// inflateInit expects the zlib wrapper that "deflate" uses.
constexpr int kGzipWindowBits = 31;

bool Inflate(std::string_view body, bool gzip, std::string& decoded, size_t maxDecodedSize)
{
    // avail_in is a uInt, so a body longer than UINT_MAX cannot be handed to zlib in one piece and
    // is refused.
    if (body.size() > UINT_MAX)
    {
        return false;
    }
    z_stream stream = {};
    const int init = gzip ? inflateInit2(&stream, kGzipWindowBits) : inflateInit(&stream);
    if (init != Z_OK)
    {
        return false;
    }
    // zlib's interface is not const-correct; it never writes through next_in.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());

    bool ended = false;
    for (;;)
    {
        const size_t before = decoded.size();
        // Output grows in 4096-byte steps. The string is enlarged, inflate writes into the new
        // tail, and then the part it did not fill is cut off again, so decoded only ever holds
        // real output.
        decoded.resize(before + kInflatePiece);
        stream.next_out = reinterpret_cast<Bytef*>(decoded.data() + before);
        stream.avail_out = static_cast<uInt>(kInflatePiece);
        const int status = inflate(&stream, Z_SYNC_FLUSH);
        decoded.resize(before + kInflatePiece - stream.avail_out);
        if (status == Z_STREAM_END)
        {
            ended = true;
            break;
        }
        // Any error ends the loop, and so does a stream that can make no more progress (a
        // truncated body): both are failed decodings.
        const bool progressed = decoded.size() > before;
        // The size test runs after each step, so decoding stops at most one piece past
        // maxDecodedSize. The final return still rejects that result.
        if (status != Z_OK || (!progressed && stream.avail_in == 0) ||
            decoded.size() > maxDecodedSize)
        {
            break;
        }
    }
    inflateEnd(&stream);
    return ended && decoded.size() <= maxDecodedSize;
}

} // namespace

bool DecodeContent(std::string_view body, std::string_view contentEncoding, std::string& decoded,
                   size_t maxDecodedSize)
{
    // Cleared first, so after a failure decoded holds only this call's partial output and never an
    // earlier result.
    decoded.clear();
    const std::string encoding = AsciiLower(TrimWhiteSpace(contentEncoding));
    if (encoding == "gzip")
    {
        return Inflate(body, true, decoded, maxDecodedSize);
    }
    if (encoding == "deflate")
    {
        return Inflate(body, false, decoded, maxDecodedSize);
    }
    // An empty or unrecognised encoding, such as "identity" or "br", is copied unchanged and
    // counts as success.
    decoded.assign(body);
    return true;
}

} // namespace clipvane
