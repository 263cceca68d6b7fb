// A handler runs to its end before the next message is taken, as the program expects. Long
// handlers still keep their windows painted: the pump delivers paint, expose and window
// manager events and leaves the user's input queued until the handler has returned.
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
