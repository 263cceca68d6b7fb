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

// A control that keeps its screen behind its state to save paints owes the screen that state.
// It is paid before any box opens, before a window is shown or hidden, and when the
// outermost handler returns; a delayed value is never dropped.
class CDeferredPaint {
public:
    virtual void FlushDeferredPaint() = 0;

protected:
    ~CDeferredPaint() = default;
};

// Registers a debt once, however often it is called; a control leaving cancels its own.
void AfxDeferPaint(CDeferredPaint& owner);
void AfxCancelDeferredPaint(CDeferredPaint& owner);
void AfxFlushDeferredPaints();
