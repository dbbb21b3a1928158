#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// File names are the system's bytes, and any bytes but "/" and NUL make a name.
// A name that is valid UTF-8 reads through Qt's local 8-bit conversion
// (QFile::decodeName); Qt turns any other byte into U+FFFD, which would lose
// it, so such a byte becomes the lone surrogate U+DC00 + byte instead, which no
// valid name gives. Encoding turns those back into their bytes: the round trip
// is exact in any locale.
QString decodeFileName(const QByteArray &bytes);
QByteArray encodeFileName(const QString &name);

// The name as the user sees it: every byte that was not UTF-8 shown as U+FFFD.
QString displayedFileName(const QString &name);

// The file system through these names, so that a folder whose name is not
// UTF-8 can be listed and entered too.
QString currentFolder();
bool setCurrentFolder(const QString &folder);
// A folder the user may both list and enter.
bool isEnterableFolder(const QString &folder);
// The names of folder's visible subfolders, sorted, letter case ignored.
QStringList subfoldersOf(const QString &folder);
