// A one-line box too narrow for its text shows the whole text as its tooltip, so that a long
// path can still be read in full.
#pragma once

class QLineEdit;
class QString;

// Keeps the box's tooltip up to date from now on, as its text, font or width change.
void ShowFullTextWhenCut(QLineEdit& edit);

// Whether the text is wider than the room the box shows it in.
bool IsTextCut(const QLineEdit& edit);

// The tooltip for a text, shown as it stands: no markup in a file name is interpreted, and
// it is not wrapped.
QString PlainToolTip(const QString& text);
