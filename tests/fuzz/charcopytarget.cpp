// Arbitrary bytes as the template and as the file it is copied over, checked
// against the copy's rules: the text ends at the first 0x1A, the source's own
// file is refused with code 32, and an empty template leaves an existing
// target whole.
//
// Input: one byte of mode bits, two bytes of template length (little endian,
// cut to what follows), the template, then the target's old bytes.
#include "fuzzcheck.h"
#include "fuzztargets.h"

#include "charcopy.h"
#include "fileerror.h"
#include "tempdir.h"

#include <filesystem>
#include <string>

namespace {

enum ModeBit : uint8_t {
    OpenExisting = 1, // the target is opened and re-created at the first byte
    SameFile = 2, // the target is the source under a second name
    NoTarget = 4, // the target does not exist yet
};

// The code of the pass's failure, 0 when it succeeded.
int copyPass(const std::string &source, const std::string &target, bool openExisting)
{
    try {
        CopySource from(source);
        CopyTarget to = openExisting ? CopyTarget::openExisting(target, from)
                                     : CopyTarget::create(target, from);
        characterCopy(from, to);
        from.close();
        to.close();
        return 0;
    } catch (const EInOutError &error) {
        return error.ErrorCode;
    }
}

} // namespace

int fuzzCharacterCopy(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t mode = data[0];
    const std::string rest(reinterpret_cast<const char *>(data) + 3, size - 3);
    const size_t split = (size_t(data[1]) | size_t(data[2]) << 8) % (rest.size() + 1);
    const std::string templateBytes = rest.substr(0, split);
    const std::string oldBytes = rest.substr(split);
    const std::string text = templateBytes.substr(0, templateBytes.find('\x1A'));
    const bool openExisting = mode & OpenExisting;
    const bool sameFile = mode & SameFile;
    const bool noTarget = !sameFile && (mode & NoTarget);

    const TempDir folder;
    const std::string source = folder.write("dontdel", templateBytes);
    const std::string target = folder.file("take.wav");
    if (sameFile)
        std::filesystem::create_hard_link(source, target);
    else if (!noTarget)
        folder.write("take.wav", oldBytes);

    const int failure = copyPass(source, target, openExisting);
    require(readBytes(source) == templateBytes, "the template stays whole");
    if (sameFile) {
        const bool nothingToWrite = openExisting && text.empty();
        require(failure == (nothingToWrite ? 0 : FileErrorCode::SharingViolation),
                "the template copied onto itself fails with code 32");
    } else if (noTarget && openExisting) {
        require(failure == FileErrorCode::NotFound, "a missing target is not found");
        require(!std::filesystem::exists(target), "a missing target is not made");
    } else {
        require(failure == 0, "a copy between two files succeeds");
        const bool keepsOld = openExisting && text.empty();
        require(readBytes(target) == (keepsOld ? oldBytes : text),
                keepsOld ? "an empty template leaves the target whole"
                         : "the target holds the template's text up to its first 0x1A");
    }
    return 0;
}
