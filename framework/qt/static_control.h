// Static controls: a text, or an icon from the resources.
#pragma once

#include "res/dialog_template.h"

class QWidget;

bool IsIconStatic(const ControlTemplate& control);

// Whether a static labels the box after it: a text the code never addresses, whose ampersand
// marks a mnemonic. With SS_NOPREFIX an ampersand is a character like any other.
bool IsBoxLabel(const ControlTemplate& control);

// A text is shown as it stands until it becomes a box's label. An icon static shows its icon
// at the desktop's icon size and asks for that size, or shows nothing when the icon is missing.
QWidget* CreateStaticWidget(const ControlTemplate& control, QWidget& parent);
