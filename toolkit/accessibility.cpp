#include "accessibility.h"

#include "levelmeter.h"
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

// The peak in dBFS as its value; "clipped" as its description once clipped.
class AccessibleLevelMeter : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit AccessibleLevelMeter(LevelMeter *meter)
        : QAccessibleWidget(meter, QAccessible::ProgressBar)
    { }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Description)
            return meter()->clipped() ? QStringLiteral("clipped") : QString();
        if (type == QAccessible::Value)
            return QStringLiteral("%1 dB").arg(double(meter()->peakDb()), 0, 'f', 1);
        return QAccessibleWidget::text(type);
    }

    QVariant currentValue() const override { return double(meter()->peakDb()); }
    void setCurrentValue(const QVariant &) override { }
    QVariant maximumValue() const override { return 0.0; }
    QVariant minimumValue() const override { return double(LevelMeter::floorDb); }
    QVariant minimumStepSize() const override { return 0.1; }

private:
    LevelMeter *meter() const { return static_cast<LevelMeter *>(widget()); }
};

QAccessibleInterface *accessibleControl(const QString &className, QObject *object)
{
    if (className == QLatin1String("TImage"))
        return new AccessiblePicture(static_cast<TImage *>(object));
    // A frame's default role reaches the bus as a window of its own.
    if (className == QLatin1String("LevelMeter"))
        return new AccessibleLevelMeter(static_cast<LevelMeter *>(object));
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
