#include "framework/chooser/folder_probe.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <thread>

struct CFolderProbe::CShared {
    CFolderProbe* pOwner;
    Answer answer;
    IsFolder isFolder;
    unsigned long nQuestion = 0;
};

bool CFolderProbe::StatIsFolder(const std::string& strPath) {
    struct stat info {};
    return ::stat(strPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

CFolderProbe::CFolderProbe(Answer answer, IsFolder isFolder)
    : m_pShared(std::make_shared<CShared>(CShared{this, std::move(answer), std::move(isFolder)})) {}

CFolderProbe::~CFolderProbe() = default;

void CFolderProbe::Ask(const std::string& strPath) {
    const unsigned long nQuestion = ++m_pShared->nQuestion;
    m_bPending = true;
    // Only the GUI thread touches CShared: the worker holds a weak reference and hands it back
    // with its answer. A worker stuck on a dead mount is detached and never waited for.
    std::weak_ptr<CShared> pWeak = m_pShared;
    std::thread([pWeak = std::move(pWeak), isFolder = m_pShared->isFolder, strPath, nQuestion] {
        const bool bIsFolder = isFolder(strPath);
        QCoreApplication* pApp = QCoreApplication::instance();
        if (pApp == nullptr) {
            return;  // the program has ended while the file system kept us
        }
        QMetaObject::invokeMethod(
            pApp,
            [pWeak, strPath, nQuestion, bIsFolder] {
                const std::shared_ptr<CShared> pShared = pWeak.lock();
                if (!pShared || pShared->nQuestion != nQuestion) {
                    return;
                }
                pShared->pOwner->m_bPending = false;
                pShared->answer(strPath, bIsFolder);
            },
            Qt::QueuedConnection);
    }).detach();
}

void CFolderProbe::Forget() {
    ++m_pShared->nQuestion;
    m_bPending = false;
}
