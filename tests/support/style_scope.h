// The application's style for the length of a scope.
#pragma once

#include <QApplication>
#include <QString>
#include <QStyle>

class CStyleScope {
public:
    explicit CStyleScope(const QString& style) : m_previousStyle(QApplication::style()->name()) {
        QApplication::setStyle(style);  // the application deletes the style it replaces
    }
    ~CStyleScope() { QApplication::setStyle(m_previousStyle); }
    CStyleScope(const CStyleScope&) = delete;
    CStyleScope& operator=(const CStyleScope&) = delete;

private:
    QString m_previousStyle;
};
