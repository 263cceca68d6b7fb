// The chooser's tree of folders: one column of folder names over the shared folder model,
// a cursor that tells the user's moves from its own, and a name editor of its own for a new
// folder that stays open while the model's rows come and go under it.
#pragma once

#include <QLineEdit>
#include <QTreeView>
#include <string>

class CFolderModel;

// The new folder's name, typed in place over its row. Enter and a move of the focus elsewhere
// in the window commit it, Esc cancels it; neither reaches the chooser's buttons.
class CNameEditor final : public QLineEdit {
    Q_OBJECT

public:
    CNameEditor(QWidget& focusAfter, QWidget* pParent);

    void Open(const QString& name);

signals:
    void Committed(const QString& name);
    void Cancelled();

protected:
    bool event(QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;

private:
    void Close(bool bCommit);

    QWidget& m_focusAfter;
    bool m_bOpen = false;
};

class CFolderTree final : public QTreeView {
    Q_OBJECT

public:
    CFolderTree(CFolderModel& model, QWidget* pParent);

    CFolderModel& Model() const { return m_model; }
    QModelIndex IndexOf(const std::string& strPath) const;  // invalid when not in the tree
    std::string PathOf(const QModelIndex& index) const;
    std::string TopRow() const;

    bool IsTakingFocus() const { return m_bTakingFocus; }

    // Puts the cursor on the row, opens the folders above it and brings its start into view.
    void Show(const QModelIndex& index);
    void ShowRowStart(const QModelIndex& index);

    void BeginRename(const std::string& strPath);
    void PlaceEditor();
    CNameEditor* Editor() const { return m_pEditor; }

protected:
    void focusInEvent(QFocusEvent* pEvent) override;

private:
    CFolderModel& m_model;
    CNameEditor* m_pEditor;
    std::string m_strRenamed;  // the folder the editor names, found again by path
    bool m_bTakingFocus = false;
};
