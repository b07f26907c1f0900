// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/XmlStreamWriter.h"
#include "model/MediaDownloadTask.h"

#include <vector>

namespace clipvane
{

// Writes the download list into an XML stream, task by task, each under its own locks, so
// that saving needs no copy of the list beyond the writer's buffer. With `embedImages`, loaded
// covers are written into the list; otherwise the paths of their cache files are.
class CDownloadListWriter
{
public:
    CDownloadListWriter(CXmlStreamWriter& xml, bool embedImages);

    // The declaration, the root and every task in order; true when the stream took it all.
    bool WriteList(const std::vector<const CMediaDownloadTask*>& tasks);

private:
    void WriteTask(const CMediaDownloadTask& task);
    void WriteStateBlock(const CStateBlock& state, bool substitute, bool withStateFlags);
    void WriteTaskState(const CMediaDownloadTask& task, bool completed);
    void WriteOptions(const CTaskOptions& options);
    void WriteCover(const CCoverImage& cover, const std::string& cacheFile);
    void WriteSource(const CMediaDownloadTask& task);
    void WriteSubstream(const CDownloadSubstream& substream);
    void WriteStream(const CDownloadStream& stream);
    void WriteIntermediates(const CTaskIntermediates& intermediates);
    void WriteDestination(const CTaskDestination& destination);
    void WriteTextIfAny(std::string_view name, const std::string& text);

    CXmlStreamWriter& m_xml;
    bool m_embedImages;
};

} // namespace clipvane
