// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/FeedbackMail.h"

#include "app/ProductInfo.h"
#include "net/UrlUtils.h"

#include <optional>

namespace clipvane
{
namespace
{

std::string MailLink(const std::optional<std::string>& body)
{
    // Encoded like the body: a mail link with bare spaces is no valid address.
    const std::string subject =
        UrlEncode(std::string("About ") + kProductName + " " + kProductVersion, false);
    if (!body)
    {
        return MakeMailLink(kSupportMailAddress, subject, std::nullopt);
    }
    // The reserved characters too, so that an address's "&" or "?" cannot end the body early.
    return MakeMailLink(kSupportMailAddress, subject, UrlEncode(*body, true));
}

} // namespace

std::string SupportMailLink()
{
    return MailLink(std::nullopt);
}

std::string FeedbackMailLink(const std::string& phrase, const std::string& errorMessage)
{
    if (phrase.empty())
    {
        return {};
    }
    std::string body =
        "Failed to download video/audio from:\r\n" + AddressForDisplay(phrase) + "\r\n";
    if (!errorMessage.empty())
    {
        body += "Error: " + errorMessage + "\r\n";
    }
    return MailLink(body);
}

} // namespace clipvane
