// A handler runs to its end before the next message is taken, as the program expects. Long
// handlers still keep their windows painted: the pump delivers paint, expose and window
// manager events and leaves the user's input queued until the handler has returned. Input
// for the windows that were up when the handler began is also kept back while a nested loop
// of the handler's (a box, the folder chooser) ends, and is delivered, in order, after it.
#pragma once

// Marks a handler as running for the length of a scope.
class CHandlerScope {
public:
    CHandlerScope();
    ~CHandlerScope();
    CHandlerScope(const CHandlerScope&) = delete;
    CHandlerScope& operator=(const CHandlerScope&) = delete;

    static bool IsActive();
};

// Does nothing outside a handler.
void AfxPumpPaintMessages();

// Paints now what the windows owe the screen: before a box opens over them, and before a
// window is hidden. Controls that hold back paints during a handler only ask for them; the
// event loop, or this, takes them.
void AfxPaintPendingUpdates();
