#include "textdecoding.h"

#include "utf8.h"

#include <QByteArray>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <memory>
#include <uchardet.h>
#include <utility>
#include <vector>

namespace {

// The Unicode characters of 0x80 to 0x9F; the rest of the code page equals
// Latin-1.
constexpr std::array<char16_t, 32> upperControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

// ISO-8859 parts and the Windows code pages that hold the same letters plus
// punctuation in 0x80-0x9F.
constexpr std::pair<const char *, const char *> windowsSiblings[] = {
    {"ISO-8859-2", "WINDOWS-1250"},
    {"ISO-8859-7", "WINDOWS-1253"},
    {"ISO-8859-9", "WINDOWS-1254"},
    {"ISO-8859-13", "WINDOWS-1257"},
};

// Calls use with the spans of the pieces' bytes from begin to end, counted
// through all pieces, in order.
template<typename Use>
void forEachSpan(const std::vector<std::string> &pieces, std::size_t begin, std::size_t end,
                 Use use)
{
    std::size_t offset = 0;
    for (const std::string &piece : pieces) {
        const std::size_t from = std::max(begin, offset);
        const std::size_t to = std::min(end, offset + piece.size());
        if (from < to)
            use(std::string_view(piece).substr(from - offset, to - from));
        offset += piece.size();
    }
}

// Whether an encoding reads every byte as one character. The detector also
// names multi-byte and 7-bit shifting encodings (Shift_JIS, EUC-KR, GB18030,
// ISO-2022-JP, ...), which it reports for runs of high bytes in a binary file
// as readily as for text; lyrics files are 8-bit text.
bool isEightBit(const QByteArray &name)
{
    if (name.startsWith("ISO-2022") || name.startsWith("HZ"))
        return false;
    QByteArray highBytes;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        highBytes.append(char(byte));
    QStringDecoder decoder(name.constData());
    const QString text = decoder.decode(highBytes);
    return text.size() == highBytes.size();
}

// The detector's name for the text's 8-bit encoding, or empty when it is not
// sure or the answer is one Windows-1252 serves better.
QByteArray detectedEightBitEncoding(const std::vector<std::string> &pieces)
{
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    if (!detector)
        return {};
    // The detector is slow on bytes it cannot place (a binary file), and
    // lyrics are far smaller: a large file is judged by its start and its end.
    constexpr std::size_t sample = 256 * 1024;
    constexpr std::size_t sampleEnd = 64 * 1024;
    std::size_t size = 0;
    for (const std::string &piece : pieces)
        size += piece.size();
    bool fed = true;
    const auto feed = [&](std::string_view bytes) {
        fed = fed && uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) == 0;
    };
    if (size <= sample) {
        forEachSpan(pieces, 0, size, feed);
    } else {
        forEachSpan(pieces, 0, sample - sampleEnd, feed);
        forEachSpan(pieces, size - sampleEnd, size, feed);
    }
    if (!fed)
        return {};
    uchardet_data_end(detector.get());
    const QByteArray name = QByteArray(uchardet_get_charset(detector.get())).toUpper();
    // Western text read as Latin-1 is Windows-1252's (its 0x80-0x9F are the
    // punctuation Latin-1 lacks); "UTF-8" answers a file that is not valid UTF-8
    // after all; the Mac code pages are what the detector guesses for short
    // Western lines ("No\xEBl" reads as Mac Central European).
    if (name.isEmpty() || name == "ASCII" || name == "UTF-8" || name == "ISO-8859-1"
        || name == "WINDOWS-1252" || name.startsWith("MAC-"))
        return {};
    // Bytes 0x80-0x9F are control characters in ISO-8859, never text: a file
    // that holds them was written in the Windows code page of the same script.
    const bool windowsBytes
        = std::any_of(pieces.begin(), pieces.end(), [](const std::string &piece) {
              return std::any_of(piece.begin(), piece.end(), [](char c) {
                  return static_cast<unsigned char>(c) >= 0x80
                      && static_cast<unsigned char>(c) <= 0x9F;
              });
          });
    if (windowsBytes) {
        for (const auto &[iso, windows] : windowsSiblings)
            if (name == iso)
                return windows;
    }
    if (!QStringDecoder(name.constData()).isValid() || !isEightBit(name))
        return {};
    return name;
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::size_t length = utf8SequenceLength(bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

QString fromWindows1252(std::string_view bytes)
{
    QString text(qsizetype(bytes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = byte >= 0x80 && byte <= 0x9F ? QChar(upperControlRange[byte - 0x80]) : QChar(byte);
    }
    return text;
}

FileTextDecoder::FileTextDecoder(const std::vector<std::string> &pieces, bool mayBeUtf8)
{
    // The decoder drops a byte-order mark at the start of the first piece only.
    if (mayBeUtf8 && std::all_of(pieces.begin(), pieces.end(),
                    [](const std::string &piece) { return isValidUtf8(piece); })) {
        m_decoder = QStringDecoder(QStringConverter::Utf8);
        return;
    }
    const QByteArray encoding = detectedEightBitEncoding(pieces);
    if (encoding.isEmpty())
        return;
    // A byte the encoding leaves undefined means the guess was wrong.
    QStringDecoder decoder(encoding.constData());
    for (const std::string &piece : pieces) {
        (void)decoder.decode(QByteArrayView(piece.data(), qsizetype(piece.size())));
        if (decoder.hasError())
            return;
    }
    m_decoder = QStringDecoder(encoding.constData());
}

QString FileTextDecoder::decode(std::string_view piece)
{
    if (!m_decoder.isValid())
        return fromWindows1252(piece);
    return m_decoder.decode(QByteArrayView(piece.data(), qsizetype(piece.size())));
}
