// The chooser's folders, one column of names under "/", read as the tree opens them. Every
// listing is read, and the listed folders watched, by a worker process, which also makes the
// chooser's other calls (is this a folder, make one, rename one): this process never looks at a
// folder the user browses, so no file system that stops answering can hold it up.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/chooser/folder_chooser_logic.h"
#include "framework/chooser/folder_lister.h"

class QSocketNotifier;
class QTimer;

// A worker that answers nothing for this long is taken to wait on a file system that never
// answers: it is left behind and a new one takes the other requests.
inline constexpr int FOLDER_WORKER_QUIET_MS = 15000;

class CFolderModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit CFolderModel(QObject* pParent = nullptr, int nQuietMs = FOLDER_WORKER_QUIET_MS,
                          FolderWorkerStarter start = SpawnFolderWorker);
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
    pid_t Worker() const { return m_lister.Worker(); }  // none before the first request
    void SetShowHidden(bool bShow);

    // The worker's other calls, answered later on the GUI thread (never from inside the call).
    void AskIsFolder(const std::string& strPath, std::function<void(bool bIsFolder)> answer);
    void MakeFolderIn(const std::string& strParent,
                      std::function<void(const FolderChange& made)> done);
    void RenameFolder(const std::string& strFrom, const std::string& strName,
                      std::function<void(const FolderChange& renamed)> done);
    // The chooser has closed: the worker is killed, and the answers still out are never given.
    // The folders read stay, and are read again (and watched) as the next chooser opens them.
    void Release();
    // Why no worker could be started, for the user; empty while one works.
    const QString& Trouble() const { return m_trouble; }

signals:
    void DirectoryLoaded(const QString& path);
    void TroubleChanged(const QString& trouble);

private:
    struct CNode;

    CNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOfNode(const CNode& node) const;
    CNode* Find(const std::string& strPath) const;
    bool IsShown(const std::string& strName) const;  // under the hidden folders' setting
    using Answered = std::function<void(const FolderAnswer& answer)>;

    void Ask(CNode& node);
    void Request(FolderRequest request, Answered answered);
    void Send(const FolderRequest& request);
    void EnsureWorker();
    void DropWorker();
    void WatchUnreaped();
    void SetTrouble(const QString& trouble);
    void OnReadable();
    void OnQuiet();
    void GiveUpOldest();
    void SendAgain();
    void Take(FolderAnswer& answer);
    void Settle(CNode& node);
    void SettleAll(CNode& node);
    CNode& AddChild(CNode& parent, const std::string& strName);

    std::unique_ptr<CNode> m_pTop;  // above "/": no row of its own
    QIcon m_folderIcon;
    bool m_bShowHidden = false;
    CFolderLister m_lister;
    QSocketNotifier* m_pReadable = nullptr;
    QSocketNotifier* m_pEnded = nullptr;  // the worker's pidfd
    QTimer* m_pQuiet;
    QString m_trouble;
    int m_nSilentEnds = 0;  // workers in a row that ended without an answer
    std::uint64_t m_nLastId = 0;
    std::deque<FolderRequest> m_asked;            // sent, not yet answered
    std::map<std::uint64_t, Answered> m_waiting;  // who waits on the calls other than listings
};
