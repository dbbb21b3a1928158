/*
 * Converts file names between the system's bytes and QString without loss, and builds a few folder
 * operations on that pair. Names read from disk pass through decodeFileName, and encodeFileName
 * restores the bytes before a path goes back to the system. The folder functions take error codes,
 * so a file system failure gives an empty string, false or a shorter list.
 */
#include "filenamebytes.h"

#include "utf8.h"

#include <QFile>
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr char16_t escapedBytes = 0xDC00;

bool isEscapedByte(QChar c)
{
    // A byte below 0x80 is valid UTF-8 by itself, so only U+DC80 to U+DCFF can stand for an
    // escaped byte.
    return c.unicode() >= escapedBytes + 0x80 && c.unicode() <= escapedBytes + 0xFF;
}
} // namespace

QString decodeFileName(const QByteArray &bytes)
{
    std::string_view rest(bytes.constData(), std::size_t(bytes.size()));
    QString name;
    while (!rest.empty()) {
        // Each round takes the longest valid run, then one bad byte: "a", 0xFF, "b" becomes "a",
        // U+DCFF, "b".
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
    // The loop runs one step past the end so that the text after the last escaped byte is encoded
    // too.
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

QString currentFolder()
{
    std::error_code error;
    const fs::path folder = fs::current_path(error);
    return error ? QString() : decodeFileName(QByteArray::fromStdString(folder.string()));
}

bool setCurrentFolder(const QString &folder)
{
    std::error_code error;
    fs::current_path(encodeFileName(folder).toStdString(), error);
    return !error;
}

bool isEnterableFolder(const QString &folder)
{
    const QByteArray path = encodeFileName(folder);
    std::error_code error;
    // Listing a folder needs the read right, entering it the execute right.
    return fs::is_directory(path.toStdString(), error)
        && ::access(path.constData(), R_OK | X_OK) == 0;
}

QStringList subfoldersOf(const QString &folder)
{
    QStringList names;
    std::error_code error;
    for (fs::directory_iterator entry(encodeFileName(folder).toStdString(), error), end;
         !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // A separate error code, so that one entry whose type cannot be read is skipped without
        // ending the loop.
        std::error_code typeError;
        if (!name.starts_with('.') && entry->is_directory(typeError))
            names << decodeFileName(QByteArray::fromStdString(name));
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int byLetters = a.compare(b, Qt::CaseInsensitive);
        // Names that differ only by case, such as "Docs" and "docs", get a fixed order from the
        // exact comparison.
        return byLetters != 0 ? byLetters < 0 : a < b;
    });
    return names;
}
