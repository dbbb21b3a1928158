#pragma once

#include <QString>

// The executable's file name without its folder, cut at its first ".", every
// character after the first in lower case.
QString applicationTitle(const QString &executablePath);
