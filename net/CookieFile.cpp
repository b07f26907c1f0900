// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/CookieFile.h"

#include "base/TextUtils.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <filesystem>
#include <mutex>

namespace clipvane
{
namespace
{

// Larger than any browser's export; a bigger file is not a cookies file.
constexpr size_t kMaxCookieFileBytes = 16u << 20;
// libcurl reads a cookies file in lines of at most this many bytes and skips longer ones.
constexpr size_t kMaxCookieLineBytes = 4999;
// HttpOnly cookie lines begin with "#" yet are cookies, so this prefix is what tells them apart
// from comments.
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
constexpr std::string_view kFieldNames = "domain, subdomains, path, secure, expiry, name, value";

bool IsTrueOrFalse(std::string_view field)
{
    return field == "TRUE" || field == "FALSE";
}

// Whole seconds, optionally with a fraction as some exporters write them.
bool IsExpiry(std::string_view field)
{
    // For example, "0", "1234" and "1234.5" pass. "1234." fails because its fraction is empty,
    // ".5" fails because its whole part is empty, and "-1" fails on the sign.
    const size_t dot = field.find('.');
    const std::string_view whole = field.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : field.substr(dot + 1);
    const auto digits = [](std::string_view text)
    { return text.find_first_not_of("0123456789") == std::string_view::npos; };
    return !whole.empty() && digits(whole) && digits(fraction) &&
           (dot == std::string_view::npos || !fraction.empty());
}

bool HasControl(std::string_view text)
{
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL count as controls. Tab is one too, but fields come from
        // splitting on tabs, so they never hold one.
        if (byte < 0x20 || byte == 0x7F)
        {
            return true;
        }
    }
    return false;
}

std::string Quoted(std::string_view field)
{
    constexpr size_t kShown = 40;
    // Shows at most 40 characters, controls removed, with "..." marking the cut, so a huge or
    // binary field cannot flood the message.
    std::string shown = WithoutControls(field.substr(0, kShown));
    if (field.size() > kShown)
    {
        shown += "...";
    }
    return "\"" + shown + "\"";
}

// Why a cookie line (without "#HttpOnly_" and line end) is not one; empty when it is.
std::string LineProblem(std::string_view line)
{
    const std::vector<std::string_view> fields = SplitText(line, '\t');
    // Six fields are accepted as well as seven: a line with no value field at all counts as having
    // an empty value.
    if (fields.size() < 6 || fields.size() > 7)
    {
        std::string problem = "expected 7 fields separated by tabs (" + std::string(kFieldNames) +
                              "), found " + std::to_string(fields.size());
        const std::string_view start = TrimWhiteSpace(line);
        if (start.starts_with('{') || start.starts_with('['))
        {
            problem += "; this looks like JSON, but a Netscape-format cookies.txt is needed";
        }
        return problem;
    }
    const std::string_view domain = fields[0];
    // A blank or slash in the domain means the field is no host, as with a pasted URL.
    if (domain.empty() || domain.find_first_of(" /") != std::string_view::npos)
    {
        return "the domain " + Quoted(domain) + " is not a host name";
    }
    if (!IsTrueOrFalse(fields[1]))
    {
        return "the subdomains field must be TRUE or FALSE, not " + Quoted(fields[1]);
    }
    if (!fields[2].starts_with('/'))
    {
        return "the path must start with \"/\", not " + Quoted(fields[2]);
    }
    if (!IsTrueOrFalse(fields[3]))
    {
        return "the secure field must be TRUE or FALSE, not " + Quoted(fields[3]);
    }
    if (!IsExpiry(fields[4]))
    {
        return "the expiry must be seconds since 1970 (0 for a session cookie), not " +
               Quoted(fields[4]);
    }
    if (fields[5].empty())
    {
        return "the cookie has no name";
    }
    // Runs after the field rules, so a line with a malformed field reports that field rather than
    // a control character.
    for (const std::string_view field : fields)
    {
        if (HasControl(field))
        {
            return "the cookie holds a control character";
        }
    }
    return {};
}

} // namespace

CCookieFileCheck CheckCookieText(std::string_view text, const std::string& path)
{
    CCookieFileCheck check;
    const std::string named = "the cookies file " + path;
    // The three-byte prefix is dropped before any check, so the first line is read without it.
    if (text.starts_with("\xEF\xBB\xBF"))
    {
        text.remove_prefix(3);
    }
    // A NUL byte anywhere means binary data. It is checked on the whole text before lines are
    // counted, so the error names no line.
    if (text.find('\0') != std::string_view::npos)
    {
        check.m_error = named + " is not a text file";
        return check;
    }
    int number = 0;
    // number counts every physical line, blank and comment lines included, so the reported number
    // matches the line an editor shows.
    for (std::string_view line : SplitText(text, '\n'))
    {
        ++number;
        if (line.ends_with('\r'))
        {
            line.remove_suffix(1);
        }
        const size_t indent = line.find_first_not_of(" \t");
        if (indent == std::string_view::npos)
        {
            continue; // blank
        }
        // Leading blanks are cut from the stored line as well, so each kept line starts at its
        // domain or at "#HttpOnly_".
        line.remove_prefix(indent);
        const bool httpOnly = line.starts_with(kHttpOnlyPrefix);
        if (line.starts_with('#') && !httpOnly)
        {
            continue; // a comment
        }
        std::string problem;
        // Checked before the fields, so an overlong line reports its length rather than a field
        // problem.
        if (line.size() > kMaxCookieLineBytes)
        {
            problem = "the line is longer than " + std::to_string(kMaxCookieLineBytes) +
                      " bytes, which the cookie engine cannot read";
        }
        else
        {
            problem = LineProblem(httpOnly ? line.substr(kHttpOnlyPrefix.size()) : line);
        }
        if (!problem.empty())
        {
            check.m_error = named + ", line " + std::to_string(number) + ": " + problem;
            check.m_line = number;
            // The first bad line discards any cookies already collected, so a failed check never
            // carries a partial list.
            check.m_cookies.clear();
            return check;
        }
        check.m_cookies.emplace_back(line);
    }
    if (check.m_cookies.empty())
    {
        check.m_error = named + " holds no cookies (a Netscape-format cookies.txt is needed, as "
                                "browsers' cookie export extensions write it)";
    }
    return check;
}

