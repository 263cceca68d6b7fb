// The smaller parts of the chooser's window: its status line, the completion of a typed path,
// and Enter in the completion list.
#pragma once

#include <QCompleter>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAbstractItemView;
class QDialog;
class QStringListModel;
class CFolderModel;

// The home folder of the user of that name, from the system's user database.
std::optional<std::string> SystemHomeOfUser(const std::string& strUser);
// "~name/" for each user of the system's user database with a home folder, sorted.
QStringList SystemUserHomes();

// A path too long for the line is cut in its middle, where its least telling part is; text()
// and the tooltip keep it whole.
class CStatusLine final : public QLabel {
public:
    explicit CStatusLine(QWidget* pParent);

    void SetPath(const QString& path);
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
};

// Completes "~/..." and "~name/..." as the folders they name, and offers hidden folders once the
// name being typed starts with a dot. The folders along the path are read as it is typed. While
// the text is "~" and the start of a user's name, it offers the users' "~name/" instead.
class CFolderCompleter final : public QCompleter {
public:
    using UserSource = std::function<QStringList()>;

    CFolderCompleter(CFolderModel& model, QObject* pParent, UserSource users = SystemUserHomes);
    ~CFolderCompleter() override;

    // The box's text has changed, before the completion follows it.
    void OnTextChanged(const QString& text);

    QStringList splitPath(const QString& path) const override;
    QString pathFromIndex(const QModelIndex& index) const override;

private:
    std::string Expanded(const QString& path) const;

    CFolderModel& m_model;
    UserSource m_users;
    std::unique_ptr<QStringListModel> m_pUsers;  // read once it is first needed
    bool m_bOfferingUsers = false;
};

// A button whose mnemonic acts at once, as a click does. A button's own shortcut clicks only
// after a short show of the press, and keys typed meanwhile would go to the focus before it.
class CInstantButton final : public QPushButton {
public:
    CInstantButton(const QString& text, QWidget* pParent) : QPushButton(text, pParent) {}

protected:
    bool event(QEvent* pEvent) override;
};

// Enter in the completion list confirms the box's text, as it would without the list, unless
// the user has moved onto one of the offered names: then it takes that name.
class CEnterConfirms final : public QObject {
public:
    CEnterConfirms(QDialog& chooser, QAbstractItemView& popup);

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    QDialog& m_chooser;
    QAbstractItemView& m_popup;
};
