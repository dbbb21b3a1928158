#include "files/atomicsave.h"

#include "fileerror.h"
#include "takes/take.h"
#include "userfolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string temporaryPrefix = ".larkhaven-save-";
constexpr size_t temporarySuffixLength = 6;

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string flushFolder(const std::string &folder)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return systemFailure("Cannot open the folder");
    const bool flushed = fsync(descriptor) == 0;
    std::string failure = flushed ? std::string() : systemFailure("Cannot flush the folder");
    close(descriptor);
    return failure;
}

// Where running saves record their temporaries; "" without a home.
std::string recordFolder()
{
    const std::string state = stateHome();
    return state.empty() ? std::string() : state + "/larkhaven/saving";
}

bool makeFolders(const std::string &path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

bool isOurTemporary(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos)
        return false;
    const std::string name = path.substr(slash + 1);
    return name.size() == temporaryPrefix.size() + temporarySuffixLength
        && name.compare(0, temporaryPrefix.size(), temporaryPrefix) == 0;
}

// A temporary file beside the target, with a short name of its own (the
// target's name may already be as long as a name can be), recorded in the
// record folder before it exists and locked there until it is gone. The
// record is named as the temporary's suffix and holds its path, a NUL and
// the target's path.
class SaveTemporary
{
public:
    SaveTemporary(const std::string &folder, const std::string &target)
        : m_target(target)
    {
        const std::string records = recordFolder();
        const bool recording = !records.empty() && makeFolders(records);
        static constexpr char letters[]
            = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_descriptor < 0; ++attempt) {
            std::string suffix;
            for (size_t i = 0; i < temporarySuffixLength; ++i)
                suffix += letters[random() % (sizeof letters - 1)];
            m_path = folder + "/" + temporaryPrefix + suffix;
            // Without a record the save still goes on: only the clean-up
            // after a crash is lost.
            if (recording && !writeRecord(records + "/" + suffix) && errno == EEXIST)
                continue;
            m_descriptor = open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            m_created = m_descriptor >= 0;
            if (!m_created) {
                const int error = errno;
                dropRecord();
                errno = error;
                if (error != EEXIST)
                    return;
            }
        }
    }
    ~SaveTemporary()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        if (m_created && !m_renamed)
            unlink(m_path.c_str());
        dropRecord();
    }
    SaveTemporary(const SaveTemporary &) = delete;
    SaveTemporary &operator=(const SaveTemporary &) = delete;

    int descriptor() const { return m_descriptor; }
    // Closes the file, reporting a failure of the close.
    bool close()
    {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        return ::close(descriptor) == 0;
    }
    bool renameOver(const std::string &target)
    {
        m_renamed = rename(m_path.c_str(), target.c_str()) == 0;
        return m_renamed;
    }

private:
    bool writeRecord(const std::string &record)
    {
        m_recordDescriptor = open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_recordDescriptor < 0)
            return false;
        m_record = record;
        const std::string content = m_path + '\0' + m_target;
        if (flock(m_recordDescriptor, LOCK_EX) != 0
            || write(m_recordDescriptor, content.data(), content.size())
                != ssize_t(content.size())) {
            dropRecord();
            return false;
        }
        return true;
    }
    void dropRecord()
    {
        if (m_recordDescriptor < 0)
            return;
        unlink(m_record.c_str());
        ::close(m_recordDescriptor);
        m_recordDescriptor = -1;
    }

    std::string m_target;
    std::string m_path;
    int m_descriptor = -1;
    bool m_created = false;
    bool m_renamed = false;
    std::string m_record;
    int m_recordDescriptor = -1;
};

std::string replaceAtomically(const std::string &target, mode_t mode, const Take &take)
{
    // Recorded with its full path: the next start may have another folder.
    char *folder = realpath(folderOf(target).c_str(), nullptr);
    if (!folder)
        return systemFailure("Cannot create a temporary file");
    const std::string absoluteFolder = folder;
    std::free(folder);
    SaveTemporary temporary(absoluteFolder,
                            absoluteFolder + "/" + target.substr(target.rfind('/') + 1));
    if (temporary.descriptor() < 0)
        return systemFailure("Cannot create a temporary file");

    std::string failure;
    if (fchmod(temporary.descriptor(), mode) != 0)
        failure = systemFailure("Cannot set the permissions");
    if (failure.empty())
        failure = take.saveTo(temporary.descriptor());
    if (failure.empty() && fsync(temporary.descriptor()) != 0)
        failure = systemFailure("Cannot flush the file");
    if (!temporary.close() && failure.empty())
        failure = systemFailure("Cannot close the file");
    if (failure.empty() && !temporary.renameOver(target))
        failure = systemFailure("Cannot replace the file");
    if (!failure.empty())
        return failure;
    return flushFolder(absoluteFolder);
}

