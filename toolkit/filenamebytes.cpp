#include "filenamebytes.h"

#include "utf8.h"

#include <QFile>
#include <string_view>

namespace {
constexpr char16_t escapedBytes = 0xDC00;

bool isEscapedByte(QChar c)
{
    return c.unicode() >= escapedBytes + 0x80 && c.unicode() <= escapedBytes + 0xFF;
}
} // namespace

QString decodeFileName(const QByteArray &bytes)
{
    std::string_view rest(bytes.constData(), std::size_t(bytes.size()));
    QString name;
    while (!rest.empty()) {
        std::size_t valid = 0;
        while (valid < rest.size()) {
            const std::size_t length = utf8SequenceLength(rest.substr(valid));
            if (length == 0)
                break;
            valid += length;
        }
        name += QFile::decodeName(QByteArray(rest.data(), qsizetype(valid)));
        rest.remove_prefix(valid);
        if (!rest.empty()) {
            name += QChar(char16_t(escapedBytes + static_cast<unsigned char>(rest.front())));
            rest.remove_prefix(1);
        }
    }
    return name;
}

QByteArray encodeFileName(const QString &name)
{
    QByteArray bytes;
    qsizetype begin = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isEscapedByte(name[i]))
            continue;
        bytes += QFile::encodeName(name.mid(begin, i - begin));
        if (i < name.size())
            bytes += char(name[i].unicode() - escapedBytes);
        begin = i + 1;
    }
    return bytes;
}

QString displayedFileName(const QString &name)
{
    QString shown = name;
    for (QChar &c : shown)
        if (isEscapedByte(c))
            c = QChar::ReplacementCharacter;
    return shown;
}
