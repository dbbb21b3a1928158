/*
 * Converts file names between the window's QString and the players' byte string.
 */
#include "form1.h"

#include "filenamebytes.h"

std::string mediaFileName(const QString &name)
{
    return encodeFileName(name).toStdString();
}

QString shownFileName(const std::string &name)
{
    return decodeFileName(QByteArray::fromStdString(name));
}
