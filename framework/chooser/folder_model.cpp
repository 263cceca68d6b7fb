#include "framework/chooser/folder_model.h"

#include <QFile>
#include <QFileIconProvider>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace {

// A worker that answers nothing for this long is taken to wait on a file system that never
// answers: it is left behind and a new one takes the other requests.
constexpr int WORKER_QUIET_MS = 15000;

QString Shown(const std::string& strName) {
    return QFile::decodeName(QByteArray::fromStdString(strName));
}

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

// The run of digits at nAt, its leading zeros left out.
QStringView DigitsAt(const QString& text, qsizetype& nAt) {
    while (nAt + 1 < text.size() && text[nAt] == u'0' && text[nAt + 1].isDigit()) {
        ++nAt;
    }
    const qsizetype nStart = nAt;
    while (nAt < text.size() && text[nAt].isDigit()) {
        ++nAt;
    }
    return QStringView(text).mid(nStart, nAt - nStart);
}

}  // namespace

int CompareNames(const QString& left, const QString& right) {
    qsizetype nLeft = 0;
    qsizetype nRight = 0;
    while (nLeft < left.size() && nRight < right.size()) {
        if (left[nLeft].isDigit() && right[nRight].isDigit()) {
            const QStringView leftDigits = DigitsAt(left, nLeft);
            const QStringView rightDigits = DigitsAt(right, nRight);
            if (leftDigits.size() != rightDigits.size()) {
                return leftDigits.size() < rightDigits.size() ? -1 : 1;
            }
            const int nOrder = leftDigits.compare(rightDigits);
            if (nOrder != 0) {
                return nOrder;
            }
            continue;
        }
        const QChar cLeft = left[nLeft].toCaseFolded();
        const QChar cRight = right[nRight].toCaseFolded();
        if (cLeft != cRight) {
            return cLeft < cRight ? -1 : 1;
        }
        ++nLeft;
        ++nRight;
    }
    const qsizetype nLeftRest = left.size() - nLeft;
    const qsizetype nRightRest = right.size() - nRight;
    return nLeftRest == nRightRest ? 0 : (nLeftRest < nRightRest ? -1 : 1);
}

// A name as the rows are ordered: as shown, then byte by byte for names shown alike.
struct SortName {
    QString shown;
    const std::string* pName;

    bool operator<(const SortName& other) const {
        const int nOrder = CompareNames(shown, other.shown);
        return nOrder != 0 ? nOrder < 0 : *pName < *other.pName;
    }
};

struct CFolderModel::CNode {
    enum class State { Unread, Asked, Read };

    std::string strName;
    QString shown;
    std::string strPath;
    CNode* pParent = nullptr;
    std::vector<std::unique_ptr<CNode>> children;  // the rows, in order
    std::vector<std::string> entries;              // the last listing's folders, hidden ones too
    std::vector<std::string> pieces;               // of the listing on its way
    State state = State::Unread;
    std::uint64_t nReadAt = 0;  // the request the last listing answered
    // Shown before a listing has it: kept until the answer to a request sent after it was made.
    std::uint64_t nKeepBefore = 0;

    SortName Key() const { return {shown, &strName}; }
    int Row() const {
        // The rows are in order: a view asks for a row's place often, and a folder may be large.
        const auto& siblings = pParent->children;
        const auto at = std::lower_bound(siblings.begin(), siblings.end(), Key(),
                                         [](const std::unique_ptr<CNode>& pNode,
                                            const SortName& key) { return pNode->Key() < key; });
        if (at != siblings.end() && at->get() == this) {
            return static_cast<int>(at - siblings.begin());
        }
        return -1;
    }
    CNode* Child(const std::string& strChild) const {
        for (const auto& pChild : children) {
            if (pChild->strName == strChild) {
                return pChild.get();
            }
        }
        return nullptr;
    }
};

CFolderModel::CFolderModel(QObject* pParent)
    : QAbstractItemModel(pParent),
      m_pTop(std::make_unique<CNode>()),
      m_folderIcon(QFileIconProvider().icon(QAbstractFileIconProvider::Folder)),
      m_pQuiet(new QTimer(this)) {
    auto pRoot = std::make_unique<CNode>();
    pRoot->strName.assign(1, '/');
    pRoot->strPath = pRoot->strName;
    pRoot->shown = QStringLiteral("/");
    pRoot->pParent = m_pTop.get();
    m_pTop->children.push_back(std::move(pRoot));
    m_pTop->state = CNode::State::Read;
    m_pQuiet->setSingleShot(true);
    m_pQuiet->setInterval(WORKER_QUIET_MS);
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
        default:
            return {};
    }
}

bool CFolderModel::hasChildren(const QModelIndex& parent) const {
    const CNode* pNode = NodeOf(parent);
    return pNode->state != CNode::State::Read || !pNode->children.empty();
}

