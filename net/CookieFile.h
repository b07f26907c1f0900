// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

// What reading a cookies file found.
struct CCookieFileCheck
{
    // Empty when the file is usable; otherwise a sentence that names the file and, for a bad
    // line, its number: "the cookies file /x/cookies.txt, line 3: ...".
    std::string m_error;
    int m_line = 0; // the line at fault, counting from 1; 0 for the file as a whole
    // The cookie lines as libcurl reads them (Netscape format, "#HttpOnly_" kept, no line end).
    std::vector<std::string> m_cookies;
};

// Reads a Netscape-format cookies file, as browsers' export extensions and curl write it: per
// line seven fields separated by tabs (domain, "TRUE"/"FALSE" for subdomains, path,
// "TRUE"/"FALSE" for secure, expiry in seconds since 1970 with 0 for a session cookie, name,
// value; a missing value counts as empty), "#HttpOnly_" before the domain of an HttpOnly cookie,
// other "#" lines and blank lines ignored, a UTF-8 byte order mark and CR LF line ends allowed.
// libcurl skips a line it cannot read without a word, so every line is checked here: one bad
// line, a file that cannot be read, or one without any cookie is an error.
CCookieFileCheck CheckCookieFile(const std::string& path);
// The same for text already read; `path` only names the file in messages.
CCookieFileCheck CheckCookieText(std::string_view text, const std::string& path);

// The cookies of one download, in libcurl's cookie engine: loaded from the checked lines of a
// cookies file, sent with every request of the download that is attached to it, and added to
// by the cookies the service sets meanwhile. Nothing is ever written back to the file; a
// session ends with its last user. Requests on several threads may share one session.
class CCookieSession
{
public:
    // A session with the cookies of `path`; none, with the reason in `error`, when the file
    // cannot be used.
    static std::shared_ptr<CCookieSession> Open(const std::string& path, std::string& error);
    // A session with the given Netscape-format lines (already checked).
    static std::shared_ptr<CCookieSession> FromLines(const std::vector<std::string>& lines);

    ~CCookieSession();
    CCookieSession(const CCookieSession&) = delete;
    CCookieSession& operator=(const CCookieSession&) = delete;

    // Makes the libcurl easy handle `easy` use this session's cookies.
    void Attach(void* easy) const;
    // The cookies held now, one Netscape-format line each.
    std::vector<std::string> Cookies() const;

private:
    struct CLocks; // one lock per kind of data libcurl shares; only cookies are shared

    CCookieSession();

    std::unique_ptr<CLocks> m_locks;
    void* m_share = nullptr;
};

} // namespace clipvane
