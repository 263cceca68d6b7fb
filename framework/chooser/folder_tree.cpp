#include "framework/chooser/folder_tree.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

#include "framework/chooser/folder_model.h"
#include "framework/chooser/folder_operations.h"

CNameEditor::CNameEditor(QWidget& focusAfter, QWidget* pParent)
    : QLineEdit(pParent), m_focusAfter(focusAfter) {
    setObjectName(QStringLiteral("nameEditor"));
    setAccessibleName(QStringLiteral("New folder name"));
    hide();
}

void CNameEditor::Open(const QString& name) {
    m_bOpen = true;
    setText(name);
    selectAll();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

bool CNameEditor::event(QEvent* pEvent) {
    // Tab ends the name where the user goes on; the tree's cursor stays on the folder.
    if (pEvent->type() == QEvent::KeyPress && m_bOpen) {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Tab || nKey == Qt::Key_Backtab) {
            Close(true);
            return true;
        }
    }
    return QLineEdit::event(pEvent);
}

void CNameEditor::keyPressEvent(QKeyEvent* pEvent) {
    switch (pEvent->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Close(true);
            pEvent->accept();  // not the chooser's OK
            return;
        case Qt::Key_Escape:
            Close(false);
            pEvent->accept();  // not the chooser's Cancel
            return;
        default:
            QLineEdit::keyPressEvent(pEvent);
    }
}

void CNameEditor::focusOutEvent(QFocusEvent* pEvent) {
    QLineEdit::focusOutEvent(pEvent);
    // Another window taking the focus is no answer; a click elsewhere in this one is.
    if (pEvent->reason() != Qt::ActiveWindowFocusReason &&
        pEvent->reason() != Qt::PopupFocusReason) {
        Close(true);
    }
}

void CNameEditor::Close(bool bCommit) {
    if (!m_bOpen) {
        return;
    }
    m_bOpen = false;
    const QString name = text();
    if (hasFocus()) {
        m_focusAfter.setFocus(Qt::OtherFocusReason);
    }
    hide();
    if (bCommit) {
        emit Committed(name);
    } else {
        emit Cancelled();
    }
}

CFolderTree::CFolderTree(CFolderModel& model, QWidget* pParent)
    : QTreeView(pParent), m_model(model), m_pEditor(new CNameEditor(*this, viewport())) {
    setModel(&m_model);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // As wide as the deepest row shown, so that a deep folder can be scrolled to.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const auto place = [this] { PlaceEditor(); };
    connect(horizontalScrollBar(), &QAbstractSlider::valueChanged, this, place);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this, place);
}

QModelIndex CFolderTree::IndexOf(const std::string& strPath) const {
    return m_model.IndexOf(strPath);
}

std::string CFolderTree::PathOf(const QModelIndex& index) const {
    return m_model.PathOf(index);
}

std::string CFolderTree::TopRow() const {
    return PathOf(m_model.index(0, 0, rootIndex()));
}

void CFolderTree::Show(const QModelIndex& index) {
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);  // opens the folders above it
    ShowRowStart(index);
}

void CFolderTree::ShowRowStart(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    // The vertical scroll keeps the column's left edge; a deep row would show blank.
    executeDelayedItemsLayout();
    const QRect rect = visualRect(index);
    const int nMargin = indentation();
    if (rect.left() < nMargin || rect.left() > viewport()->width() / 2) {
        QScrollBar* pBar = horizontalScrollBar();
        pBar->setValue(pBar->value() + rect.left() - nMargin);
    }
}

void CFolderTree::BeginRename(const std::string& strPath) {
    m_strRenamed = strPath;
    const QString name = FromPath(strPath.substr(strPath.find_last_of('/') + 1));
    PlaceEditor();
    m_pEditor->Open(name);
}

void CFolderTree::PlaceEditor() {
    if (m_strRenamed.empty() || m_pEditor->isHidden()) {
        return;
    }
    const QModelIndex index = IndexOf(m_strRenamed);
    if (!index.isValid()) {
        return;  // the row is away for a moment: the editor stays where it was
    }
    QRect rect = visualRect(index);
    rect.setRight(std::max(rect.right(), viewport()->width() - 1));
    rect.setHeight(std::max(rect.height(), m_pEditor->sizeHint().height()));
    m_pEditor->setGeometry(rect);
}

void CFolderTree::focusInEvent(QFocusEvent* pEvent) {
    // The tree puts its cursor on the first folder when it takes the focus with none: that is
    // not the user's choice, and a folder asked for may be on its way.
    m_bTakingFocus = true;
    QTreeView::focusInEvent(pEvent);
    m_bTakingFocus = false;
}
