#include "textdecoding.h"

#include "../toolkit/qstringprint.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <iconv.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A file's text in one piece.
QString decodeText(const std::string &bytes)
{
    return FileTextDecoder({bytes}).decode(bytes);
}

struct Utf8Case
{
    std::string bytes;
    bool valid;
};

TEST(TextDecoding, RecognisesWellFormedUtf8Only)
{
    const Utf8Case cases[] = {
        {"plain ASCII", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true}, // euro sign
        {"\xF0\x9F\x8E\xA4", true}, // microphone, four bytes
        {"\xEF\xBB\xBF"
         "abc",
         true}, // byte-order mark
        {"caf\xE9", false}, // Windows-1252 e acute
        {"\xC3", false}, // cut short at the end
        {"\xC3"
         "a",
         false}, // continuation missing
        {"\x80", false}, // stray continuation
        {"\xC0\xAF", false}, // overlong slash
        {"\xE0\x80\xAF", false}, // overlong, three bytes
        {"\xED\xA0\x80", false}, // surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", false} // five-byte form
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    }
}

TEST(TextDecoding, Windows1252CoversItsWholeRange)
{
    EXPECT_EQ(fromWindows1252("Caf\xE9 na\xEFve \xC5"), QString::fromUtf8("Café naïve Å"));
    EXPECT_EQ(fromWindows1252("\x80\x85\x8A\x91\x92\x93\x94\x96\x97\x99\x9C\x9F"),
              QString::fromUtf8("€…Š‘’“”–—™œŸ"));
    // The unassigned bytes keep their number.
    EXPECT_EQ(fromWindows1252("\x81\x8D\x8F\x90\x9D"),
              QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D"));
    EXPECT_EQ(fromWindows1252(std::string("\0\x1A\xFF", 3)),
              QString::fromUtf16(u"\0\x1A\u00FF", 3));
}

TEST(FileTextDecoder, Utf8FileDropsOnlyItsLeadingByteOrderMark)
{
    EXPECT_EQ(decodeText("\xEF\xBB\xBF"
                         "Gr\xC3\xBC\xC3\x9F"
                         "e\n\xEF\xBB\xBF"
                         "x"),
              QString::fromUtf8("Grüße\n\uFEFFx"));
}

TEST(FileTextDecoder, OneBadLineMakesTheWholeFileEightBit)
{
    const std::string bytes = "\xC3\xA9t\xC3\xA9\nNo\xEBl\n\xC3\xA9";
    const QString text = decodeText(bytes);
    // Every byte is one character now, the UTF-8 lines' bytes too.
    EXPECT_EQ(text.size(), qsizetype(bytes.size()));
    EXPECT_EQ(text.split(QLatin1Char('\n')).at(1), QString::fromUtf8("Noël"));
}

// Each piece ends at a line end; the encoding is the whole file's.
TEST(FileTextDecoder, PiecesReadAsTheirWholeFile)
{
    const std::vector<std::string> pieces = {"\xEF\xBB\xBF"
                                             "caf\xC3\xA9\n",
                                             "\xEF\xBB\xBF\n", "ol\xC3\xA9"};
    FileTextDecoder utf8(pieces);
    QString text;
    for (const std::string &piece : pieces)
        text += utf8.decode(piece);
    EXPECT_EQ(text, QString::fromUtf8("café\n\uFEFF\nolé"));

    const std::vector<std::string> mixed = {"caf\xC3\xA9\n", "No\xEBl"};
    FileTextDecoder eightBit(mixed);
    EXPECT_EQ(eightBit.decode(mixed[0]).size(), 6);
    EXPECT_EQ(eightBit.decode(mixed[1]), QString::fromUtf8("Noël"));
}

TEST(FileTextDecoder, ByteOrderMarkOfAnEightBitFileIsText)
{
    EXPECT_EQ(decodeText("\xEF\xBB\xBF\xE9"), QString::fromUtf8("ï»¿é"));
}

} // namespace

