// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

// A byte sink and source. Operations answer 0 on success and -1 on failure unless said.
class CDataStream
{
public:
    enum SeekOrigin
    {
        kSeekBegin = 0,
        kSeekCurrent = 1,
        kSeekEnd = 2,
    };

    virtual ~CDataStream() = default;

    virtual int Close() = 0;
    virtual int64_t Size() = 0;
    virtual int SetSize(int64_t size) = 0;
    virtual int64_t Position() = 0;
    virtual int Seek(int64_t offset, SeekOrigin origin) = 0;
    // Answers 0 while bytes were read and 1 at the end.
    virtual int Read(void* buffer, size_t count, size_t& read) = 0;
    // Writes at an absolute offset without moving the position; not every stream can.
    virtual int WriteAt(const void* buffer, size_t count, size_t& written, int64_t offset);
    virtual int Write(const void* buffer, size_t count, size_t& written) = 0;
    virtual int Flush() { return 0; }
};

// How CFileStream::Open treats an existing or missing file.
enum class FileDisposition
{
    CreateAlways, // create, or truncate an existing file
    CreateNew,    // fail when the file exists
    OpenExisting, // fail when the file is missing
    OpenAlways,   // open, or create when missing
};

enum class FileAccess
{
    Read,
    Write,
    ReadWrite,
};

// A file through its own descriptor. Several streams may write disjoint ranges of one file at
// once with WriteAt.
class CFileStream : public CDataStream
{
public:
    CFileStream() = default;
    ~CFileStream() override;
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    int Open(const std::string& path, FileAccess access, FileDisposition disposition);
    bool IsOpen() const { return m_fd >= 0; }

    int Close() override;
    int64_t Size() override;
    int SetSize(int64_t size) override;
    int64_t Position() override;
    int Seek(int64_t offset, SeekOrigin origin) override;
    int Read(void* buffer, size_t count, size_t& read) override;
    int WriteAt(const void* buffer, size_t count, size_t& written, int64_t offset) override;
    int Write(const void* buffer, size_t count, size_t& written) override;
    int Flush() override;

private:
    int m_fd = -1;
};

// A growable byte array. Writes land at the position, which advances; the size is the largest
// position reached, and space skipped over reads as zero bytes.
class CMemoryStream : public CDataStream
{
public:
    int Close() override;
    int64_t Size() override { return static_cast<int64_t>(m_data.size()); }
    int SetSize(int64_t size) override;
    int64_t Position() override { return static_cast<int64_t>(m_position); }
    int Seek(int64_t offset, SeekOrigin origin) override;
    int Read(void* buffer, size_t count, size_t& read) override;
    int WriteAt(const void* buffer, size_t count, size_t& written, int64_t offset) override;
    int Write(const void* buffer, size_t count, size_t& written) override;

    std::string_view View() const { return {m_data.data(), m_data.size()}; }

private:
    std::string m_data;
    size_t m_position = 0;
};

// An owned byte array. Pages are delivered in one with a terminating NUL byte counted in Size.
class CByteBuffer
{
public:
    // Replaces the contents with `size` zero bytes.
    void Allocate(size_t size) { m_bytes.assign(size, '\0'); }
    void Assign(std::string_view bytes) { m_bytes.assign(bytes.begin(), bytes.end()); }
    void Release() { std::vector<char>().swap(m_bytes); }

    char* Data() { return m_bytes.data(); }
    const char* Data() const { return m_bytes.data(); }
    size_t Size() const { return m_bytes.size(); }
    bool Empty() const { return m_bytes.empty(); }
    // The bytes before the terminating NUL of a page buffer.
    std::string_view Text() const;

private:
    std::vector<char> m_bytes;
};

} // namespace clipvane
