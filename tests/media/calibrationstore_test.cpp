// The calibrations kept between runs: one line per device pair in a plain
// text file, a pair's delay never given to another, a failed write losing
// none of what was kept.

#include "../shared/unprivileged.h"
#include "calibration/calibrationstore.h"
#include "statehome.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The base pair of these tests. The others are copies of it with one part changed, so a lookup
// that ignored that part would find this pair's delay.
const DevicePair speakers {"alsa_output.pci-0000_00_1f.3.analog-stereo", "analog-output-speaker",
                           "alsa_input.pci-0000_00_1f.3.analog-stereo", "analog-input-internal-mic",
                           48000};

// Takes the pair by value, so the caller's pair stays as it was and the changed copy is returned.
// The pointer to member reaches only std::string fields, which is why the rate is changed by hand
// further down.
DevicePair with(DevicePair pair, std::string DevicePair::*field, const std::string &value)
{
    pair.*field = value;
    return pair;
}

TEST(CalibrationStore, KeepsEachPairApartAndGivesItsDelayToThatPairAlone)
{
    // Must come before calibrationFile(), whose result is expected to lie under this state home.
    ScopedStateHome state;
    const std::string file = calibrationFile();
    EXPECT_EQ(file, state.path() + "/larkhaven/calibration");
    EXPECT_TRUE(loadCalibrations(file).empty()) << "nothing is kept before a first calibration";

    DevicePair headphones = with(speakers, &DevicePair::outputPort, "analog-output-headphones");
    // Names as servers give them: spaces, non-ASCII, and the separators themselves.
    const DevicePair bluetooth {"bluez_output.00_1B_66_A1_2C_3D.1", "", "Jabra Évolve\t65\\mic",
                                "headset-input\nport", 16000};
    // storeCalibration() answers with an empty string when it succeeded and with the reason when
    // it failed, so comparing with "" also prints the reason.
    ASSERT_EQ(storeCalibration(file, {speakers, 37.52}), "");
    ASSERT_EQ(storeCalibration(file, {headphones, 4.001}), "");
    ASSERT_EQ(storeCalibration(file, {bluetooth, -1.25}), "");
    // A second calibration of a pair replaces its first.
    ASSERT_EQ(storeCalibration(file, {speakers, 38.125}), "");

    // Four stores for three pairs leave three entries, since the second one for the speakers takes
    // the place of 37.52.
    const auto kept = loadCalibrations(file);
    ASSERT_EQ(kept.size(), 3u);
    // Exact comparison works because each delay here has at most three decimals, which is what the
    // file keeps: 4.001 is written as +4.001 and reads back as the same double.
    EXPECT_EQ(storedDelayMs(kept, speakers), 38.125);
    EXPECT_EQ(storedDelayMs(kept, headphones), 4.001);
    EXPECT_EQ(storedDelayMs(kept, bluetooth), -1.25);
    // Any one part of the pair differing is another pair.
    for (const DevicePair &other :
         {with(speakers, &DevicePair::output, "alsa_output.usb-Focusrite"),
          with(speakers, &DevicePair::input, "alsa_input.usb-Focusrite"),
          with(speakers, &DevicePair::inputPort, "analog-input-headset-mic"),
          with(speakers, &DevicePair::outputPort, "")}) {
        EXPECT_EQ(storedDelayMs(kept, other), std::nullopt) << other.output << " " << other.input;
    }
    DevicePair otherRate = speakers;
    otherRate.rate = 44100;
    EXPECT_EQ(storedDelayMs(kept, otherRate), std::nullopt);
}

TEST(CalibrationStore, ReadsAsPlainTextAndSkipsLinesThatDoNotRead)
{
    TempDir folder;
    // A line holds six fields split by tabs: delay, rate, output, output port, input, input port.
    // Ports may be empty, so two tabs in a row are a field and must not be merged. Of the seven
    // lines two read. The others are a comment, a delay that is no number, a rate of 0, a line of
    // four fields and an empty line. The last line reads although no newline ends it.
    const std::string file = folder.write("calibration",
                                          "# a comment\n"
                                          "+37.520\t48000\tnul\t\tdelayed\t\n"
                                          "not a number\t48000\tnul\t\tdelayed\t\n"
                                          "+1.000\t0\tnul\t\tdelayed\t\n"
                                          "+2.000\t44100\tnul\tdelayed\n"
                                          "\n"
                                          "-0.125\t44100\tnull\t\tnull.monitor\t");
    const auto kept = loadCalibrations(file);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(storedDelayMs(kept, {"nul", "", "delayed", "", 48000}), 37.52);
    EXPECT_EQ(storedDelayMs(kept, {"null", "", "null.monitor", "", 44100}), -0.125);

    // Storing writes the file anew from the entries that read, so 37.52 gives way to 120 and the
    // unreadable lines are gone afterwards.
    ASSERT_EQ(storeCalibration(file, {{"nul", "", "delayed", "", 48000}, 120.0}), "");
    const std::string text = readBytes(file);
    EXPECT_NE(text.find("+120.000\t48000\tnul\t\tdelayed\t\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("not a number"), std::string::npos) << "lines that did not read stay";
}

TEST(CalibrationStore, FailedWriteKeepsWhatWasThereAndSaysWhy)
{
    TempDir folder;
    // The folder is opened up before the user changes, so that "state" can still be created in it.
    // Root is not held back by mode bits, so the refusal below needs an ordinary user.
    openToEveryone(folder.path());
    Unprivileged user;
    const std::string file = folder.file("state/calibration");
    ASSERT_EQ(storeCalibration(file, {speakers, 37.52}), "") << "the folder is made when missing";
    // Without write permission on the folder no entry can be made or renamed in it, though the
    // file itself could still be opened for writing. The failure expected below therefore depends
    // on the store needing a new entry beside the old file.
    chmod(folder.file("state").c_str(), 0500);
    const std::string failure = storeCalibration(file, {speakers, 99.0});
    // Given back before the checks, so that the folder's contents can be removed again however
    // they turn out.
    chmod(folder.file("state").c_str(), 0700);
    EXPECT_NE(failure.find("Permission denied"), std::string::npos) << failure;
    EXPECT_EQ(storedDelayMs(loadCalibrations(file), speakers), 37.52);
    EXPECT_NE(storeCalibration("", {speakers, 1.0}), "") << "no home folder";
}

} // namespace
