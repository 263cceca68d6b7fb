#include "framework/chooser/folder_model.h"

#include <QFileIconProvider>
#include <QTimer>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "framework/chooser/folder_model_node.h"

namespace {

std::string Joined(const std::string& strParent, const std::string& strName) {
    std::string strPath = strParent;
    if (strPath.back() != '/') {
        strPath += '/';
    }
    strPath.append(strName);
    return strPath;
}

// "/a/b" as "a", "b"; empty for anything that does not start at the root.
std::vector<std::string> NamesOf(const std::string& strPath) {
    std::vector<std::string> names;
    if (strPath.empty() || strPath.front() != '/') {
        return names;
    }
    std::size_t nAt = 1;
    while (nAt < strPath.size()) {
        const std::size_t nSlash = std::min(strPath.find('/', nAt), strPath.size());
        if (nSlash > nAt) {
            names.push_back(strPath.substr(nAt, nSlash - nAt));
        }
        nAt = nSlash + 1;
    }
    return names;
}

}  // namespace

CFolderModel::CFolderModel(QObject* pParent, int nQuietMs, FolderWorkerStarter start)
    : QAbstractItemModel(pParent),
      m_pTop(std::make_unique<CNode>()),
      m_folderIcon(QFileIconProvider().icon(QAbstractFileIconProvider::Folder)),
      m_lister(std::move(start)),
      m_pQuiet(new QTimer(this)) {
    auto pRoot = std::make_unique<CNode>();
    pRoot->strName.assign(1, '/');
    pRoot->strPath = pRoot->strName;
    pRoot->shown = QStringLiteral("/");
    pRoot->pParent = m_pTop.get();
    m_pTop->children.push_back(std::move(pRoot));
    m_pTop->state = CNode::State::Read;
    m_pQuiet->setSingleShot(true);
    m_pQuiet->setInterval(nQuietMs);
    connect(m_pQuiet, &QTimer::timeout, this, &CFolderModel::OnQuiet);
}

CFolderModel::~CFolderModel() = default;

CFolderModel::CNode* CFolderModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<CNode*>(index.internalPointer()) : m_pTop.get();
}

QModelIndex CFolderModel::IndexOfNode(const CNode& node) const {
    if (&node == m_pTop.get()) {
        return {};
    }
    return createIndex(node.Row(), 0, const_cast<CNode*>(&node));
}

QModelIndex CFolderModel::index(int nRow, int nColumn, const QModelIndex& parent) const {
    const CNode* pParent = NodeOf(parent);
    if (nColumn != 0 || nRow < 0 || nRow >= static_cast<int>(pParent->children.size())) {
        return {};
    }
    return createIndex(nRow, 0, pParent->children[static_cast<std::size_t>(nRow)].get());
}

QModelIndex CFolderModel::parent(const QModelIndex& index) const {
    if (!index.isValid()) {
        return {};
    }
    return IndexOfNode(*NodeOf(index)->pParent);
}

int CFolderModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) {
        return 0;
    }
    return static_cast<int>(NodeOf(parent)->children.size());
}

QVariant CFolderModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid()) {
        return {};
    }
    switch (nRole) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return NodeOf(index)->shown;
        case Qt::DecorationRole:
            return m_folderIcon;
        case Qt::ToolTipRole: {
            const QString& trouble = NodeOf(index)->trouble;
            return trouble.isEmpty() ? QVariant() : QVariant(trouble);
        }
        default:
            return {};
    }
}

bool CFolderModel::hasChildren(const QModelIndex& parent) const {
    const CNode* pNode = NodeOf(parent);
    if (!pNode->children.empty()) {
        return true;
    }
    if (pNode->state == CNode::State::Read) {
        return false;
    }
    // Not read yet: an expander only where its parent's listing saw a folder in it, or could
    // not look.
    const std::uint8_t nInside = pNode->nInside;
    return (nInside & (FOLDERS_SHOWN | FOLDERS_UNKNOWN)) != 0 ||
           (m_bShowHidden && (nInside & FOLDERS_HIDDEN) != 0);
}

bool CFolderModel::canFetchMore(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return false;
    }
    const CNode* pNode = NodeOf(parent);
    return pNode->state == CNode::State::Unread ||
           (pNode->state == CNode::State::Read && pNode->bStale);
}

void CFolderModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent)) {
        Ask(*NodeOf(parent));
    }
}

CFolderModel::CNode* CFolderModel::Find(const std::string& strPath) const {
    if (strPath.empty() || strPath.front() != '/') {
        return nullptr;
    }
    CNode* pNode = m_pTop->children.front().get();
    for (const std::string& strName : NamesOf(strPath)) {
        pNode = pNode->Child(strName);
        if (pNode == nullptr) {
            return nullptr;
        }
    }
    return pNode;
}

QModelIndex CFolderModel::IndexOf(const std::string& strPath) const {
    const CNode* pNode = Find(strPath);
    return pNode != nullptr ? IndexOfNode(*pNode) : QModelIndex();
}

std::string CFolderModel::PathOf(const QModelIndex& index) const {
    return index.isValid() ? NodeOf(index)->strPath : std::string();
}

QModelIndex CFolderModel::Reveal(const std::string& strPath, bool bKnownFolder) {
    if (strPath.empty() || strPath.front() != '/') {
        return {};
    }
    CNode* pNode = m_pTop->children.front().get();
    for (const std::string& strName : NamesOf(strPath)) {
        if (pNode->state == CNode::State::Unread || pNode->bStale) {
            Ask(*pNode);
        }
        CNode* pChild = pNode->Child(strName);
        if (pChild == nullptr) {
            const bool bRead = pNode->state == CNode::State::Read;
            if (!IsShown(strName) || (bRead && !bKnownFolder)) {
                return {};
            }
            pChild = &AddChild(*pNode, strName);
            if (bRead || bKnownFolder) {
                Ask(*pNode);  // a listing read after it was made has the last word
            } else {
                pChild->nKeepBefore = 0;  // the listing on its way has it
            }
        }
        pNode = pChild;
    }
    return IndexOfNode(*pNode);
}