namespace {

// The text in another encoding, by the C library's converter (not the one that
// decodes it).
std::string encoded(const std::string &utf8, const char *encoding)
{
    const iconv_t converter = iconv_open(encoding, "UTF-8");
    EXPECT_NE(converter, iconv_t(-1)) << encoding;
    if (converter == iconv_t(-1))
        return {};
    std::string out(utf8.size() * 4, '\0');
    char *in = const_cast<char *>(utf8.data());
    std::size_t inLeft = utf8.size();
    char *next = out.data();
    std::size_t outLeft = out.size();
    EXPECT_NE(iconv(converter, &in, &inLeft, &next, &outLeft), std::size_t(-1))
        << "not all of the text exists in " << encoding;
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

struct EncodedCase
{
    const char *language;
    const char *encoding;
    std::string text;
};

void PrintTo(const EncodedCase &c, std::ostream *out)
{
    *out << c.language << " in " << c.encoding;
}

// Lyrics-like text: a few lines of real sentences, CR LF as editors on Windows write them.
const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n"
                            "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!\r\n";
const std::string polish = "Pchnąć w tę łódź jeża lub ośm skrzyń fig.\r\n"
                           "Zażółć gęślą jaźń, a potem śpiewaj dalej.\r\n";
const std::string czech = "Příliš žluťoučký kůň úpěl ďábelské ódy.\r\n"
                          "Večer jsme zpívali u ohně písně o řece.\r\n";
const std::string greek = "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία.\r\n"
                          "Θα ήθελα να σου πω ένα τραγούδι για τη θάλασσα και τον ήλιο.\r\n";
const std::string turkish = "Pijamalı hasta yağız şoföre çabucak güvendi.\r\n"
                            "Öğütülmüş çiğ çekirdekler ışığa döndü.\r\n";
const std::string german = "Falsches Üben von Xylophonmusik quält jeden größeren Zwerg.\r\n"
                           "Wir singen fröhlich über grüne Wiesen.\r\n";
const std::string french = "Voix ambiguë d'un vieux capitaine, à la fenêtre près du zéphyr.\r\n"
                           "Où êtes-vous, mon élève? Noël approche, chantons gaîment.\r\n";
// Only Windows-1252 and ISO-8859-15 have the ligature and the euro sign.
const std::string frenchWithLigature = french + "Un cœur d'or pour 5 €.\r\n";

std::string caseName(const ::testing::TestParamInfo<EncodedCase> &info)
{
    std::string name = std::string(info.param.language) + info.param.encoding;
    std::erase(name, '-');
    return name;
}

class EightBitFile : public ::testing::TestWithParam<EncodedCase>
{
};

TEST_P(EightBitFile, ReadsAsWritten)
{
    EXPECT_EQ(decodeText(encoded(GetParam().text, GetParam().encoding)),
              QString::fromStdString(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, EightBitFile,
    ::testing::Values(
        EncodedCase {"Russian", "WINDOWS-1251", russian},
        EncodedCase {"Russian", "KOI8-R", russian}, EncodedCase {"Russian", "ISO-8859-5", russian},
        EncodedCase {"Russian", "CP866", russian}, EncodedCase {"Polish", "ISO-8859-2", polish},
        EncodedCase {"Polish", "WINDOWS-1250", polish}, EncodedCase {"Czech", "ISO-8859-2", czech},
        EncodedCase {"Czech", "WINDOWS-1250", czech}, EncodedCase {"Greek", "ISO-8859-7", greek},
        EncodedCase {"Greek", "WINDOWS-1253", greek},
        EncodedCase {"Turkish", "ISO-8859-9", turkish},
        EncodedCase {"Turkish", "WINDOWS-1254", turkish},
        EncodedCase {"German", "WINDOWS-1252", german},
        EncodedCase {"German", "ISO-8859-1", german}, EncodedCase {"German", "ISO-8859-15", german},
        EncodedCase {"French", "WINDOWS-1252", frenchWithLigature},
        // Told apart from ISO-8859-1 only by the ligature and the
        // euro sign, which then read as ½ and ¤ (Windows-1252 wins).
        EncodedCase {"French", "ISO-8859-15", french},
        EncodedCase {"French", "ISO-8859-1", french}),
    caseName);

// One short line gives the detector little to go on. These read right; a short
// Polish line in ISO-8859-2 ("Zażółć gęślą jaźń") does not: the detector
// takes it for Western text, so it reads as Windows-1252 ("Za¿ó³æ gê¶l± ja¼ñ").
INSTANTIATE_TEST_SUITE_P(
    ShortLines, EightBitFile,
    ::testing::Values(EncodedCase {"Russian", "WINDOWS-1251", "Привет"},
                      EncodedCase {"Russian", "KOI8-R", "Привет"},
                      EncodedCase {"Russian", "ISO-8859-5", "Пой со мной"},
                      EncodedCase {"Polish", "WINDOWS-1250", "Zażółć gęślą jaźń"},
                      EncodedCase {"Czech", "ISO-8859-2", "Příliš žluťoučký kůň"},
                      EncodedCase {"Greek", "ISO-8859-7", "Καλημέρα"},
                      EncodedCase {"Turkish", "ISO-8859-9", "Günaydın"},
                      EncodedCase {"Turkish", "WINDOWS-1254", "Şarkı söyle"},
                      EncodedCase {"German", "WINDOWS-1252", "Grüße"},
                      EncodedCase {"French", "WINDOWS-1252", "Noël"},
                      EncodedCase {"French", "ISO-8859-1", "été"}),
    caseName);

} // namespace
