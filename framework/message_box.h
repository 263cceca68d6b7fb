// Modal message boxes, and the seam through which tests answer them.
#pragma once

#include <functional>
#include <string>

class QWidget;

inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MessageBoxCall {
    QWidget* pOwner;
    std::string strText;
    std::string strCaption;
    unsigned nType;
};

// While set, boxes are not shown: the answerer gets each call and returns the button pressed
// (IDOK, IDYES or IDNO). Empty restores the real boxes.
using MessageBoxAnswerer = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// Shows a modal box owned by pOwner (none when null) and returns the button pressed.
int ShowMessageBox(const MessageBoxCall& call);
