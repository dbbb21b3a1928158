/*
 * Puts one set of file operations over two platforms: the Windows half or the POSIX half is
 * compiled, never both. Failures are mostly thrown as EInOutError, built from the system's own
 * error number. The exceptions are closeQuietly(), which ignores them, the path form of
 * identityOf(), which returns an empty optional, and writeFully(), which returns a short count and
 * leaves the reason in errno. Handles are plain values that nothing here closes on success, so
 * whoever opens one must close it.
 */
#include "sysfile.h"

#include "fileerror.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sysfile {

#ifdef _WIN32

namespace {
[[noreturn]] void raiseLastError()
{
    // The last error belongs to the thread and later calls may replace it, so this must be called
    // straight after the failed one.
    throw EInOutError::fromSystemError(static_cast<int>(GetLastError()));
}

Handle openWith(const std::string &path, DWORD access, DWORD disposition)
{
    // Others may read the file while it is open, not write it.
    HANDLE handle = CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        raiseLastError();
    return handle;
}
} // namespace

Handle openForReading(const std::string &path)
{
    return openWith(path, GENERIC_READ, OPEN_EXISTING);
}

Handle openExisting(const std::string &path)
{
    return openForReading(path);
}

Handle createForWriting(const std::string &path)
{
    // CREATE_ALWAYS empties an existing file as it opens it, so any check on the old file has to
    // come first.
    return openWith(path, GENERIC_WRITE, CREATE_ALWAYS);
}

std::uint64_t sizeOf(Handle handle)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size))
        raiseLastError();
    return std::uint64_t(size.QuadPart);
}

std::size_t readSome(Handle handle, char *buffer, std::size_t size)
{
    DWORD done = 0;
    if (!ReadFile(handle, buffer, static_cast<DWORD>(size), &done, nullptr))
        raiseLastError();
    // 0 means the end of the file; CopySource::next() relies on this to stop.
    return done;
}

void writeAll(Handle handle, const char *bytes, std::size_t size)
{
    while (size > 0) {
        DWORD done = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(size), &done, nullptr))
            raiseLastError();
        // A write that succeeds without taking a byte would repeat this loop forever, so it is
        // raised as a full disk.
        if (done == 0)
            throw EInOutError(FileErrorCode::DiskFull);
        bytes += done;
        size -= done;
    }
}

void closeFile(Handle handle)
{
    if (!CloseHandle(handle))
        raiseLastError();
}

void closeQuietly(Handle handle) noexcept
{
    CloseHandle(handle);
}

Identity identityOf(Handle handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        raiseLastError();
    // The file index comes in two 32-bit halves: high 1 and low 5 give 4294967301. It is unique
    // only within its volume, hence the serial number beside it.
    return {info.dwVolumeSerialNumber,
            (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<Identity> identityOf(const std::string &path)
{
    // Access 0 asks for the file's attributes alone, and full sharing lets this open succeed
    // beside handles that read or write the file. The backup flag is what allows a folder to be
    // opened too.
    HANDLE handle
        = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info);
    // Closed before the result is looked at, so neither return below leaks the handle.
    CloseHandle(handle);
    if (!known)
        return std::nullopt;
    return Identity {info.dwVolumeSerialNumber,
                     (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

#else

namespace {
[[noreturn]] void raiseErrno()
{
    throw EInOutError::fromSystemError(errno);
}

// Opens without blocking, so a pipe without a writer (or reader) cannot hold
// the window, then makes the descriptor block as usual.
Handle openWith(const std::string &path, int flags)
{
    int fd;
    // A signal can interrupt the open before it finishes; that is no failure, so it is tried
    // again. The mode 0666 applies only to a file being created and is narrowed by the process's
    // umask.
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        raiseErrno();
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
    // O_NONBLOCK is taken out.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        // Kept aside because closing the descriptor may overwrite errno.
        const int error = errno;
        closeQuietly(fd);
        throw EInOutError::fromSystemError(error);
    }
    return fd;
}

// An inode number is unique only within its device, so both are needed to tell files apart.
Identity identityOf(const struct stat &status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Opens for reading and keeps the descriptor only when the file passes.
Handle openForReadingIf(const std::string &path, bool regularOnly)
{
    const Handle fd = openWith(path, O_RDONLY);
    // Linux opens a folder for reading; refuse it here, as Windows does.
    struct stat status;
    // The order matters: `status` is filled only if fstat() succeeded, and a folder must be caught
    // before the test for regular files, which openExisting() skips. With `regularOnly`, /dev/zero
    // gives EACCES; a folder gives EISDIR either way. Both reach the user as "File access denied".
    const int error = ::fstat(fd, &status) != 0   ? errno
        : S_ISDIR(status.st_mode)                 ? EISDIR
        : regularOnly && !S_ISREG(status.st_mode) ? EACCES
                                                  : 0;
    if (error != 0) {
        closeQuietly(fd);
        throw EInOutError::fromSystemError(error);
    }
    return fd;
}
} // namespace

Handle openForReading(const std::string &path)
{
    // A pipe or a device such as /dev/zero is no file to read whole.
    return openForReadingIf(path, true);
}

Handle openExisting(const std::string &path)
{
    // Pipes and devices pass here, unlike in openForReading(); folders are still refused.
    return openForReadingIf(path, false);
}

Handle createForWriting(const std::string &path)
{
    // O_TRUNC empties an existing file during the open itself, so CopyTarget compares identities
    // before calling this.
    return openWith(path, O_WRONLY | O_CREAT | O_TRUNC);
}

std::uint64_t sizeOf(Handle handle)
{
    struct stat status;
    if (::fstat(handle, &status) != 0)
        raiseErrno();
    return static_cast<std::uint64_t>(status.st_size);
}

std::size_t readSome(Handle handle, char *buffer, std::size_t size)
{
    ssize_t done;
    do
        done = ::read(handle, buffer, size);
    while (done < 0 && errno == EINTR);
    if (done < 0)
        raiseErrno();
    // May be less than `size` before the end of the file; only 0 marks the end.
    return static_cast<std::size_t>(done);
}

// A negative offset writes at the descriptor's own position and moves it; any other writes at that
// place and leaves the position alone. If the system takes 60 of 100 bytes at offset 1000, the
// next round writes 40 at 1060. A result below `size` means failure, with the cause in errno.
std::size_t writeFully(Handle handle, const void *bytes, std::size_t size, std::int64_t offset)
{
    const auto *from = static_cast<const char *>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = offset < 0
            ? ::write(handle, from + done, size - done)
            : ::pwrite(handle, from + done, size - done, off_t(offset) + off_t(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A count of 0 sets no errno, so one is supplied for the caller to read.
            if (count == 0)
                errno = ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    return done;
}

void writeAll(Handle handle, const char *bytes, std::size_t size)
{
    // ENOSPC, a write that made no progress, reads "disk full".
    if (writeFully(handle, bytes, size) < size)
        raiseErrno();
}

void closeFile(Handle handle)
{
    // Not retried on EINTR: Linux has released the descriptor either way.
    if (::close(handle) != 0 && errno != EINTR)
        raiseErrno();
}

void closeQuietly(Handle handle) noexcept
{
    ::close(handle);
}

Identity identityOf(Handle handle)
{
    struct stat status;
    if (::fstat(handle, &status) != 0)
        raiseErrno();
    return identityOf(status);
}

std::optional<Identity> identityOf(const std::string &path)
{
    struct stat status;
    // stat() follows symbolic links, so a link and its target count as the same file. Every
    // failure, not just a missing file, gives the empty result.
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return identityOf(status);
}

#endif

} // namespace sysfile
