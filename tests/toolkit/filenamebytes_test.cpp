/*
 * Decodes file name bytes to a QString and back under two locales, and checks that the bytes
 * survive and that the displayed form is as expected. Qt's own conversion serves as the contrast:
 * it must agree for valid UTF-8 and lose bytes for the rest.
 */
#include "filenamebytes.h"
#include "qstringprint.h"

#include <QByteArray>
#include <QFile>
#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace {

struct NameCase
{
    const char *name;
    QByteArray bytes;
    // What a user sees, with one replacement character for each byte that could not be decoded.
    QString shown;
};

void PrintTo(const NameCase &c, std::ostream *out)
{
    *out << c.name;
}

// Broken sequences are replaced byte by byte. E2 82 lacks its third byte and gives two marks, then
// the x is read normally; the encoded surrogate gives three.
const NameCase nameCases[] = {
    {"Ascii", "take.wav", QStringLiteral("take.wav")},
    {"Utf8", "caf\xC3\xA9.wav", QString::fromUtf8("café.wav")},
    {"FourByteUtf8", "\xF0\x9F\x8E\xA4.wav", QString::fromUtf8("🎤.wav")},
    {"Latin1Byte", "caf\xE9.wav", QString::fromUtf8("caf\uFFFD.wav")},
    {"TwoLatin1Names", "\xE9t\xE9", QString::fromUtf8("\uFFFDt\uFFFD")},
    {"CutShortSequence", "a\xC3", QString::fromUtf8("a\uFFFD")},
    {"ThreeByteLeadWithoutEnd", "\xE2\x82x", QString::fromUtf8("\uFFFD\uFFFDx")},
    {"Overlong", "\xC0\xAF", QString::fromUtf8("\uFFFD\uFFFD")},
    {"EncodedSurrogate", "\xED\xA0\x80", QString::fromUtf8("\uFFFD\uFFFD\uFFFD")},
    {"EveryHighByte", QByteArray("\x80\xBF\xFF"), QString::fromUtf8("\uFFFD\uFFFD\uFFFD")},
};

class FileNameBytes : public ::testing::TestWithParam<NameCase>
{
};

// Qt's own conversion loses a byte that is not UTF-8 whatever the locale; this
// one keeps it, in the C locale as in a UTF-8 one.
TEST_P(FileNameBytes, RoundTripIsExactInAnyLocale)
{
    // Copied at once, because a later setlocale call may overwrite the returned text.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char *locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        std::setlocale(LC_ALL, locale);
        const QString name = decodeFileName(GetParam().bytes);
        EXPECT_EQ(encodeFileName(name), GetParam().bytes);
        EXPECT_EQ(displayedFileName(name), GetParam().shown);
        // A mark in the expected display tells which cases hold invalid bytes.
        if (GetParam().shown.contains(QChar::ReplacementCharacter)) {
            EXPECT_NE(QFile::encodeName(QFile::decodeName(GetParam().bytes)), GetParam().bytes);
        } else {
            EXPECT_EQ(name, QFile::decodeName(GetParam().bytes));
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, previous.c_str());
}

INSTANTIATE_TEST_SUITE_P(Names, FileNameBytes, ::testing::ValuesIn(nameCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