CCookieFileCheck CheckCookieFile(const std::string& path)
{
    CCookieFileCheck check;
    const std::string named = "the cookies file " + path;
    std::error_code error;
    // The error_code overload does not throw. A path that cannot be examined counts as no folder
    // and is left for fopen to report.
    if (std::filesystem::is_directory(path, error))
    {
        check.m_error = named + " is a folder";
        return check;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        check.m_error = named + " cannot be read: " + std::strerror(errno);
        return check;
    }
    std::string text;
    char buffer[65536];
    bool tooLarge = false;
    size_t got = 0;
    // Reads in 64 KiB chunks and stops once the text passes 16 MiB, so at most one chunk beyond
    // the limit is ever held.
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    {
        text.append(buffer, got);
        if (text.size() > kMaxCookieFileBytes)
        {
            tooLarge = true;
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    // errno is saved before fclose, which may change it, so the message describes the read
    // failure.
    const int readError = errno;
    std::fclose(file);
    if (failed)
    {
        check.m_error = named + " cannot be read: " + std::strerror(readError);
        return check;
    }
    if (tooLarge)
    {
        check.m_error = named + " is larger than 16 MiB; it is no cookies file";
        return check;
    }
    return CheckCookieText(text, path);
}

using ShareLocks = std::array<std::mutex, CURL_LOCK_DATA_LAST>;

struct CCookieSession::CLocks
{
    ShareLocks m_data;
};

namespace
{

// Requests of one download run on several threads; libcurl asks for the share's locks.
void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* locks)
{
    // A data kind outside the array is ignored, so it never indexes past ShareLocks. Each kind has
    // its own mutex, locked the same way for shared and exclusive access.
    if (const auto index = static_cast<size_t>(data); index < std::tuple_size_v<ShareLocks>)
    {
        (*static_cast<ShareLocks*>(locks))[index].lock();
    }
}

void UnlockShare(CURL*, curl_lock_data data, void* locks)
{
    if (const auto index = static_cast<size_t>(data); index < std::tuple_size_v<ShareLocks>)
    {
        (*static_cast<ShareLocks*>(locks))[index].unlock();
    }
}

} // namespace

CCookieSession::CCookieSession() : m_locks(std::make_unique<CLocks>())
{
    static std::once_flag once;
    // libcurl's global setup runs once per process, before the first share is made, however many
    // sessions are created.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_share = curl_share_init();
    // If curl_share_init fails, m_share stays null, and FromLines then returns no session.
    if (m_share != nullptr)
    {
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &LockShare);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, &m_locks->m_data);
        // Only cookie data is shared among attached handles; all other libcurl data stays per
        // handle.
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
}

CCookieSession::~CCookieSession()
{
    if (m_share != nullptr)
    {
        curl_share_cleanup(m_share);
    }
}

std::shared_ptr<CCookieSession> CCookieSession::Open(const std::string& path, std::string& error)
{
    const CCookieFileCheck check = CheckCookieFile(path);
    error = check.m_error;
    if (!error.empty())
    {
        return nullptr;
    }
    std::shared_ptr<CCookieSession> session = FromLines(check.m_cookies);
    if (!session)
    {
        error = "the cookie engine cannot be started";
    }
    return session;
}

std::shared_ptr<CCookieSession> CCookieSession::FromLines(const std::vector<std::string>& lines)
{
    // Uses new rather than make_shared, because the constructor is private and make_shared could
    // not call it.
    std::shared_ptr<CCookieSession> session(new CCookieSession());
    if (session->m_share == nullptr)
    {
        return nullptr;
    }
    CURL* loader = curl_easy_init();
    if (loader == nullptr)
    {
        return nullptr;
    }
    // The checked lines go to the cookie engine one by one: it reads exactly what was checked.
    curl_easy_setopt(loader, CURLOPT_SHARE, session->m_share);
    for (const std::string& line : lines)
    {
        curl_easy_setopt(loader, CURLOPT_COOKIELIST, line.c_str());
    }
    curl_easy_cleanup(loader);
    return session;
}

void CCookieSession::Attach(void* easy) const
{
    // Cookies the service sets on this handle then land in the shared store, where every other
    // attached handle sees them.
    curl_easy_setopt(easy, CURLOPT_SHARE, m_share);
    // The empty name turns the cookie engine on without reading a file; never a cookie jar, so
    // nothing is written.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
}

std::vector<std::string> CCookieSession::Cookies() const
{
    std::vector<std::string> cookies;
    CURL* reader = curl_easy_init();
    if (reader == nullptr)
    {
        return cookies;
    }
    curl_easy_setopt(reader, CURLOPT_SHARE, m_share);
    curl_slist* list = nullptr;
    // A fresh handle attached to the share lists every cookie in the shared store.
    // curl_slist_free_all accepts the null list left when the call fails.
    if (curl_easy_getinfo(reader, CURLINFO_COOKIELIST, &list) == CURLE_OK)
    {
        for (const curl_slist* item = list; item != nullptr; item = item->next)
        {
            cookies.emplace_back(item->data);
        }
    }
    curl_slist_free_all(list);
    curl_easy_cleanup(reader);
    return cookies;
}

} // namespace clipvane
