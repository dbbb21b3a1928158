/*
 * Replaces a take's file in one step: the permissions are settled first, the take is written and
 * flushed to a temporary neighbour, and a rename then swaps it in. Once `failure` is set the later
 * steps are skipped, except the close, so the first error is the one returned. An error up to and
 * including the rename removes the temporary file.
 */
#include "atomicsave.h"

#include "take.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// "take.wav" gives ".", "/take.wav" gives "/" and "/a/take.wav" gives "/a".
std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string systemFailure(const char *step)
{
    return std::string(step) + ": " + std::strerror(errno);
}

std::string flushFolder(const std::string &folder)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return systemFailure("Cannot open the folder");
    const bool flushed = fsync(descriptor) == 0;
    // The text is built before close, which may change errno.
    std::string failure = flushed ? std::string() : systemFailure("Cannot flush the folder");
    close(descriptor);
    return failure;
}

} // namespace

std::string saveAtomically(const std::string &path, const Take &take)
{
    mode_t mode = 0;
    struct stat status
    {
    };
    if (stat(path.c_str(), &status) == 0) {
        // A read-only file must stay as it is, although renaming over it would work.
        if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return systemFailure("Cannot write the file");
        mode = status.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is put back at once. A mask of 022 gives a
        // new file 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    const std::string folder = folderOf(path);
    std::string temporary = path + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        return systemFailure("Cannot create a temporary file");
    temporary = name.data();

    std::string failure;
    // mkstemp creates the file as 0600, so the mode has to be set explicitly.
    if (fchmod(descriptor, mode) != 0)
        failure = systemFailure("Cannot set the permissions");
    if (failure.empty())
        failure = take.saveTo(descriptor);
    if (failure.empty() && fsync(descriptor) != 0)
        failure = systemFailure("Cannot flush the file");
    if (close(descriptor) != 0 && failure.empty())
        failure = systemFailure("Cannot close the file");
    if (failure.empty() && rename(temporary.c_str(), path.c_str()) != 0)
        failure = systemFailure("Cannot replace the file");
    if (!failure.empty()) {
        unlink(temporary.c_str());
        return failure;
    }
    return flushFolder(folder);
}
