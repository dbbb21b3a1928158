/*
 * Pins down how error numbers become messages, from two directions. The first test starts from the
 * program's own codes, the second from errno values that fromSystemError translates first. Both
 * compare ErrorCode as well as the text, because equal numbers can carry different messages
 * depending on where they came from.
 */
#include "fileerror.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

struct MessageCase
{
    int code;
    const char *message;
};

// Codes without a text fall back to "I/O error" and the number; 1 and 103 check this next to and
// between codes that have one.
TEST(FileError, MessageTable)
{
    const MessageCase cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {32, "I/O error 32"},
        {112, "I/O error 112"},
        {1, "I/O error 1"},
        {103, "I/O error 103"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(fileErrorMessage(c.code), c.message);
        const EInOutError error(c.code);
        EXPECT_EQ(error.ErrorCode, c.code);
        // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(error.what(), c.message);
    }
}

struct SystemErrorCase
{
    int systemError;
    int code;
    const char *message;
};

// Several errno values may share one code: ENOTDIR and ENAMETOOLONG both become 3. A full disk
// becomes 112, not the 101 that reads "Disk full".
TEST(FileError, SystemErrorsMapToTheTable)
{
    const SystemErrorCase cases[] = {
        {ENOENT, 2, "File not found"},
        {ENOTDIR, 3, "Invalid filename"},
        {ENAMETOOLONG, 3, "Invalid filename"},
        {EMFILE, 4, "Too many open files"},
        {ENFILE, 4, "Too many open files"},
        {EACCES, 5, "File access denied"},
        {EPERM, 5, "File access denied"},
        {EROFS, 5, "File access denied"},
        {EISDIR, 5, "File access denied"},
        {ENOSPC, 112, "I/O error 112"},
        {EFBIG, 112, "I/O error 112"}, // past the file size limit: the disk is full for us
        // Errors without a row keep their own number and never reach the table,
        // though EIO is 5 and ENXIO 6 on Linux.
        {EIO, EIO, "I/O error 5"},
        {ENXIO, ENXIO, "I/O error 6"},
        {EBUSY, EBUSY, "I/O error 16"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.systemError);
        const EInOutError error = EInOutError::fromSystemError(c.systemError);
        EXPECT_EQ(error.ErrorCode, c.code);
        EXPECT_STREQ(error.what(), c.message);
    }
}

} // namespace
