/*
 * Finds the places a file browser can start from and tells which of them holds a given folder. On
 * Windows these are the drives Qt reports; elsewhere they are "/", the home folder and the user
 * mounts read from /proc/self/mounts. driveOf asks roots afresh on each call, so a disk mounted
 * meanwhile is found with no cache to refresh.
 */
#include "drives.h"

#include <QDir>

#ifndef _WIN32
#include <QFile>
#include <QSet>
#endif

namespace Drives {

namespace {

#ifdef _WIN32
bool contains(const QString &root, const QString &folder)
{
    return folder.startsWith(root, Qt::CaseInsensitive);
}
#else
// Mount points in /proc/self/mounts escape blanks and backslashes as octal.
QString unescapeMountPoint(const QByteArray &field)
{
    QByteArray path;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // "\040" is read as octal 40, which is 32, a blank; the extra 3 skips its digits. A
        // backslash without three octal digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                path += char(code);
                i += 3;
                continue;
            }
        }
        path += field[i];
    }
    return QFile::decodeName(path);
}

bool isUnder(const QString &folder, const QString &parent)
{
    // The added "/" keeps "/mnt2" from counting as a folder under "/mnt".
    return folder == parent || folder.startsWith(parent + QLatin1Char('/'));
}

// A file system a user would pick: a disk or share mounted where removable and
// extra drives go, not a kernel or packaging file system.
bool isUserMount(const QString &mountPoint, const QByteArray &type)
{
    static const QSet<QByteArray> virtualTypes = {
        "proc",   "sysfs",   "tmpfs",      "devtmpfs", "devpts",  "overlay",     "squashfs",
        "cgroup", "cgroup2", "securityfs", "debugfs",  "tracefs", "fusectl",     "configfs",
        "autofs", "mqueue",  "hugetlbfs",  "pstore",   "bpf",     "binfmt_misc", "fuse.snapfuse"};
    return !virtualTypes.contains(type)
        && (isUnder(mountPoint, QStringLiteral("/media"))
            || isUnder(mountPoint, QStringLiteral("/mnt"))
            || isUnder(mountPoint, QStringLiteral("/run/media")));
}

bool contains(const QString &root, const QString &folder)
{
    // "/" needs its own case: isUnder would look for paths starting with "//".
    return root == QLatin1String("/") || isUnder(folder, root);
}
#endif

} // namespace

QStringList roots()
{
#ifdef _WIN32
    QStringList drives;
    for (const QFileInfo &drive : QDir::drives())
        drives << drive.absoluteFilePath();
    return drives;
#else
    QStringList drives = {QStringLiteral("/")};
    const QString home = QDir::cleanPath(QDir::homePath());
    if (!drives.contains(home))
        drives << home;
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (mounts.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : mounts.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // The mount point and type are the second and third fields; the empty piece after the
            // last newline has too few and is skipped.
            if (fields.size() < 3)
                continue;
            const QString mountPoint = unescapeMountPoint(fields[1]);
            if (isUserMount(mountPoint, fields[2]) && !drives.contains(mountPoint))
                drives << mountPoint;
        }
    }
    return drives;
#endif
}

QString driveOf(const QString &folder)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    QString drive;
    // Roots may nest: "/home/u/docs" lies in both "/" and "/home/u", and the longer one wins.
    for (const QString &root : roots())
        if (contains(root, path) && root.size() > drive.size())
            drive = root;
    return drive;
}

QString join(const QString &folder, const QString &name)
{
    return folder.endsWith(separator()) ? folder + name : folder + separator() + name;
}

QChar separator()
{
    // Qt spells paths with "/" on every platform.
    return QLatin1Char('/');
}

} // namespace Drives
