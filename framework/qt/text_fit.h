// Whether a control's text fits it. A template's sizes suit the font it was drawn for; the
// desktop's font may set the same words wider against its average letter, and a label cut
// short, a "Filename" shown as "Filenam", is worse than a dialog a few pixels wider.
#pragma once

class QWidget;

// The pixels by which the control's visible text is wider than the room the control gives
// it; zero or less when it fits. Labels, buttons, check boxes and group box titles have text.
int TextShortfall(const QWidget& control);

// The room for text in a control that is nWidth pixels wide: its width less what the style
// takes for frame, margins and indicator.
int TextRoom(const QWidget& control, int nWidth);

// The text's width as the control draws it: a mnemonic's '&' takes no room.
int TextWidth(const QWidget& control);
