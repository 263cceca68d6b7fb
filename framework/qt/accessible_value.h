// A control with a number, as screen readers see it: the progress bar and the up-down, whose
// widgets are painted by us and so would otherwise be anonymous boxes.
#pragma once

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QObject>
#include <QString>

// A widget's number and its bounds. Only a control the user may change takes a new value.
struct AccessibleNumber {
    int nValue = 0;
    int nMinimum = 0;
    int nMaximum = 0;
    int nStep = 0;  // 0: readers cannot set it
};

// TWidget gives AccessibleNumber Number() const, and void SetNumber(int) where nStep is not 0.
template <class TWidget>
class CAccessibleValue final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    CAccessibleValue(TWidget* pWidget, QAccessible::Role role) : QAccessibleWidget(pWidget, role) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value) {
            return QString::number(Number().nValue);
        }
        return QAccessibleWidget::text(type);
    }

    QVariant currentValue() const override { return Number().nValue; }
    void setCurrentValue(const QVariant& value) override {
        if (Number().nStep != 0) {
            Widget().SetNumber(value.toInt());
        }
    }
    QVariant maximumValue() const override { return Number().nMaximum; }
    QVariant minimumValue() const override { return Number().nMinimum; }
    QVariant minimumStepSize() const override { return Number().nStep; }

private:
    TWidget& Widget() const { return *static_cast<TWidget*>(widget()); }
    AccessibleNumber Number() const { return Widget().Number(); }
};

// Once per widget class: readers get a CAccessibleValue in the given role for each TWidget.
template <class TWidget, QAccessible::Role role>
void InstallAccessibleValue() {
    static const bool s_bInstalled = [] {
        QAccessible::installFactory([](const QString&, QObject* pObject) -> QAccessibleInterface* {
            auto* pWidget = qobject_cast<TWidget*>(pObject);
            return pWidget != nullptr ? new CAccessibleValue<TWidget>(pWidget, role) : nullptr;
        });
        return true;
    }();
    (void)s_bInstalled;
}

// Tells readers, where any listen, of the widget's new number.
inline void NotifyAccessibleValue(QObject* pWidget, int nValue) {
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(pWidget, nValue);
        QAccessible::updateAccessibility(&event);
    }
}
