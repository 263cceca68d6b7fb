// Builds a dialog's window from its template.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/wnd.h"
#include "res/dialog_template.h"

class QDialog;
class QString;

// Reports a user action on a control: (notification, control id).
using NotifyFunction = std::function<void(uint16_t nCode, int nId)>;

// Sets the window's caption and size and creates every control in template order, at its
// place in dialog units of the window's font (wider where a text would not fit otherwise),
// with its visibility, tab stop, mnemonic and accessible name.
// The controls' wrappers come back in template order.
std::vector<std::unique_ptr<CWnd>> BuildDialogWindow(QDialog& window,
                                                     const DialogTemplate& dialogTemplate,
                                                     const NotifyFunction& notify);

// Each control's widget carries this object name, so that tests can find it by id.
QString ControlObjectName(int nId);
