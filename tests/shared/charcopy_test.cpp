/*
 * Runs one character copy after another through real files and checks both the bytes left on disk
 * and the message of any failure. Each pass goes through copyPass, which turns an EInOutError into
 * its text, so success and failure are compared as plain strings. CharacterCopy feeds a table of
 * sources through both ways of opening the target, and CopyFailure runs each of its tests once per
 * TargetMode. The permission tests set up modes first, drop rights only around the pass, and read
 * the results after the rights are back.
 */
#include "charcopy.h"
#include "fileerror.h"
#include "tempdir.h"
#include "unprivileged.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Create may make the target or replace it; OpenExisting demands that it is already there and
// leaves it alone when nothing is copied.
enum class TargetMode { Create, OpenExisting };

// The result also ends up in test names, where GoogleTest accepts only letters, digits and
// underscores.
const char *modeName(TargetMode mode)
{
    return mode == TargetMode::Create ? "Create" : "OpenExisting";
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// TargetMode.
void PrintTo(TargetMode mode, std::ostream *out)
{
    *out << modeName(mode);
}

// The pass as both programs run it: source, target, copy, close both. Returns
// the failure's message, or "" on success.
std::string copyPass(const std::string &source, const std::string &target, TargetMode mode)
{
    // Both closes belong inside the try, because a short copy may meet its write error only at
    // close. Exceptions of other types pass through and fail the test.
    try {
        // The source opens first, so a missing or refused source is reported before the target is
        // touched.
        CopySource from(source);
        CopyTarget to = mode == TargetMode::Create ? CopyTarget::create(target, from)
                                                   : CopyTarget::openExisting(target, from);
        characterCopy(from, to);
        from.close();
        to.close();
        return "";
    } catch (const EInOutError &error) {
        return error.what();
    }
}

// Every byte value but 0x1A, repeated to the length asked for.
std::string textBytes(std::size_t length)
{
    // The values cycle from 0 with 0x1A left out, so a full cycle is 255 bytes long: offset 25
    // holds 0x19, offset 26 holds 0x1B, and offset 255 starts again at 0. A shorter result is
    // always a prefix of a longer one, which lets the table give textBytes(10) as the copy of
    // withEndAt(10, 300).
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < length; ++i) {
        if (char(i) != 0x1A)
            bytes += char(i);
    }
    return bytes;
}

// The offset must be below the length, as the byte is replaced in place without a bounds check.
std::string withEndAt(std::size_t offset, std::size_t length)
{
    std::string bytes = textBytes(length);
    bytes[offset] = 0x1A;
    return bytes;
}

// One source and the bytes expected from it; copied is shorter than source when an end mark cuts
// the text.
struct CopyCase
{
    const char *name;
    std::string source;
    std::string copied;
};

// Test names show the case, not its bytes.
void PrintTo(const CopyCase &c, std::ostream *out)
{
    *out << c.name;
}

// The lengths sit around a 128-byte buffer: a source of exactly one or two buffers, and an end
// mark at offset 128, the first byte of the second. The last row gives its length of 4 explicitly,
// since a string built from the bare literal would stop at the leading NUL.
const CopyCase copyCases[] = {
    {"Empty", "", ""},
    {"ThreeHundredBytes", textBytes(300), textBytes(300)},
    {"EndMarkAtTen", withEndAt(10, 300), textBytes(10)},
    {"EndMarkFirst", withEndAt(0, 50), ""},
    {"LineEndsUnchanged", "a\r\nb\nc\rd\n\r", "a\r\nb\nc\rd\n\r"},
    {"ExactlyOneBuffer", textBytes(128), textBytes(128)},
    {"TwoBuffers", textBytes(256), textBytes(256)},
    {"EndMarkOpensSecondBuffer", withEndAt(128, 200), textBytes(128)},
    {"EndMarkInSecondBuffer", withEndAt(150, 400), textBytes(150)},
    {"NulAndHighBytes", std::string("\0\xff\x1b\x19", 4), std::string("\0\xff\x1b\x19", 4)},
};

class CharacterCopy : public ::testing::TestWithParam<CopyCase>
{
protected:
    TempDir dir;
};

// The old target is 43 bytes long, more than the copies of 0, 4 and 10 bytes, so a target that was
// not cut to length would show its old tail. The source is read back too, as the pass must not
// change it.
TEST_P(CharacterCopy, CreateWritesTheTextBeforeTheEndMark)
{
    const std::string source = dir.write("source", GetParam().source);
    const std::string target = dir.write("target", "old content that is longer than some copies");
    EXPECT_EQ(copyPass(source, target, TargetMode::Create), "");
    EXPECT_EQ(readBytes(target), GetParam().copied);
    EXPECT_EQ(readBytes(source), GetParam().source);
}

