// Drives a modal dialog from a test: the script runs once the dialog's loop is up, and the
// dialog is closed afterwards if the script left it open.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "framework/dialog.h"
#include "framework/dialog_builder.h"
#include "framework/message_box.h"
#include "res/resource.h"

// Runs dlg modally with script inside; returns DoModal's result.
inline intptr_t RunModal(CDialog& dlg, const std::function<void()>& script) {
    QTimer::singleShot(0, [&dlg, script] {
        // Focus and keys follow the active window, as for a user.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.GetWidget()));
        script();
        if (dlg.GetWidget() != nullptr && dlg.GetWidget()->isVisible()) {
            dlg.EndDialog(-2);
        }
    });
    return dlg.DoModal();
}

template <class TWidget>
TWidget* Control(const CDialog& dlg, int nId) {
    auto* pWidget = dlg.GetWidget()->findChild<TWidget*>(ControlObjectName(nId));
    EXPECT_NE(pWidget, nullptr) << "control " << nId;
    return pWidget;
}

// Answers every box in place of the user and keeps what each showed. Answers come from the
// queue (No once it runs out); a hook may act during a box, as a user could.
class CBoxAnswers {
public:
    explicit CBoxAnswers(std::deque<int> answers = {}) : m_answers(std::move(answers)) {
        SetMessageBoxAnswerer([this](const MessageBoxCall& call) {
            calls.push_back(call);
            if (onBox) {
                onBox(call);
            }
            if (m_answers.empty()) {
                return (call.nType & 0x0F) == MB_YESNO ? IDNO : IDOK;
            }
            const int nAnswer = m_answers.front();
            m_answers.pop_front();
            return nAnswer;
        });
    }
    ~CBoxAnswers() { SetMessageBoxAnswerer({}); }
    CBoxAnswers(const CBoxAnswers&) = delete;
    CBoxAnswers& operator=(const CBoxAnswers&) = delete;

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const MessageBoxCall& call : calls) {
            texts.push_back(call.strText);
        }
        return texts;
    }

    std::vector<MessageBoxCall> calls;
    std::function<void(const MessageBoxCall&)> onBox;

private:
    std::deque<int> m_answers;
};
