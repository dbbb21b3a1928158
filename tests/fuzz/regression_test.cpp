// Every fuzz target's entry function over its seed corpus (made by the build)
// and over the reproducers of its findings (kept in regressions/), so that
// the normal suite checks what fuzzing once found.
#include "fuzztargets.h"

#include "engines/manualaudioengine.h"
#include "tempdir.h"
#include "tmediaplayer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Target
{
    const char *name;
    int (*entry)(const uint8_t *, size_t);
};

const Target targets[] = {
    {"wave_song", fuzzWaveSong},
    {"mpeg_song", fuzzMpegSong},
    {"lyrics", fuzzLyrics},
    {"character_copy", fuzzCharacterCopy},
};

struct Input
{
    Target target;
    std::string kind; // "seed", "regression" or "open"
    std::filesystem::path file;
    std::string openFault; // why a kept reproducer still fails, "" once fixed
};

void PrintTo(const Input &input, std::ostream *out)
{
    *out << input.target.name << ' ' << input.file.string();
}

std::filesystem::path seedFolder(const Target &target)
{
    return std::filesystem::path(LARKHAVEN_BINARY_DIR) / "tests/fuzz/seeds" / target.name;
}

std::filesystem::path regressionFolder(const Target &target)
{
    return std::filesystem::path(LARKHAVEN_SOURCE_DIR) / "tests/fuzz/regressions" / target.name;
}

// TARGET/FILE -> why, from regressions/open-findings.txt.
std::map<std::string, std::string> openFindings()
{
    std::map<std::string, std::string> open;
    std::ifstream list(std::filesystem::path(LARKHAVEN_SOURCE_DIR)
                       / "tests/fuzz/regressions/open-findings.txt");
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t blank = line.find(' ');
        open[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return open;
}

std::vector<Input> inputsIn(const Target &target, const std::string &kind,
                            const std::filesystem::path &folder)
{
    std::vector<Input> inputs;
    std::error_code missing;
    for (const auto &entry : std::filesystem::directory_iterator(folder, missing))
        if (entry.is_regular_file())
            inputs.push_back({target, kind, entry.path(), {}});
    std::sort(inputs.begin(), inputs.end(),
              [](const Input &a, const Input &b) { return a.file < b.file; });
    return inputs;
}

std::vector<Input> allInputs()
{
    const std::map<std::string, std::string> open = openFindings();
    std::vector<Input> inputs;
    for (const Target &target : targets) {
        for (auto &&input : inputsIn(target, "seed", seedFolder(target)))
            inputs.push_back(std::move(input));
        for (auto &&input : inputsIn(target, "regression", regressionFolder(target))) {
            const auto fault
                = open.find(std::string(target.name) + "/" + input.file.filename().string());
            if (fault != open.end()) {
                input.kind = "open";
                input.openFault = fault->second.empty() ? "unexplained" : fault->second;
            }
            inputs.push_back(std::move(input));
        }
    }
    return inputs;
}

std::string testName(const ::testing::TestParamInfo<Input> &info)
{
    std::string name = std::string(info.param.target.name) + "_" + info.param.kind + "_"
        + info.param.file.filename().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum((unsigned char)c); }, '_');
    return name;
}

class FuzzInput : public ::testing::TestWithParam<Input>
{
};

// A broken rule aborts inside the entry function with the rule's text. A
// finding whose fault is still open must still break its rule, so that its
// fix shows here and its line in open-findings.txt goes.
TEST_P(FuzzInput, KeepsTheRules)
{
    std::ifstream file(GetParam().file, std::ios::binary);
    ASSERT_TRUE(file) << GetParam().file;
    const std::vector<char> bytes {std::istreambuf_iterator<char>(file), {}};
    const auto run = [&] {
        return GetParam().target.entry(reinterpret_cast<const uint8_t *>(bytes.data()),
                                       bytes.size());
    };
    if (GetParam().openFault.empty()) {
        EXPECT_EQ(run(), 0);
    } else {
        // The aborted child leaves its files behind: in a folder of ours.
        const TempDir childFiles;
        const char *const temporary = std::getenv("TMPDIR");
        const std::string previous = temporary ? temporary : "";
        setenv("TMPDIR", childFiles.path().c_str(), 1);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(run(), "broken rule")
            << "open fault: " << GetParam().openFault
            << "\nno longer broken: delete its line in open-findings.txt";
        if (previous.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", previous.c_str(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzInput, ::testing::ValuesIn(allInputs()), testName);

// The build made a seed corpus for every target: without one, a target's
// regression run would pass by checking nothing.
TEST(FuzzSeeds, EveryTargetHasSeeds)
{
    for (const Target &target : targets)
        EXPECT_FALSE(inputsIn(target, "seed", seedFolder(target)).empty()) << target.name;
}

// A line of open-findings.txt whose file went would mark nothing.
TEST(OpenFindings, EveryListedReproducerIsKept)
{
    for (const auto &[file, fault] : openFindings())
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(LARKHAVEN_SOURCE_DIR)
                                                     / "tests/fuzz/regressions" / file))
            << file << ": " << fault;
}

// A refused seed would leave its target fuzzing the refusal only.
TEST(FuzzSeeds, EverySongSeedOpens)
{
    for (const Target &target : targets) {
        if (target.entry != fuzzWaveSong && target.entry != fuzzMpegSong)
            continue;
        for (const Input &seed : inputsIn(target, "seed", seedFolder(target))) {
            ManualAudioEngine engine;
            TMediaPlayer player(engine);
            player.FileName = seed.file.string();
            EXPECT_NO_THROW(player.Open()) << seed.file;
        }
    }
}

} // namespace
