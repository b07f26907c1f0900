// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/CookieFile.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace clipvane
{
namespace
{

// The expected cookies show what checking does: it drops the byte order mark, comments and blank
// lines, trims leading spaces and CR, keeps #HttpOnly_ lines, keeps an empty value with its tab,
// and accepts a fractional expiry.
TEST(CookieFileTest, ReadsWhatBrowserExportsWrite)
{
    // As an export extension writes it on Windows: a byte order mark, CR LF, comments, an
    // HttpOnly cookie, a session cookie and one without a value.
    const std::string text = "\xEF\xBB\xBF# Netscape HTTP Cookie File\r\n"
                             "# https://curl.se/docs/http-cookies.html\r\n"
                             "\r\n"
                             ".example.com\tTRUE\t/\tTRUE\t1999999999\tsid\tabc123\r\n"
                             "#HttpOnly_.example.com\tTRUE\t/\tFALSE\t0\tsecret\tx=y\r\n"
                             "  www.example.com\tFALSE\t/video\tFALSE\t1700000000.5\tempty\t\r\n"
                             "www.example.com\tFALSE\t/\tFALSE\t0\tnovalue\n";
    // The path appears only in error messages.
    const CCookieFileCheck check = CheckCookieText(text, "/home/me/cookies.txt");
    EXPECT_EQ(check.m_error, "");
    EXPECT_EQ(check.m_cookies, (std::vector<std::string>{
                                   ".example.com\tTRUE\t/\tTRUE\t1999999999\tsid\tabc123",
                                   "#HttpOnly_.example.com\tTRUE\t/\tFALSE\t0\tsecret\tx=y",
                                   "www.example.com\tFALSE\t/video\tFALSE\t1700000000.5\tempty\t",
                                   "www.example.com\tFALSE\t/\tFALSE\t0\tnovalue",
                               }));
}

TEST(CookieFileTest, ABadLineIsNamedWithItsNumber)
{
    struct Case
    {
        std::string line;
        std::string says;
    };
    const std::string good = ".example.com\tTRUE\t/\tFALSE\t0\tname\tvalue";
    const Case cases[] = {
        {".example.com TRUE / FALSE 0 name value", "expected 7 fields separated by tabs"},
        {"[{\"domain\": \".example.com\"}]", "this looks like JSON"},
        {good + "\textra", "found 8"},
        {"bad domain\tTRUE\t/\tFALSE\t0\tname\tvalue", "is not a host name"},
        {".example.com\tyes\t/\tFALSE\t0\tname\tvalue", "subdomains field must be TRUE or FALSE"},
        {".example.com\tTRUE\tvideo\tFALSE\t0\tname\tvalue", "the path must start with"},
        {".example.com\tTRUE\t/\t1\t0\tname\tvalue", "secure field must be TRUE or FALSE"},
        {".example.com\tTRUE\t/\tFALSE\tsoon\tname\tvalue", "the expiry must be seconds"},
        {".example.com\tTRUE\t/\tFALSE\t-1\tname\tvalue", "the expiry must be seconds"},
        {".example.com\tTRUE\t/\tFALSE\t0\t\tvalue", "the cookie has no name"},
        {".example.com\tTRUE\t/\tFALSE\t0\tname\tva\x01lue", "control character"},
        {".example.com\tTRUE\t/\tFALSE\t0\tname\t" + std::string(5000, 'v'), "longer than"},
    };
    for (const Case& c : cases)
    {
        const CCookieFileCheck check =
            CheckCookieText("# Netscape HTTP Cookie File\n" + good + "\n\n" + c.line + "\n",
                            "/home/me/cookies.txt");
        EXPECT_EQ(check.m_line, 4) << c.line;
        // One bad line rejects the whole file, so even the good cookie before it is not returned.
        EXPECT_TRUE(check.m_cookies.empty());
        // rfind with position 0 finds the text only at the start, so this checks that the message
        // begins with the file and line.
        EXPECT_EQ(check.m_error.rfind("the cookies file /home/me/cookies.txt, line 4: ", 0), 0u)
            << check.m_error;
        EXPECT_NE(check.m_error.find(c.says), std::string::npos) << check.m_error;
    }
}

TEST(CookieFileTest, AFileWithoutCookiesOrThatCannotBeReadIsAnError)
{
    // A file of only comments, an empty text and a text holding a NUL byte each give an error.
    EXPECT_NE(CheckCookieText("# Netscape HTTP Cookie File\n\n", "c.txt")
                  .m_error.find("the cookies file c.txt holds no cookies"),
              std::string::npos);
    EXPECT_NE(CheckCookieText("", "c.txt").m_error, "");
    EXPECT_NE(CheckCookieText(std::string("a\0b", 3), "c.txt").m_error.find("not a text file"),
              std::string::npos);

    // A real temporary folder lets the test check the system message for a missing file and the
    // separate message for a folder.
    test::CTempFolder folder;
    const std::string missing = (folder.Path() / "missing.txt").string();
    EXPECT_EQ(CheckCookieFile(missing).m_error,
              "the cookies file " + missing + " cannot be read: No such file or directory");
    EXPECT_EQ(CheckCookieFile(folder.Path().string()).m_error,
              "the cookies file " + folder.Path().string() + " is a folder");
    std::string error;
    // Open returns null and fills error when the file cannot be read.
    EXPECT_EQ(CCookieSession::Open(missing, error), nullptr);
    EXPECT_NE(error, "");
}

TEST(CookieFileTest, ASessionHoldsTheCheckedCookies)
{
    test::CTempFolder folder;
    const std::filesystem::path file = folder.Path() / "cookies.txt";
    // The file starts with a byte order mark and uses CR LF, so Open must strip both before
    // storing the cookies.
    test::WriteTextFile(file, "\xEF\xBB\xBF"
                              "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc\r\n"
                              "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsecret\ts3\r\n");
    std::string error;
    const std::shared_ptr<CCookieSession> session = CCookieSession::Open(file.string(), error);
    ASSERT_NE(session, nullptr) << error;
    std::vector<std::string> cookies = session->Cookies();
    // Sorting makes the comparison independent of the order Cookies returns.
    std::sort(cookies.begin(), cookies.end());
    // The byte order mark is no part of the first domain, the line end no part of a value.
    EXPECT_EQ(cookies, (std::vector<std::string>{
                           "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsecret\ts3",
                           "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc",
                       }));
}

} // namespace
} // namespace clipvane
