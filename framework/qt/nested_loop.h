// A window with a loop of its own over the window that opened it: a box, the folder chooser,
// the About box.
#pragma once

class QDialog;

// Runs the window's loop and gives its owner the keyboard back once it has closed. A window
// manager does that when a window goes; with none (a kiosk session, a bare X server) the focus
// falls to the screen's root, and the owner's shortcuts would wait for a click.
int RunNestedLoop(QDialog& window);
