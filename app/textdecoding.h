#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

// Text on disk is bytes. A file is shown as UTF-8 when all of it is valid
// UTF-8 (a leading byte-order mark dropped), otherwise as Windows-1252, so text
// from either world reads correctly.

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// Every byte is a character; 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which the code
// page leaves unassigned, become the control characters of the same number.
QString fromWindows1252(std::string_view bytes);

// The display text of one file's lines, taken as they are read: the file counts
// as UTF-8 until a line proves otherwise, and from then on all of its lines,
// also those taken before, read as Windows-1252.
class FileTextDecoder
{
public:
    // Takes the file's next line. Returns false when this line showed that the
    // file is not UTF-8, so the lines taken before read differently now.
    bool append(std::string line);

    int count() const { return int(m_lines.size()); }
    QString line(int index) const;

private:
    std::vector<std::string> m_lines;
    bool m_utf8 = true;
};
