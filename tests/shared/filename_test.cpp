/*
 * Checks the two questions asked about paths: whether a name is acceptable at all, and whether two
 * names lead to one file. The first looks at the text alone, so its paths need not exist; the
 * second needs real files and links in a temporary folder.
 */
#include "charcopy.h"
#include "fileerror.h"
#include "tempdir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// A path as typed and whether checkFileName should let it pass.
struct NameCase
{
    const char *path;
    bool valid;
};

TEST(CheckFileName, RefusesEmptyBlankWildcardAndUnlistedNames)
{
    const NameCase cases[] = {
        {"", false},
        {" ", false},
        {"   ", false},
        {"*.wav", false},
        {"take?.wav", false},
        {"/home/user/music/*", false},
        {"take.wav", true},
        {" take.wav", true},
        {"/home/user/take.wav", true},
        // Refused in any part of the path, as the file list reads such a text as a mask.
        {"/home/us*er/take.wav", false},
        // Names the file lists would not show as typed.
        {".hidden.wav", false},
        {"/home/user/.hidden.wav", false},
        {"trail.wav ", false},
        {"trail.wav.", false},
        {"/home/user/..", false},
        {"/home/user/", false},
        {"/home/user/.config/take.wav", true},
        {"take[1].wav", true},
        {"a;b.wav", true},
        {"take.wav.bak", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        if (c.valid) {
            EXPECT_NO_THROW(checkFileName(c.path));
        } else {
            // Caught by hand because the code and the message are both checked, which EXPECT_THROW
            // would not allow.
            try {
                checkFileName(c.path);
                // Not fatal, so the remaining names are still tried.
                ADD_FAILURE() << "accepted";
            } catch (const EInOutError &error) {
                EXPECT_EQ(error.ErrorCode, 3);
                EXPECT_STREQ(error.what(), "Invalid filename");
            }
        }
    }
}

TEST(IsSameFile, ComparesFilesNotNames)
{
    TempDir dir;
    const std::string file = dir.write("a", "x");
    // Has the same content as the first file, so a comparison by content would wrongly call them
    // the same.
    const std::string other = dir.write("b", "x");
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_symlink(file, dir.file("link"));
    // A hard link has a path of its own that resolves to itself, so comparing resolved paths would
    // miss it.
    std::filesystem::create_hard_link(file, dir.file("hard"));

    EXPECT_TRUE(isSameFile(file, file));
    EXPECT_TRUE(isSameFile(file, dir.file("sub/../a")));
    EXPECT_TRUE(isSameFile(file, dir.file("link")));
    EXPECT_TRUE(isSameFile(file, dir.file("hard")));
    EXPECT_FALSE(isSameFile(file, other));
    EXPECT_FALSE(isSameFile(file, dir.file("missing")));
    // Equal names are not enough: with no file behind them the answer is false.
    EXPECT_FALSE(isSameFile(dir.file("missing"), dir.file("missing")));
}

} // namespace
