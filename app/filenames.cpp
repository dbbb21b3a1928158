#include "form1.h"

#include <QFile>

std::string mediaFileName(const QString &name)
{
    return QFile::encodeName(name).toStdString();
}

QString shownFileName(const std::string &name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}