bool CFolderModel::canFetchMore(const QModelIndex& parent) const {
    return parent.isValid() && NodeOf(parent)->state == CNode::State::Unread;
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
        if (pNode->state == CNode::State::Unread) {
            Ask(*pNode);
        }
        CNode* pChild = pNode->Child(strName);
        if (pChild == nullptr) {
            const bool bRead = pNode->state == CNode::State::Read;
            if (!Shown(strName) || (bRead && !bKnownFolder)) {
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
    if (pNode->state == CNode::State::Unread) {
        Ask(*pNode);
    }
}

void CFolderModel::SetShowHidden(bool bShow) {
    if (bShow != m_bShowHidden) {
        m_bShowHidden = bShow;
        SettleAll(*m_pTop->children.front());
    }
}

bool CFolderModel::Shown(const std::string& strName) const {
    return m_bShowHidden || strName.empty() || strName.front() != '.';
}

CFolderModel::CNode& CFolderModel::AddChild(CNode& parent, const std::string& strName) {
    auto& children = parent.children;
    const SortName key{::Shown(strName), &strName};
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

void CFolderModel::Ask(CNode& node) {
    node.state = CNode::State::Asked;
    ++m_nLastId;
    m_asked.emplace_back(m_nLastId, node.strPath);
    Send(m_nLastId, node.strPath);
}

void CFolderModel::DropWorker() {
    // Perhaps from the notifier's own signal: it goes once that is over, and watches no more.
    if (m_pReadable != nullptr) {
        m_pReadable->setEnabled(false);
        m_pReadable->deleteLater();
        m_pReadable = nullptr;
    }
    m_lister.Stop();
}

void CFolderModel::EnsureWorker() {
    if (m_lister.IsRunning()) {
        return;
    }
    DropWorker();
    if (!m_lister.Start()) {
        return;
    }
    m_pReadable = new QSocketNotifier(m_lister.Socket(), QSocketNotifier::Read, this);
    connect(m_pReadable, &QSocketNotifier::activated, this, &CFolderModel::OnReadable);
}

void CFolderModel::Send(std::uint64_t nId, const std::string& strPath) {
    const bool bFresh = !m_lister.IsRunning();
    EnsureWorker();
    if (m_lister.Send(nId, strPath)) {
        if (!m_pQuiet->isActive()) {
            m_pQuiet->start();
        }
        return;
    }
    if (!bFresh) {
        SendAgain();  // it takes no more: a new one takes every request still out
        return;
    }
    // No worker: the folder reads as empty rather than waiting for ever.
    FolderListing failed{nId, strPath, {}, true, true, false};
    QTimer::singleShot(0, this, [this, failed]() mutable { Take(failed); });
}

void CFolderModel::OnReadable() {
    std::vector<FolderListing> listings;
    const bool bRunning = m_lister.Receive(listings);
    if (!listings.empty()) {
        m_pQuiet->start();
    }
    for (FolderListing& listing : listings) {
        Take(listing);
    }
    if (!bRunning) {
        SendAgain();  // the worker ended: the requests still out go to a new one
    }
    if (m_asked.empty()) {
        m_pQuiet->stop();
    }
}

void CFolderModel::OnQuiet() {
    if (m_asked.empty()) {
        return;
    }
    // The oldest request is the one it waits on: that folder keeps what it shows, the others
    // go to a new worker.
    DropWorker();
    const std::string strStuck = m_asked.front().second;
    m_asked.pop_front();
    SendAgain();
    if (CNode* pNode = Find(strStuck)) {
        pNode->state = CNode::State::Read;
        pNode->pieces.clear();
        emit DirectoryLoaded(::Shown(strStuck));
    }
}

void CFolderModel::SendAgain() {
    DropWorker();
    const auto asked = std::move(m_asked);
    m_asked.clear();
    for (const auto& [nId, strPath] : asked) {
        if (CNode* pNode = Find(strPath)) {
            pNode->pieces.clear();
        }
        m_asked.emplace_back(nId, strPath);
        Send(nId, strPath);
    }
}

void CFolderModel::Take(FolderListing& listing) {
    if (!listing.bChanged && listing.bLast) {
        const auto answered = std::find_if(m_asked.begin(), m_asked.end(), [&](const auto& asked) {
            return asked.first == listing.nId;
        });
        if (answered != m_asked.end()) {
            m_asked.erase(answered);
        }
    }
    CNode* pNode = Find(listing.strPath);
    if (pNode == nullptr) {
        return;
    }
    for (std::string& strName : listing.names) {
        pNode->pieces.push_back(std::move(strName));
    }
    if (!listing.bLast) {
        return;
    }
    pNode->entries = std::move(pNode->pieces);
    pNode->pieces.clear();
    pNode->state = CNode::State::Read;
    pNode->nReadAt = std::max(pNode->nReadAt, listing.nId);
    Settle(*pNode);
    emit DirectoryLoaded(::Shown(pNode->strPath));
}

// The rows made to match the last listing and the hidden folders' setting.
void CFolderModel::Settle(CNode& node) {
    const QModelIndex parent = IndexOfNode(node);
    auto& children = node.children;
    const std::unordered_set<std::string_view> listed(node.entries.begin(), node.entries.end());
    for (int nRow = static_cast<int>(children.size()) - 1; nRow >= 0; --nRow) {
        const CNode& child = *children[static_cast<std::size_t>(nRow)];
        const bool bKept = child.nKeepBefore > node.nReadAt;
        if (!Shown(child.strName) || (!bKept && !listed.contains(child.strName))) {
            beginRemoveRows(parent, nRow, nRow);
            children.erase(children.begin() + nRow);
            endRemoveRows();
        }
    }
    std::unordered_set<std::string_view> present;
    for (const auto& pChild : children) {
        present.insert(pChild->strName);
    }
    std::vector<SortName> wanted;
    for (const std::string& strName : node.entries) {
        if (Shown(strName) && !present.contains(strName)) {
            wanted.push_back({::Shown(strName), &strName});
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
            if (!Shown(node.children[static_cast<std::size_t>(nRow)]->strName)) {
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
