#pragma once

#include <QString>
#include <QStringList>

// Platform meaning of drives and paths, in one place.
namespace Drives {
// The roots a user would pick, "/" first.
QStringList roots();
// The longest root that contains the folder.
QString driveOf(const QString &folder);
// Folder joined with a name by one separator.
QString join(const QString &folder, const QString &name);
QChar separator();
} // namespace Drives
