#include "accessibility.h"

#include "timage.h"
#include "tpanel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// Named by its accessible name, described by its tooltip (both Qt's own), and
// out of the tab order as the picture it is.
class AccessiblePicture : public QAccessibleWidget
{
public:
    explicit AccessiblePicture(TImage *image)
        : QAccessibleWidget(image, QAccessible::Button)
    { }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            static_cast<TImage *>(widget())->userClick();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

QAccessibleInterface *accessibleControl(const QString &className, QObject *object)
{
    if (className == QLatin1String("TImage"))
        return new AccessiblePicture(static_cast<TImage *>(object));
    // A frame's default role reaches the bus as a window of its own.
    if (className == QLatin1String("TPanel"))
        return new QAccessibleWidget(static_cast<TPanel *>(object), QAccessible::Grouping);
    // A plain widget as a program's window is announced as a window, not as a
    // filler with a title.
    if (className == QLatin1String("QWidget") && static_cast<QWidget *>(object)->isWindow())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

void installAccessibleControls()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleControl);
        return true;
    }();
    (void)installed;
}
