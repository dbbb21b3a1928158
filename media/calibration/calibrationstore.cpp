/*
 * Keeps measured delays in a text file that is read whole and rewritten whole. Loading turns each
 * line into a calibration or drops it; storing loads the file again, swaps in the one new entry
 * and renames a finished temporary file over the old one. Names are escaped on the way out and
 * unescaped on the way in, so that a tab or newline inside one cannot break the line format. No
 * state is held between calls.
 */
#include "calibration/calibrationstore.h"

#include "userfolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

const char *const header = "# Larkhaven's round-trip calibrations: the delay each device pair adds"
                           " beyond what the sound server reports.\n"
                           "# delay (ms)\trate\toutput\toutput port\tinput\tinput port\n";

// The backslash is escaped as well; otherwise a name holding a real backslash followed by "t"
// would come back as a tab.
std::string escaped(const std::string &name)
{
    std::string text;
    for (char c : name) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\t')
            text += "\\t";
        else if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
    return text;
}

// Undoes escaped(). A backslash before a character other than t or n yields that character, which
// covers the doubled backslash; a lone one at the end of the field is kept as it is.
std::string unescaped(const std::string &field)
{
    std::string name;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char next = field[++i];
            name += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            name += field[i];
        }
    }
    return name;
}

// Accepts a line only with exactly six fields, a delay and a rate that are numbers to their last
// character, and a rate above 0. The header's lines start with # and are passed over here.
std::optional<StoredCalibration> readLine(const std::string &line)
{
    if (line.empty() || line[0] == '#')
        return std::nullopt;
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');)
        fields.push_back(field);
    // getline gives no field after a final tab, so a device pair with an empty input port would
    // come out as five fields and be dropped. The empty sixth is added back.
    if (!line.empty() && line.back() == '\t')
        fields.emplace_back();
    if (fields.size() != 6)
        return std::nullopt;
    char *end = nullptr;
    StoredCalibration calibration;
    calibration.delayMs = std::strtod(fields[0].c_str(), &end);
    if (end == fields[0].c_str() || *end)
        return std::nullopt;
    calibration.pair.rate = int(std::strtol(fields[1].c_str(), &end, 10));
    if (end == fields[1].c_str() || *end || calibration.pair.rate <= 0)
        return std::nullopt;
    calibration.pair.output = unescaped(fields[2]);
    calibration.pair.outputPort = unescaped(fields[3]);
    calibration.pair.input = unescaped(fields[4]);
    calibration.pair.inputPort = unescaped(fields[5]);
    return calibration;
}

std::string writeLine(const StoredCalibration &calibration)
{
    char delay[32];
    // The sign is always written and the delay is rounded to a thousandth of a millisecond:
    // 12.3456 becomes "+12.346".
    std::snprintf(delay, sizeof delay, "%+.3f", calibration.delayMs);
    const DevicePair &pair = calibration.pair;
    return std::string(delay) + '\t' + std::to_string(pair.rate) + '\t' + escaped(pair.output)
        + '\t' + escaped(pair.outputPort) + '\t' + escaped(pair.input) + '\t'
        + escaped(pair.inputPort) + '\n';
}

} // namespace

std::string calibrationFile()
{
    const std::string state = stateHome();
    return state.empty() ? state : state + "/larkhaven/calibration";
}

std::vector<StoredCalibration> loadCalibrations(const std::string &path)
{
    std::vector<StoredCalibration> calibrations;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        if (auto calibration = readLine(line))
            calibrations.push_back(*calibration);
    return calibrations;
}

std::string storeCalibration(const std::string &path, const StoredCalibration &calibration)
{
    if (path.empty())
        return "there is no home folder to keep it in";
    std::vector<StoredCalibration> calibrations = loadCalibrations(path);
    // The new entry goes to the end, after any earlier one for the same pair is removed, so
    // storing a pair again leaves one line for it.
    std::erase_if(calibrations,
                  [&](const StoredCalibration &stored) { return stored.pair == calibration.pair; });
    calibrations.push_back(calibration);
    std::string text = header;
    for (const StoredCalibration &stored : calibrations)
        text += writeLine(stored);

    const std::string folder = path.substr(0, path.rfind('/'));
    std::error_code made;
    // create_directories also returns false when the folder already exists; only an error code set
    // along with it is a failure.
    if (!std::filesystem::create_directories(folder, made) && made)
        return folder + ": " + made.message();
    std::string temporary = path + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0)
        return folder + ": " + std::strerror(errno);
    const ssize_t written = write(descriptor, text.data(), text.size());
    int error = 0;
    if (written != ssize_t(text.size()))
        error = written < 0 ? errno : ENOSPC; // a short write is a full disk
    else if (fsync(descriptor) != 0)
        error = errno;
    // errno was copied into `error` before this, since close and unlink may overwrite it.
    close(descriptor);
    if (!error && std::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error) {
        unlink(temporary.c_str());
        return path + ": " + std::strerror(error);
    }
    return {};
}

// Every field of the pair must match, the rate included: a delay measured at 48000 is not found
// for the same devices at 44100. No value means never measured, which is different from a stored
// delay of 0.
std::optional<double> storedDelayMs(const std::vector<StoredCalibration> &calibrations,
                                    const DevicePair &pair)
{
    const auto found
        = std::find_if(calibrations.begin(), calibrations.end(),
                       [&](const StoredCalibration &stored) { return stored.pair == pair; });
    if (found == calibrations.end())
        return std::nullopt;
    return found->delayMs;
}