void CFolderModel::ReadToward(const std::string& strPath) {
    if (strPath.empty() || strPath.front() != '/') {
        return;
    }
    CNode* pNode = m_pTop->children.front().get();
    for (const std::string& strName : NamesOf(strPath)) {
        CNode* pChild = pNode->Child(strName);
        if (pChild == nullptr) {
            break;
        }
        pNode = pChild;
    }
    if (pNode->state == CNode::State::Unread || pNode->bStale) {
        Ask(*pNode);
    }
}

void CFolderModel::SetShowHidden(bool bShow) {
    if (bShow != m_bShowHidden) {
        m_bShowHidden = bShow;
        SettleAll(*m_pTop->children.front());
    }
}

bool CFolderModel::IsShown(const std::string& strName) const {
    return m_bShowHidden || strName.empty() || strName.front() != '.';
}

CFolderModel::CNode& CFolderModel::AddChild(CNode& parent, const std::string& strName) {
    auto& children = parent.children;
    const SortName key{ShownName(strName), &strName};
    const auto at = std::lower_bound(children.begin(), children.end(), key,
                                     [](const std::unique_ptr<CNode>& pNode,
                                        const SortName& other) { return pNode->Key() < other; });
    const int nRow = static_cast<int>(at - children.begin());
    auto pChild = std::make_unique<CNode>();
    pChild->strName = strName;
    pChild->shown = key.shown;
    pChild->strPath = Joined(parent.strPath, strName);
    pChild->pParent = &parent;
    pChild->nKeepBefore = m_nLastId + 1;
    CNode& child = *pChild;
    beginInsertRows(IndexOfNode(parent), nRow, nRow);
    children.insert(children.begin() + nRow, std::move(pChild));
    endInsertRows();
    return child;
}

// The rows made to match the last listing and the hidden folders' setting.
void CFolderModel::Settle(CNode& node) {
    const QModelIndex parent = IndexOfNode(node);
    auto& children = node.children;
    std::unordered_map<std::string_view, std::uint8_t> listed;
    for (std::size_t n = 0; n < node.entries.size(); ++n) {
        listed.emplace(node.entries[n],
                       n < node.entriesInside.size() ? node.entriesInside[n] : FOLDERS_UNKNOWN);
    }
    for (int nRow = static_cast<int>(children.size()) - 1; nRow >= 0; --nRow) {
        const CNode& child = *children[static_cast<std::size_t>(nRow)];
        const bool bKept = child.nKeepBefore > node.nReadAt;
        if (!IsShown(child.strName) || (!bKept && !listed.contains(child.strName))) {
            beginRemoveRows(parent, nRow, nRow);
            children.erase(children.begin() + nRow);
            endRemoveRows();
        }
    }
    std::unordered_set<std::string_view> present;
    for (int nRow = 0; nRow < static_cast<int>(children.size()); ++nRow) {
        CNode& child = *children[static_cast<std::size_t>(nRow)];
        present.insert(child.strName);
        const auto found = listed.find(child.strName);
        const std::uint8_t nInside = found != listed.end() ? found->second : FOLDERS_UNKNOWN;
        if (nInside != child.nInside) {
            child.nInside = nInside;  // its expander may come or go
            const QModelIndex changed = index(nRow, 0, parent);
            emit dataChanged(changed, changed);
        }
    }
    std::vector<SortName> wanted;
    for (const std::string& strName : node.entries) {
        if (IsShown(strName) && !present.contains(strName)) {
            wanted.push_back({ShownName(strName), &strName});
        }
    }
    std::sort(wanted.begin(), wanted.end());
    // Runs of new rows go in together: a folder read for the first time is one insertion.
    std::size_t nRow = 0;
    auto next = wanted.begin();
    while (next != wanted.end()) {
        while (nRow < children.size() && children[nRow]->Key() < *next) {
            ++nRow;
        }
        auto end = next;
        while (end != wanted.end() && (nRow == children.size() || *end < children[nRow]->Key())) {
            ++end;
        }
        const auto nCount = static_cast<int>(end - next);
        beginInsertRows(parent, static_cast<int>(nRow), static_cast<int>(nRow) + nCount - 1);
        for (auto name = next; name != end; ++name, ++nRow) {
            auto pChild = std::make_unique<CNode>();
            pChild->strName = *name->pName;
            pChild->shown = name->shown;
            pChild->strPath = Joined(node.strPath, pChild->strName);
            pChild->pParent = &node;
            pChild->nInside = listed.at(pChild->strName);
            children.insert(children.begin() + static_cast<std::ptrdiff_t>(nRow),
                            std::move(pChild));
        }
        endInsertRows();
        next = end;
    }
}

void CFolderModel::SettleAll(CNode& node) {
    if (node.state == CNode::State::Read) {
        Settle(node);
    } else {
        // Not read yet: only the hidden rows shown ahead of the listing may have to go.
        const QModelIndex parent = IndexOfNode(node);
        for (int nRow = static_cast<int>(node.children.size()) - 1; nRow >= 0; --nRow) {
            if (!IsShown(node.children[static_cast<std::size_t>(nRow)]->strName)) {
                beginRemoveRows(parent, nRow, nRow);
                node.children.erase(node.children.begin() + nRow);
                endRemoveRows();
            }
        }
    }
    for (const auto& pChild : node.children) {
        SettleAll(*pChild);
    }
}
