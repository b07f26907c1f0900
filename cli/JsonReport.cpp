// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JsonReport.h"

#include "cli/DownloadArchive.h"
#include "model/MediaDownloadTask.h"

#include <json/json.h>

namespace clipvane
{
namespace
{

std::string StateName(const CMediaDownloadTask& task)
{
    switch (task.m_result)
    {
    case kResultCompleted:
        return task.m_error == kErrorNone ? "completed" : "incomplete";
    case kResultFailed:
        return "failed";
    case kResultPaused:
        return "paused";
    case kResultCanceled:
        return task.m_skipped ? "skipped" : "canceled";
    default:
        return "canceled";
    }
}

} // namespace

std::string FinishedTaskJson(const CMediaDownloadTask& task, const std::string& input)
{
    constexpr std::string_view kServicePrefix = "tiktok ";
    const std::string key = CDownloadArchive::KeyOf(task);
    Json::Value object(Json::objectValue);
    object["input"] = input;
    object["id"] = key.starts_with(kServicePrefix) ? key.substr(kServicePrefix.size()) : "";
    object["title"] = task.m_source.m_title;
    object["state"] = StateName(task);
    if (task.IsCompleted())
    {
        object["file"] = task.m_destination.m_file;
        object["size"] = Json::Int64(task.m_destination.m_size);
    }
    object["error"] = task.m_result == kResultFailed ? task.FailureText() : "";
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, object);
}

} // namespace clipvane
