#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The few file operations the character copy needs, over the platform's own
// calls. Every failure raises EInOutError with the mapped code.
namespace sysfile {

#ifdef _WIN32
using Handle = void *;
#else
using Handle = int;
#endif

// Which file a handle or path denotes, independent of the name used for it.
struct Identity
{
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const Identity &) const = default;
};

// An existing regular file, for reading; others may read it meanwhile. A
// folder, pipe or device is refused with "File access denied" at once, without
// waiting for a writer or reading an endless stream.
Handle openForReading(const std::string &path);
// An existing file that is no folder, for reading, without waiting on a pipe:
// the target of a copy, before it is rewritten.
Handle openExisting(const std::string &path);
// A new file, or an existing one cut to 0 bytes, for writing; a pipe that
// nobody reads fails at once instead of waiting.
Handle createForWriting(const std::string &path);
// The file's size in bytes now.
std::uint64_t sizeOf(Handle handle);
// Up to size bytes; 0 at the end of the file.
std::size_t readSome(Handle handle, char *buffer, std::size_t size);
// All size bytes; a write that makes no progress is "disk full".
void writeAll(Handle handle, const char *bytes, std::size_t size);
#ifndef _WIN32
// Writes all size bytes at `offset` (at the file's position when negative),
// retrying an interrupted write, without raising: returns how many got there;
// fewer leave errno set (ENOSPC for a write that made no progress).
std::size_t writeFully(Handle handle, const void *bytes, std::size_t size,
                       std::int64_t offset = -1);
#endif
void closeFile(Handle handle);
// For unwinding after a failure: releases the handle, reports nothing.
void closeQuietly(Handle handle) noexcept;

Identity identityOf(Handle handle);
// Empty when the path names no existing file.
std::optional<Identity> identityOf(const std::string &path);

} // namespace sysfile
