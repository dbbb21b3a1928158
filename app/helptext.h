#pragma once

#include <QStringList>

// The eighteen lines of help the window opens with.
QStringList helpTextLines();
