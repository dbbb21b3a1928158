/*
 * Copies text one byte at a time from a source to a target, each with its own buffer and file
 * handle. The source records its file's identity when it opens, and the target takes a copy of it,
 * so that it can refuse to cut that same file. Callers loop over next() and put(), or let
 * characterCopy() do so, and must then close the target: its destructor releases the handles
 * without writing what is still buffered. The name checks at the end work on paths alone and open
 * nothing through these classes.
 */
#include "charcopy.h"

#include "fileerror.h"
#include "sysfile.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {
constexpr std::size_t bufferSize = 128;
constexpr char endOfText = 0x1A;

// An open handle that is released when its owner goes, whatever happened.
class OwnedHandle
{
public:
    OwnedHandle() = default;
    explicit OwnedHandle(sysfile::Handle handle)
        : m_handle(handle)
    { }
    ~OwnedHandle() { release(); }
    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;

    bool isOpen() const { return m_handle.has_value(); }
    sysfile::Handle get() const { return *m_handle; }
    // The handle held before is closed first, and a failure of that close goes unreported.
    void reset(sysfile::Handle handle)
    {
        release();
        m_handle = handle;
    }
    // Closes and reports a failure; the handle is given up either way.
    void close()
    {
        if (!m_handle)
            return;
        const sysfile::Handle handle = *m_handle;
        // Given up before the call that may throw, so the destructor cannot close the same handle
        // a second time.
        m_handle.reset();
        sysfile::closeFile(handle);
    }

private:
    void release() noexcept
    {
        if (m_handle)
            sysfile::closeQuietly(*m_handle);
        m_handle.reset();
    }
    std::optional<sysfile::Handle> m_handle;
};
} // namespace

struct CopySource::Private
{
    std::string path;
    OwnedHandle file;
    sysfile::Identity identity;
    std::array<char, bufferSize> buffer {};
    std::size_t filled = 0;
    // Bytes from `taken` up to `filled` are still to be handed out; when the two are equal, next()
    // reads again.
    std::size_t taken = 0;
    bool ended = false;
};

CopySource::CopySource(const std::string &path)
    : d(std::make_unique<Private>())
{
    d->path = path;
    d->file.reset(sysfile::openForReading(path));
    // Taken from the open handle rather than the path, so it belongs to the file being read even
    // if the path is later given to another.
    d->identity = sysfile::identityOf(d->file.get());
}

CopySource::~CopySource() = default;

bool CopySource::next(char &byte)
{
    if (d->ended)
        return false;
    if (d->taken == d->filled) {
        d->filled = sysfile::readSome(d->file.get(), d->buffer.data(), d->buffer.size());
        d->taken = 0;
        if (d->filled == 0) {
            d->ended = true;
            return false;
        }
    }
    const char candidate = d->buffer[d->taken++];
    // The marker is not handed out, and `ended` keeps later calls at false: "ab", 0x1A, "cd"
    // yields a and b, and the buffered "cd" is dropped.
    if (candidate == endOfText) {
        d->ended = true;
        return false;
    }
    byte = candidate;
    return true;
}

void CopySource::close()
{
    d->file.close();
}

const std::string &CopySource::path() const
{
    return d->path;
}

struct CopyTarget::Private
{
    std::string path;
    sysfile::Identity sourceIdentity;
    // Only open for reading until the first byte arrives (openExisting).
    OwnedHandle reading;
    OwnedHandle writing;
    std::array<char, bufferSize> buffer {};
    std::size_t filled = 0;

    // Creates or cuts the file, refusing the source itself before anything is cut:
    // without sharing locks this is what keeps the source whole.
    void createForWriting()
    {
        // A path with no file behind it gives an empty optional, which equals no identity, so a
        // new file passes this check.
        if (sysfile::identityOf(path) == sourceIdentity)
            throw EInOutError(FileErrorCode::SharingViolation);
        writing.reset(sysfile::createForWriting(path));
        reading.close();
    }

    void flush()
    {
        sysfile::writeAll(writing.get(), buffer.data(), filled);
        filled = 0;
    }
};

CopyTarget::CopyTarget(std::unique_ptr<Private> d)
    : d(std::move(d))
{ }

CopyTarget CopyTarget::create(const std::string &path, const CopySource &source)
{
    auto d = std::make_unique<Private>();
    d->path = path;
    d->sourceIdentity = source.d->identity;
    d->createForWriting();
    return CopyTarget(std::move(d));
}

CopyTarget CopyTarget::openExisting(const std::string &path, const CopySource &source)
{
    auto d = std::make_unique<Private>();
    d->path = path;
    d->sourceIdentity = source.d->identity;
    d->reading.reset(sysfile::openExisting(path));
    return CopyTarget(std::move(d));
}

CopyTarget::~CopyTarget() = default;
CopyTarget::CopyTarget(CopyTarget &&) noexcept = default;
CopyTarget &CopyTarget::operator=(CopyTarget &&) noexcept = default;

void CopyTarget::put(char byte)
{
    // True at the first byte after openExisting(); create() has opened the file already. It would
    // also be true after close(), and the file would be cut again, so no put() may follow close().
    if (!d->writing.isOpen())
        d->createForWriting();
    d->buffer[d->filled++] = byte;
    // A text of 300 bytes is flushed here twice, 128 bytes each time, and the last 44 wait for
    // close().
    if (d->filled == d->buffer.size())
        d->flush();
}

void CopyTarget::close()
{
    // A target from openExisting() that received no byte has no writing handle, so nothing is
    // flushed and the file keeps its content.
    if (d->writing.isOpen() && d->filled > 0)
        d->flush();
    d->writing.close();
    d->reading.close();
}

// Leaves both files open: the caller still has to close the target to get the last bytes written.
void characterCopy(CopySource &source, CopyTarget &target)
{
    char byte;
    while (source.next(byte))
        target.put(byte);
}

void checkFileName(const std::string &path)
{
    const bool blank = std::all_of(path.begin(), path.end(), [](char c) { return c == ' '; });
    // Without a slash, rfind() gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    // A path ending in a slash leaves an empty name, which is refused.
    const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    const bool unlisted
        = name.empty() || name.front() == '.' || name.back() == ' ' || name.back() == '.';
    if (blank || unlisted || path.find_first_of("*?") != std::string::npos)
        throw EInOutError(FileErrorCode::InvalidName);
}

bool isSameFile(const std::string &a, const std::string &b)
{
    // Two missing files would compare equal as empty optionals, so the first must exist before the
    // comparison counts.
    const auto first = sysfile::identityOf(a);
    return first && first == sysfile::identityOf(b);
}
