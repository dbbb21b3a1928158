#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <string>
#include <string_view>
#include <vector>

// Text on disk is bytes. A file is shown as UTF-8 when all of it is valid UTF-8
// (a leading byte-order mark dropped); otherwise in the 8-bit encoding that the
// detector finds, or as Windows-1252 when the detector is not sure, so text
// from any of these worlds reads correctly.

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// Every byte is a character; 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which the code
// page leaves unassigned, become the control characters of the same number.
QString fromWindows1252(std::string_view bytes);

// Decodes a file's text given in pieces that each end at a line end (so no
// character spans two), by the rule above decided from all of them.
class FileTextDecoder
{
public:
    // A file known not to be UTF-8 (its reader saw a byte that the pieces no
    // longer hold) is read as 8-bit text whatever the pieces look like.
    explicit FileTextDecoder(const std::vector<std::string> &pieces, bool mayBeUtf8 = true);
    // The next piece, in the order given.
    QString decode(std::string_view piece);

private:
    // Not valid for Windows-1252, which has a table of its own.
    QStringDecoder m_decoder;
};