// Writes the take through the file's own inode, so every name of it shows
// the new take. The old content goes first: libsndfile takes the length of
// the file it writes into for the sound's. A failure half-way leaves the file
// damaged, with the take still in memory to be saved again.
std::string saveInPlace(const std::string &target, const Take &take)
{
    const int descriptor = open(target.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return systemFailure("Cannot write the file");
    std::string failure;
    if (ftruncate(descriptor, 0) != 0)
        failure = systemFailure("Cannot write the file");
    if (failure.empty())
        failure = take.saveTo(descriptor);
    if (failure.empty() && fsync(descriptor) != 0)
        failure = systemFailure("Cannot flush the file");
    if (close(descriptor) != 0 && failure.empty())
        failure = systemFailure("Cannot close the file");
    return failure;
}

// What a record left by a save names, when it is one of ours: a temporary
// of the record's own suffix, in its target's folder, reached through no
// symbolic link. "" otherwise.
std::string abandonedTemporary(const std::string &recordName, const std::string &content)
{
    const size_t end = content.find('\0');
    if (end == std::string::npos)
        return {};
    const std::string temporary = content.substr(0, end);
    const std::string target = content.substr(end + 1);
    if (!isOurTemporary(temporary) || !temporary.ends_with("/" + temporaryPrefix + recordName)
        || target.find('\0') != std::string::npos || folderOf(target) != folderOf(temporary))
        return {};
    char *resolved = realpath(folderOf(temporary).c_str(), nullptr);
    const bool direct = resolved && folderOf(temporary) == resolved;
    std::free(resolved);
    struct stat leftover
    {
    };
    if (!direct || lstat(temporary.c_str(), &leftover) != 0 || !S_ISREG(leftover.st_mode))
        return {};
    return temporary;
}

} // namespace

std::string saveAtomically(const std::string &path, const Take &take)
{
    std::string target = path;
    struct stat link
    {
    };
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char *resolved = realpath(path.c_str(), nullptr);
        if (!resolved)
            return systemFailure("Cannot follow the link");
        target = resolved;
        std::free(resolved);
    }

    mode_t mode = 0;
    struct stat status
    {
    };
    if (stat(target.c_str(), &status) == 0) {
        // A read-only file must stay as it is, although renaming over it would work.
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return systemFailure("Cannot write the file");
        // A new file would split the names apart, and a folder the user may
        // not write takes no new file.
        if (status.st_nlink > 1
            || faccessat(AT_FDCWD, folderOf(target).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return saveInPlace(target, take);
        mode = status.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    return replaceAtomically(target, mode, take);
}

void removeAbandonedSaveFiles()
{
    timespec started {};
    clock_gettime(CLOCK_REALTIME, &started);
    const std::string records = recordFolder();
    DIR *folder = records.empty() ? nullptr : opendir(records.c_str());
    if (!folder)
        return;
    while (const dirent *entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string record = records + "/" + entry->d_name;
        // Never waits on what is not a plain file (a FIFO would block the open).
        const int descriptor = open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        struct stat status
        {
        };
        const bool earlier = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
            && (status.st_mtim.tv_sec < started.tv_sec
                || (status.st_mtim.tv_sec == started.tv_sec
                    && status.st_mtim.tv_nsec < started.tv_nsec));
        // A save still running holds its record locked.
        if (earlier && flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            char content[2 * 4097] = {};
            const ssize_t length = read(descriptor, content, sizeof content);
            const std::string temporary = abandonedTemporary(
                entry->d_name, std::string(content, size_t(std::max<ssize_t>(length, 0))));
            if (!temporary.empty())
                unlink(temporary.c_str());
            unlink(record.c_str());
        }
        close(descriptor);
    }
    closedir(folder);
}
