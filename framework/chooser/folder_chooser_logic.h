// The folder chooser's decisions, apart from its widgets: the window reports what happened
// (events) and carries out what comes back (commands), in order. No toolkit and no file-system
// call here: a look-up goes out as a question, and its answer comes back as an event.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/chooser/folder_paths.h"

struct ChooserCommand {
    enum class Kind {
        Ask,              // strText: the path to look up off the GUI thread
        Forget,           // the question on its way goes unanswered
        Highlight,        // strText: the folder the tree's cursor goes to
        Expand,           // strText: the folder whose folders show in the tree
        SetBox,           // strText; bFlag: select all of it
        SelChanged,       // strText: tell the program that this folder is highlighted
        ValidateFailed,   // strText: tell the program that the typed text names no folder
        EnableOk,         // bFlag
        EnableNewFolder,  // bFlag
        Finish,           // strText: the confirmed folder; the chooser closes
        MakeFolder,       // strText: make a new folder in it
        BeginRename,      // strText: the folder whose name is now typed in place
        RenameFolder,     // strText: the folder; strName: its new name
        Refuse,           // strText: why the file system refused, for the user
    };
    Kind kind;
    std::string strText;
    bool bFlag = false;
    std::string strName;

    bool operator==(const ChooserCommand&) const = default;
};

// "highlight /srv", "box /srv selected", "ok off": commands as tests and traces read them.
std::string ToString(const ChooserCommand& command);

// What the tree can show, asked at the moment of each decision.
class IFolderRows {
public:
    // True when the tree has, or can make at once, a row for strPath; a path through a hidden
    // folder may turn the hidden folders on for it.
    virtual bool CanShow(const std::string& strPath) = 0;
    virtual std::string TopRow() = 0;  // the first folder under the tree's root; empty if none

protected:
    ~IFolderRows() = default;
};

struct ChooserSetup {
    bool bHasBox = true;  // a box for a typed path
    bool bValidate = false;
    std::string strHome;
    HomeOfUser homeOfUser;
};

// The result of a folder made or renamed on disk.
struct FolderChange {
    std::string strPath;     // the folder as it now is
    std::string strRefusal;  // why the file system refused, for the user; empty on success
};

class CFolderChooserLogic {
public:
    using Commands = std::vector<ChooserCommand>;

    CFolderChooserLogic(ChooserSetup setup, IFolderRows& rows);

    // The program asked for a folder (by path, any text).
    Commands OnSelectionAsked(const std::string& strPath);
    Commands OnEnableOkAsked(bool bEnable);
    // On screen, after the program has had its first word: the top folder if nothing else.
    Commands OnShown();
    Commands OnHomeAsked();

    Commands OnTextEdited(const std::string& strText);
    Commands OnTypingPaused();
    Commands OnProbeAnswer(const std::string& strPath, bool bIsFolder);

    // The tree's cursor moved: by the user, or on its own as the tree took the focus.
    enum class Move { User, FocusTaken };
    Commands OnHighlightMoved(const std::string& strPath, Move move);
    // The highlighted folder, or one above it, went from the tree; strParent is still there.
    Commands OnHighlightGone(const std::string& strParent);
    // Rows came, went or moved: a folder asked for may be back.
    Commands OnTreeChanged();

    Commands OnConfirm();  // OK or Enter
    Commands OnMakeNewFolder();
    Commands OnFolderMade(const FolderChange& made);
    Commands OnRenameCommitted(const std::string& strName);
    Commands OnRenameCancelled();
    Commands OnFolderRenamed(const FolderChange& renamed);

    const std::string& Highlighted() const { return m_strHighlighted; }
    const std::string& Wanted() const { return m_strWanted; }
    bool IsRenaming() const { return m_renaming.has_value(); }
    bool IsAsking() const { return m_question.has_value(); }

private:
    // Who put a folder in the highlight, which decides what the box shows.
    enum class Source { User, Text, Request };

    struct Question {
        enum class Kind { Selection, Home, Typed, Confirm } kind;
        std::string strPath;
    };

    void Ask(Question::Kind kind, const std::string& strPath, Commands& commands);
    void Drop(Commands& commands);  // the question on its way, if any
    bool Highlight(const std::string& strPath, Source source, Commands& commands);
    void Reported(const std::string& strPath, Source source, Commands& commands);
    void EnableNewFolder(bool bEnable, Commands& commands);
    void HighlightTopIfNone(Commands& commands);
    void Finish(const std::string& strPath, Commands& commands);
    std::string TypedPath() const;

    ChooserSetup m_setup;
    IFolderRows& m_rows;
    std::optional<Question> m_question;
    std::string m_strBox;          // what the box holds, as typed or as set
    std::string m_strHighlighted;  // the folder last reported to the program
    std::string m_strWanted;       // asked for, typed or made: kept until the user moves on
    Source m_wantedSource = Source::User;
    std::optional<std::string> m_renaming;
    bool m_bOkEnabled = true;
    bool m_bNewFolderEnabled = false;  // until a folder is highlighted
    bool m_bFinished = false;
    bool m_bTextFound = false;  // the highlight is the folder the box's text named
};
