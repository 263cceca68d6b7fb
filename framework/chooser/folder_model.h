// The chooser's folders, one column of names under "/", read as the tree opens them. Every
// listing is read, and the listed folders watched, by a worker process: this process never
// looks at a folder the user browses, so no file system that stops answering can hold it up.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "framework/chooser/folder_lister.h"

class QSocketNotifier;
class QTimer;

// A worker that answers nothing for this long is taken to wait on a file system that never
// answers: it is left behind and a new one takes the other requests.
inline constexpr int FOLDER_WORKER_QUIET_MS = 15000;

class CFolderModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit CFolderModel(QObject* pParent = nullptr, int nQuietMs = FOLDER_WORKER_QUIET_MS);
    ~CFolderModel() override;

    QModelIndex index(int nRow, int nColumn, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& index, int nRole) const override;
    bool hasChildren(const QModelIndex& parent) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The row of a folder already in the model; invalid otherwise. Asks nothing.
    QModelIndex IndexOf(const std::string& strPath) const;
    std::string PathOf(const QModelIndex& index) const;
    // The row of strPath, made at once where the folders above it are not read yet, or anywhere
    // when bKnownFolder (a folder just found or made): a later listing takes it away if it is
    // not there. The folders above it are read.
    QModelIndex Reveal(const std::string& strPath, bool bKnownFolder);
    // Reads the deepest folder of strPath in the model, when it is not read yet.
    void ReadToward(const std::string& strPath);

    bool ShowsHidden() const { return m_bShowHidden; }
    pid_t Worker() const { return m_lister.Worker(); }  // none before the first listing
    void SetShowHidden(bool bShow);

signals:
    void DirectoryLoaded(const QString& path);

private:
    struct CNode;

    CNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOfNode(const CNode& node) const;
    CNode* Find(const std::string& strPath) const;
    bool IsShown(const std::string& strName) const;  // under the hidden folders' setting
    void Ask(CNode& node);
    void Send(std::uint64_t nId, const std::string& strPath);
    void EnsureWorker();
    void DropWorker();
    void OnReadable();
    void OnQuiet();
    void SendAgain();
    void Take(FolderListing& listing);
    void Settle(CNode& node);
    void SettleAll(CNode& node);
    CNode& AddChild(CNode& parent, const std::string& strName);

    std::unique_ptr<CNode> m_pTop;  // above "/": no row of its own
    QIcon m_folderIcon;
    bool m_bShowHidden = false;
    CFolderLister m_lister;
    QSocketNotifier* m_pReadable = nullptr;
    QTimer* m_pQuiet;
    std::uint64_t m_nLastId = 0;
    std::deque<std::pair<std::uint64_t, std::string>> m_asked;  // sent, not yet answered
};
