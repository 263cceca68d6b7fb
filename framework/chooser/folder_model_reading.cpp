// The folder model's reading: its requests to the worker and the answers that come back.
#include <QSocketNotifier>
#include <QTimer>
#include <cstring>

#include "framework/chooser/folder_model.h"
#include "framework/chooser/folder_model_node.h"

namespace {

std::string SystemText(int nError) {
    return std::strerror(nError);
}

// The answer to a request that no worker gave: none could be started (nError), or the one that
// had it never answered (nError 0).
FolderAnswer Unanswered(const FolderRequest& request, int nError) {
    const std::string strWhy =
        nError != 0 ? "no process could be started to do it (" + SystemText(nError) + ")"
                    : "the file system does not answer";
    FolderAnswer answer = MakeAnswer(request.nId, request.call, request.strPath);
    answer.bFailed = true;
    switch (request.call) {
        case FolderCall::List:
            answer.strRefusal = "Cannot read this folder: " + strWhy + ".";
            break;
        case FolderCall::IsFolder:
            break;
        case FolderCall::MakeFolder:
            answer.strRefusal =
                "Cannot make a new folder in \"" + request.strPath + "\": " + strWhy + ".";
            break;
        case FolderCall::Rename:
            answer.strRefusal = "Cannot rename \"" + request.strPath + "\" to \"" +
                                request.strName + "\": " + strWhy + ".";
            break;
    }
    return answer;
}

}  // namespace

void CFolderModel::AskIsFolder(const std::string& strPath, std::function<void(bool)> answer) {
    Request({0, FolderCall::IsFolder, strPath, {}},
            [answer = std::move(answer)](const FolderAnswer& got) { answer(!got.bFailed); });
}

void CFolderModel::MakeFolderIn(const std::string& strParent,
                                std::function<void(const FolderChange&)> done) {
    Request({0, FolderCall::MakeFolder, strParent, {}},
            [done = std::move(done)](const FolderAnswer& got) {
                done({got.strPath, got.strRefusal});
            });
}

void CFolderModel::RenameFolder(const std::string& strFrom, const std::string& strName,
                                std::function<void(const FolderChange&)> done) {
    Request({0, FolderCall::Rename, strFrom, strName},
            [done = std::move(done)](const FolderAnswer& got) {
                done({got.strPath, got.strRefusal});
            });
}

void CFolderModel::Release() {
    m_waiting.clear();
    m_asked.clear();
    m_pQuiet->stop();
    DropWorker();
    // Nobody watches them now: what they show stays until they are opened again.
    const std::function<void(CNode&)> release = [&](CNode& node) {
        if (node.state == CNode::State::Read) {
            node.bStale = true;
        } else if (node.state == CNode::State::Asked) {
            node.state = CNode::State::Unread;
        }
        node.pieces.clear();
        node.piecesInside.clear();
        for (const auto& pChild : node.children) {
            release(*pChild);
        }
    };
    release(*m_pTop->children.front());
}

void CFolderModel::Ask(CNode& node) {
    node.state = CNode::State::Asked;
    node.bStale = false;
    Request({0, FolderCall::List, node.strPath, {}}, nullptr);
}

void CFolderModel::Request(FolderRequest request, Answered answered) {
    request.nId = ++m_nLastId;
    if (answered) {
        m_waiting[request.nId] = std::move(answered);
    }
    m_asked.push_back(request);
    Send(request);
}

void CFolderModel::DropWorker() {
    // Perhaps from a notifier's own signal: they go once that is over, and watch no more.
    for (QSocketNotifier** ppNotifier : {&m_pReadable, &m_pEnded}) {
        if (*ppNotifier != nullptr) {
            (*ppNotifier)->setEnabled(false);
            (*ppNotifier)->deleteLater();
            *ppNotifier = nullptr;
        }
    }
    m_lister.Stop();
    WatchUnreaped();
}

// A killed worker ends when the kernel lets it (at once, or when its file system answers): it
// is reaped then, so that not even its entry in the process table stays.
void CFolderModel::WatchUnreaped() {
    for (const int nPidFd : m_lister.TakeUnreaped()) {
        auto* pEnded = new QSocketNotifier(nPidFd, QSocketNotifier::Read, this);
        connect(pEnded, &QSocketNotifier::activated, this, [pEnded, nPidFd] {
            pEnded->setEnabled(false);
            if (ReapFolderWorker(nPidFd)) {
                pEnded->deleteLater();
            } else {
                pEnded->setEnabled(true);
            }
        });
    }
}