// The target must exist afterwards even for the two rows that copy nothing; readBytes alone could
// not tell, as it gives the same result for an empty and a missing file.
TEST_P(CharacterCopy, CreateMakesAMissingTarget)
{
    const std::string source = dir.write("source", GetParam().source);
    EXPECT_EQ(copyPass(source, dir.file("new"), TargetMode::Create), "");
    EXPECT_TRUE(std::filesystem::exists(dir.file("new")));
    EXPECT_EQ(readBytes(dir.file("new")), GetParam().copied);
}

// The rows Empty and EndMarkFirst keep the old target whole; in the other rows the copy replaces
// it completely, with no tail of the old bytes.
TEST_P(CharacterCopy, OpenExistingReplacesOnlyWhenSomethingIsCopied)
{
    const std::string old = "old content that is longer than some copies";
    const std::string source = dir.write("source", GetParam().source);
    const std::string target = dir.write("target", old);
    EXPECT_EQ(copyPass(source, target, TargetMode::OpenExisting), "");
    EXPECT_EQ(readBytes(target), GetParam().copied.empty() ? old : GetParam().copied);
}

INSTANTIATE_TEST_SUITE_P(Cases, CharacterCopy, ::testing::ValuesIn(copyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// GoogleTest builds a new fixture for each test and mode, so no folder or leftover file is shared
// between them.
class CopyFailure : public ::testing::TestWithParam<TargetMode>
{
protected:
    TempDir dir;
    const std::string old = "the target's own bytes";
};

TEST_P(CopyFailure, MissingSourceLeavesTargetUntouched)
{
    const std::string target = dir.write("target", old);
    EXPECT_EQ(copyPass(dir.file("missing"), target, GetParam()), "File not found");
    EXPECT_EQ(readBytes(target), old);
}

TEST_P(CopyFailure, FolderAsSource)
{
    std::filesystem::create_directory(dir.file("folder"));
    const std::string target = dir.write("target", old);
    EXPECT_EQ(copyPass(dir.file("folder"), target, GetParam()), "File access denied");
    EXPECT_EQ(readBytes(target), old);
}

// A pipe would hold the window in open() until some writer came; /dev/zero
// would fill the target's disk. Neither is a file to copy.
TEST_P(CopyFailure, SourceThatIsNoRegularFileIsRefusedAtOnce)
{
    // Asserted, because without the pipe the pass would fail as a missing file and the test would
    // say nothing about pipes.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.file("zero"));
    const std::string target = dir.write("target", old);
    for (const std::string &source : {dir.file("pipe"), dir.file("zero")}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(copyPass(source, target, GetParam()), "File access denied");
        EXPECT_EQ(readBytes(target), old);
    }
}

TEST_P(CopyFailure, FolderAsTarget)
{
    const std::string source = dir.write("source", "abc");
    std::filesystem::create_directory(dir.file("folder"));
    // A folder opens for reading on Linux; re-creating it for writing is refused.
    EXPECT_EQ(copyPass(source, dir.file("folder"), GetParam()), "File access denied");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
}

// Three spellings of one file: its own path, a symbolic link and a detour through a subfolder. The
// clash has to be noticed before the target is emptied, or the source would lose its bytes. Code
// 32 has no text of its own, hence the numbered message.
TEST_P(CopyFailure, SameFileIsASharingErrorAndKeepsTheBytes)
{
    const std::string source = dir.write("template", "RIFF template bytes");
    // The folder must really exist, because the system looks up "sub" before it follows the "..".
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_symlink(source, dir.file("link"));
    for (const std::string &target : {source, dir.file("link"), dir.file("sub/../template")}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(copyPass(source, target, GetParam()), "I/O error 32");
        EXPECT_EQ(readBytes(source), "RIFF template bytes");
    }
}

// A missing parent gives the same message as a missing file, and the pass must not create the
// folder on its own.
TEST_P(CopyFailure, TargetFolderMissing)
{
    const std::string source = dir.write("source", "abc");
    EXPECT_EQ(copyPass(source, dir.file("nowhere/target"), GetParam()), "File not found");
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
}

TEST_P(CopyFailure, UnreadableSource)
{
    // The temporary folder is made for its owner alone; unless it is opened, "nobody" would be
    // stopped at the folder and the file's own mode would go untested.
    openToEveryone(dir.path());
    const std::string source = dir.write("source", "abc");
    const std::string target = dir.write("target", old);
    chmod(source.c_str(), 0);
    // The target is writable for everyone, so only the source can cause the refusal.
    chmod(target.c_str(), 0666);
    std::string message;
    {
        // Confined to a block so that the checks below run with the original rights again.
        Unprivileged asNobody;
        message = copyPass(source, target, GetParam());
    }
    EXPECT_EQ(message, "File access denied");
    EXPECT_EQ(readBytes(target), old);
}

TEST_P(CopyFailure, ReadOnlyTargetKeepsItsContent)
{
    openToEveryone(dir.path());
    const std::string source = dir.write("source", "abc");
    const std::string target = dir.write("target", old);
    // Set explicitly so that the source is readable whatever the umask, leaving the target's 0444
    // as the one obstacle.
    chmod(source.c_str(), 0644);
    chmod(target.c_str(), 0444);
    std::string message;
    {
        Unprivileged asNobody;
        message = copyPass(source, target, GetParam());
    }
    EXPECT_EQ(message, "File access denied");
    EXPECT_EQ(readBytes(target), old);
}

// Writes to /dev/full fail with ENOSPC, which is reported as code 112. The 300 bytes overflow the
// buffer during the copy, while the 3 bytes stay in it until close.
TEST_P(CopyFailure, DiskFull)
{
    const std::string longSource = dir.write("long", textBytes(300));
    const std::string shortSource = dir.write("short", "abc");
    // Failing when the first buffer is written out, and when the rest is at close.
    EXPECT_EQ(copyPass(longSource, "/dev/full", GetParam()), "I/O error 112");
    EXPECT_EQ(copyPass(shortSource, "/dev/full", GetParam()), "I/O error 112");
}

INSTANTIATE_TEST_SUITE_P(Modes, CopyFailure,
                         ::testing::Values(TargetMode::Create, TargetMode::OpenExisting),
                         [](const auto &info) { return modeName(info.param); });

TEST(CopyTargetCreate, RefusedFolderLeavesNothing)
{
    TempDir dir;
    openToEveryone(dir.path());
    const std::string source = dir.write("source", "abc");
    chmod(source.c_str(), 0644);
    std::filesystem::create_directory(dir.file("closed"));
    // Mode 0555 lets a user enter the folder but not add files to it.
    chmod(dir.file("closed").c_str(), 0555);
    std::string message;
    {
        Unprivileged asNobody;
        message = copyPass(source, dir.file("closed/target"), TargetMode::Create);
    }
    EXPECT_EQ(message, "File access denied");
    EXPECT_FALSE(std::filesystem::exists(dir.file("closed/target")));
}

// Opening a pipe for writing normally waits for a reader. Error 6 is Linux's ENXIO, the answer to
// a non-blocking open when there is none.
TEST(CopyTargetCreate, PipeThatNobodyReadsFailsAtOnce)
{
    const TempDir dir;
    const std::string source = dir.write("source", "abc");
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    EXPECT_EQ(copyPass(source, dir.file("pipe"), TargetMode::Create), "I/O error 6");
}

TEST(CopyTargetOpenExisting, MissingTarget)
{
    TempDir dir;
    const std::string source = dir.write("source", "abc");
    EXPECT_EQ(copyPass(source, dir.file("missing"), TargetMode::OpenExisting), "File not found");
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

// Write permission is not enough here: OpenExisting is refused on a target with mode 0222, which
// can be written but not read.
TEST(CopyTargetOpenExisting, UnreadableTarget)
{
    TempDir dir;
    openToEveryone(dir.path());
    const std::string source = dir.write("source", "abc");
    const std::string target = dir.write("target", "old");
    chmod(source.c_str(), 0644);
    chmod(target.c_str(), 0222);
    std::string message;
    {
        Unprivileged asNobody;
        message = copyPass(source, target, TargetMode::OpenExisting);
    }
    EXPECT_EQ(message, "File access denied");
    EXPECT_EQ(readBytes(target), "old");
}

// With nothing to copy, the pass succeeds on a target that it could not have written, so write
// access is needed only once there are bytes to store.
TEST(CopyTargetOpenExisting, EmptyTemplateNeverTouchesAReadOnlyTarget)
{
    TempDir dir;
    openToEveryone(dir.path());
    const std::string source = dir.write("source", "");
    const std::string target = dir.write("target", "old");
    chmod(source.c_str(), 0644);
    chmod(target.c_str(), 0444);
    std::string message;
    {
        Unprivileged asNobody;
        message = copyPass(source, target, TargetMode::OpenExisting);
    }
    EXPECT_EQ(message, "");
    EXPECT_EQ(readBytes(target), "old");
}

// The iterator's own descriptor is counted as well, in every call alike, so only differences
// between two counts mean anything.
std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The first failure happens with both files open, the second when the target is refused after the
// source was opened. Neither may leave a descriptor behind, though copyPass never reaches its
// close calls.
TEST(CopyFailureReleasesFiles, SoTheNextPassWorks)
{
    TempDir dir;
    const std::string source = dir.write("source", textBytes(300));
    const std::size_t before = openDescriptors();
    EXPECT_EQ(copyPass(source, "/dev/full", TargetMode::Create), "I/O error 112");
    EXPECT_EQ(copyPass(source, source, TargetMode::Create), "I/O error 32");
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(copyPass(source, dir.file("target"), TargetMode::Create), "");
    EXPECT_EQ(readBytes(dir.file("target")), textBytes(300));
}

} // namespace
