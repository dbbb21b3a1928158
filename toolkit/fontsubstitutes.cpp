/*
 * Registers substitute families with Qt, to be tried in the listed order when a requested face is
 * not installed.
 */
#include "fontsubstitutes.h"

#include <QFont>
#include <QString>
#include <QStringList>

void installFontSubstitutes()
{
    const QString sans = QStringLiteral("Liberation Sans");
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {sans});
    QFont::insertSubstitutions(QStringLiteral("Arial"), {sans});
    QFont::insertSubstitutions(QStringLiteral("Pump Demi Bold LET"),
                               {QStringLiteral("URW Gothic"), sans, QStringLiteral("DejaVu Sans")});
}
