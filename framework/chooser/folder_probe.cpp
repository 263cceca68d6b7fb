#include "framework/chooser/folder_probe.h"

#include "framework/chooser/folder_model.h"

CFolderProbe::CFolderProbe(CFolderModel& model, Answer answer)
    : m_model(model), m_answer(std::move(answer)) {}

CFolderProbe::~CFolderProbe() = default;

void CFolderProbe::Ask(const std::string& strPath) {
    const unsigned long nQuestion = ++*m_pQuestion;
    m_bPending = true;
    std::weak_ptr<unsigned long> pWeak = m_pQuestion;
    m_model.AskIsFolder(strPath, [this, pWeak, nQuestion, strPath](bool bIsFolder) {
        const std::shared_ptr<unsigned long> pQuestion = pWeak.lock();
        if (!pQuestion || *pQuestion != nQuestion) {
            return;
        }
        m_bPending = false;
        m_answer(strPath, bIsFolder);
    });
}

void CFolderProbe::Forget() {
    ++*m_pQuestion;
    m_bPending = false;
}
