#pragma once

#include <memory>
#include <string>

// The template copy, in steps its callers interleave with their own work.
// Bytes are read through a 128-byte buffer up to the source's end or its first
// byte 0x1A, and written unchanged through a 128-byte buffer. Every failure
// raises EInOutError and closes what was opened.

class CopySource
{
public:
    // Opens an existing file for reading.
    explicit CopySource(const std::string &path);
    ~CopySource();
    CopySource(const CopySource &) = delete;
    CopySource &operator=(const CopySource &) = delete;

    // The next byte; false at the end of the text (physical end or 0x1A).
    bool next(char &byte);
    void close();

    const std::string &path() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
    friend class CopyTarget;
};

class CopyTarget
{
public:
    // Creates or truncates the file now. Fails with the sharing error (32)
    // when the path names the same file as the source, before anything is cut.
    static CopyTarget create(const std::string &path, const CopySource &source);
    // Opens an existing file for reading; it is re-created empty only when the
    // first byte is written, so a copy of nothing leaves it whole.
    static CopyTarget openExisting(const std::string &path, const CopySource &source);

    ~CopyTarget();
    CopyTarget(CopyTarget &&) noexcept;
    CopyTarget &operator=(CopyTarget &&) noexcept;

    void put(char byte);
    // Writes the last buffered bytes and closes; a short write is "disk full".
    void close();

private:
    struct Private;
    explicit CopyTarget(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

// Copies the rest of the source's text into the target.
void characterCopy(CopySource &source, CopyTarget &target);

// Raises the invalid-name error (3) for a name the platform refuses: empty,
// only blanks, or holding a wildcard anywhere in its path; and for a file name
// the file lists would not show as typed: one that starts with a dot (hidden)
// or ends in a blank or a dot (Windows drops those, so it would look like
// another file's name).
void checkFileName(const std::string &path);

// True when both paths name one existing file (same device and inode).
bool isSameFile(const std::string &a, const std::string &b);
