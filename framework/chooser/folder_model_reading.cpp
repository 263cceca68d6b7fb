// The folder model's reading: its requests to the listing worker and the listings that come back.
#include <QSocketNotifier>
#include <QTimer>

#include "framework/chooser/folder_model.h"
#include "framework/chooser/folder_model_node.h"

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
        emit DirectoryLoaded(ShownName(strStuck));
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
    emit DirectoryLoaded(ShownName(pNode->strPath));
}
