#include "framework/message_box.h"

#include <QMessageBox>
#include <QString>
#include <utility>

#include "framework/qt/event_pump.h"
#include "framework/qt/nested_loop.h"
#include "res/resource.h"

namespace {

MessageBoxAnswerer& Answerer() {
    static MessageBoxAnswerer answerer;
    return answerer;
}

QMessageBox::Icon IconOf(unsigned nType) {
    switch (nType & 0xF0) {
        case MB_ICONSTOP:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
    Answerer() = std::move(answerer);
}

int ShowMessageBox(const MessageBoxCall& call) {
    // The window behind the box shows what it holds while the user reads the box.
    AfxPaintPendingUpdates();
    if (Answerer()) {
        return Answerer()(call);
    }
    const bool bYesNo = (call.nType & 0x0F) == MB_YESNO;
    QMessageBox box(IconOf(call.nType), QString::fromStdString(call.strCaption),
                    QString::fromStdString(call.strText),
                    bYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, call.pOwner);
    box.setTextFormat(Qt::PlainText);  // file names and system texts are shown as they stand
    box.setWindowModality(Qt::ApplicationModal);
    const int nPressed = RunNestedLoop(box);
    if (bYesNo) {
        return nPressed == QMessageBox::Yes ? IDYES : IDNO;
    }
    return IDOK;
}