void CFolderModel::EnsureWorker() {
    if (m_lister.IsRunning()) {
        return;
    }
    DropWorker();
    if (!m_lister.Start()) {
        SetTrouble(QString::fromStdString("No process could be started to read folders: " +
                                          SystemText(m_lister.LastError()) + "."));
        return;
    }
    SetTrouble({});
    m_pReadable = new QSocketNotifier(m_lister.Socket(), QSocketNotifier::Read, this);
    connect(m_pReadable, &QSocketNotifier::activated, this, &CFolderModel::OnReadable);
    if (m_lister.PidFd() >= 0) {
        m_pEnded = new QSocketNotifier(m_lister.PidFd(), QSocketNotifier::Read, this);
        connect(m_pEnded, &QSocketNotifier::activated, this, &CFolderModel::OnReadable);
    }
}

void CFolderModel::SetTrouble(const QString& trouble) {
    if (trouble != m_trouble) {
        m_trouble = trouble;
        emit TroubleChanged(m_trouble);
    }
}

void CFolderModel::Send(const FolderRequest& request) {
    const bool bFresh = !m_lister.IsRunning();
    EnsureWorker();
    if (m_lister.Send(request)) {
        if (!m_pQuiet->isActive()) {
            m_pQuiet->start();
        }
        return;
    }
    WatchUnreaped();
    if (!bFresh) {
        SendAgain();  // it takes no more: a new one takes every request still out
        return;
    }
    // No worker: the request fails, later, as a worker's answer would.
    FolderAnswer failed = Unanswered(request, m_lister.LastError());
    QTimer::singleShot(0, this, [this, failed]() mutable { Take(failed); });
}

void CFolderModel::OnReadable() {
    std::vector<FolderAnswer> answers;
    const bool bRunning = m_lister.Receive(answers);
    if (!answers.empty()) {
        m_pQuiet->start();
        m_nSilentEnds = 0;
    }
    for (FolderAnswer& answer : answers) {
        Take(answer);
    }
    if (!bRunning) {
        // The worker ended: the requests still out go to a new one. One that ends too without
        // a word is taken to end on the oldest request (it cannot survive that call), which is
        // given up on rather than sent to worker after worker.
        if (++m_nSilentEnds >= 2 && !m_asked.empty()) {
            m_nSilentEnds = 0;
            GiveUpOldest();
        } else {
            SendAgain();
        }
    }
    if (m_asked.empty()) {
        m_pQuiet->stop();
    }
}

void CFolderModel::OnQuiet() {
    if (!m_asked.empty()) {
        GiveUpOldest();  // the request it waits on
    }
}

void CFolderModel::GiveUpOldest() {
    // That folder keeps what it shows, the other requests go to a new worker.
    DropWorker();
    const FolderRequest stuck = m_asked.front();
    m_asked.pop_front();
    SendAgain();
    if (stuck.call != FolderCall::List) {
        FolderAnswer silence = Unanswered(stuck, 0);
        Take(silence);
    } else if (CNode* pNode = Find(stuck.strPath)) {
        pNode->state = CNode::State::Read;
        pNode->pieces.clear();
        pNode->piecesInside.clear();
        emit DirectoryLoaded(ShownName(stuck.strPath));
    }
}

void CFolderModel::SendAgain() {
    DropWorker();
    const auto asked = std::move(m_asked);
    m_asked.clear();
    for (const FolderRequest& request : asked) {
        if (CNode* pNode = request.call == FolderCall::List ? Find(request.strPath) : nullptr) {
            pNode->pieces.clear();
            pNode->piecesInside.clear();
        }
        m_asked.push_back(request);
        Send(request);
    }
}

void CFolderModel::Take(FolderAnswer& answer) {
    if (!answer.bChanged && answer.bLast) {
        const auto answered = std::find_if(m_asked.begin(), m_asked.end(), [&](const auto& asked) {
            return asked.nId == answer.nId;
        });
        if (answered != m_asked.end()) {
            m_asked.erase(answered);
        }
    }
    if (answer.call != FolderCall::List) {
        const auto waiting = m_waiting.find(answer.nId);
        if (waiting != m_waiting.end()) {
            const Answered answered = std::move(waiting->second);
            m_waiting.erase(waiting);
            answered(answer);
        }
        return;
    }
    CNode* pNode = Find(answer.strPath);
    if (pNode == nullptr) {
        return;
    }
    answer.inside.resize(answer.names.size(), FOLDERS_UNKNOWN);
    for (std::size_t n = 0; n < answer.names.size(); ++n) {
        pNode->pieces.push_back(std::move(answer.names[n]));
        pNode->piecesInside.push_back(answer.inside[n]);
    }
    if (!answer.bLast) {
        return;
    }
    pNode->entries = std::move(pNode->pieces);
    pNode->entriesInside = std::move(pNode->piecesInside);
    pNode->pieces.clear();
    pNode->piecesInside.clear();
    pNode->trouble = QString::fromStdString(answer.strRefusal);
    pNode->state = CNode::State::Read;
    pNode->bStale = false;
    pNode->nReadAt = std::max(pNode->nReadAt, answer.nId);
    Settle(*pNode);
    emit DirectoryLoaded(ShownName(pNode->strPath));
}
