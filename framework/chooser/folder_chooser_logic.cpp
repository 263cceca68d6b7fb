/*
 * Decides what a folder chooser does, without touching a widget itself: each event method updates
 * the state and returns the commands to carry out, in order. At most one question, whether a path
 * is a folder, is open at a time; Ask sends it and OnProbeAnswer acts on the reply according to
 * why it was asked. New highlights pass through Reported, which keeps the box and the buttons in
 * step with them. The highlighted folder, the wanted folder and the box's text are held
 * separately, since each can name a different folder.
 */
#include "framework/chooser/folder_chooser_logic.h"

#include <utility>

namespace {

using Kind = ChooserCommand::Kind;

ChooserCommand Command(Kind kind, std::string strText = {}, bool bFlag = false) {
    return {kind, std::move(strText), bFlag, {}};
}

}  // namespace

std::string ToString(const ChooserCommand& command) {
    const std::string& strText = command.strText;
    const char* pszOnOff = command.bFlag ? " on" : " off";
    switch (command.kind) {
        case Kind::Ask:
            return "ask " + strText;
        case Kind::Forget:
            return "forget";
        case Kind::Highlight:
            return "highlight " + strText;
        case Kind::Expand:
            return "expand " + strText;
        case Kind::SetBox:
            return "box " + strText + (command.bFlag ? " selected" : "");
        case Kind::SelChanged:
            return "selchanged " + strText;
        case Kind::ValidateFailed:
            return "validatefailed " + strText;
        case Kind::EnableOk:
            return std::string("ok") + pszOnOff;
        case Kind::EnableNewFolder:
            return std::string("newfolder") + pszOnOff;
        case Kind::Finish:
            return "finish " + strText;
        case Kind::MakeFolder:
            return "mkdir " + strText;
        case Kind::BeginRename:
            return "rename-editor " + strText;
        case Kind::RenameFolder:
            return "rename " + strText + " to " + command.strName;
        case Kind::Refuse:
            return "refuse " + strText;
    }
    return "?";
}

CFolderChooserLogic::CFolderChooserLogic(ChooserSetup setup, IFolderRows& rows)
    : m_setup(std::move(setup)), m_rows(rows) {}

CFolderChooserLogic::Commands CFolderChooserLogic::OnSelectionAsked(const std::string& strPath) {
    Commands commands;
    // An empty home and the root as base keep the result independent of the user's home and of the
    // present highlight.
    const std::string strClean = ResolveTypedFolder(strPath, {}, "/");
    if (!strClean.empty() && strClean.front() == '/') {
        Ask(Question::Kind::Selection, strClean, commands);
    }
    return commands;
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnEnableOkAsked(bool bEnable) {
    // Kept as well as sent, because OnConfirm reads it, and because an edit or a new highlight
    // turns OK on again only if it is off.
    m_bOkEnabled = bEnable;
    return {Command(Kind::EnableOk, {}, bEnable)};
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnShown() {
    Commands commands;
    HighlightTopIfNone(commands);
    return commands;
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnHomeAsked() {
    Commands commands;
    if (!m_setup.strHome.empty()) {
        Ask(Question::Kind::Home, CleanPath(m_setup.strHome), commands);
    }
    return commands;
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnTextEdited(const std::string& strText) {
    Commands commands;
    m_strBox = strText;
    // The flag says that the box's text is one a lookup found and highlighted; new text has not
    // been looked up yet.
    m_bTextFound = false;
    if (!m_bOkEnabled) {
        m_bOkEnabled = true;  // the user is correcting a refused text
        commands.push_back(Command(Kind::EnableOk, {}, true));
    }
    // The user has taken over: no answer still on its way, a folder the program asked for
    // included, may rewrite the box under the typist, nor may the folder kept in view.
    Drop(commands);
    // OnTreeChanged may still bring the wanted folder back, but with this source Reported leaves
    // the box alone.
    m_wantedSource = Source::Text;
    return commands;
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnTypingPaused() {
    Commands commands;
    const std::string strPath = TypedPath();
    // The path is also empty when the chooser has no box, so nothing is asked then.
    if (!strPath.empty() && strPath != m_strHighlighted) {
        Ask(Question::Kind::Typed, strPath, commands);
    }
    return commands;
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnProbeAnswer(const std::string& strPath,
                                                                 bool bIsFolder) {
    Commands commands;
    if (!m_question || m_question->strPath != strPath) {
        return commands;  // not the question on its way
    }
    const Question::Kind kind = m_question->kind;
    // Cleared before the switch, because HighlightTopIfNone does nothing while a question is open
    // and the fallback below would be lost.
    m_question.reset();
    switch (kind) {
        case Question::Kind::Selection:
        case Question::Kind::Home:
            if (!bIsFolder || !Highlight(strPath, Source::Request, commands)) {
                HighlightTopIfNone(commands);
            } else if (kind == Question::Kind::Home) {
                // Home is where the user goes to pick among its folders: they show at once.
                commands.push_back(Command(Kind::Expand, strPath));
            }
            break;
        case Question::Kind::Typed:
            // The text is resolved again, since its meaning may have changed with the highlight
            // during the lookup.
            if (bIsFolder && TypedPath() == strPath) {
                m_bTextFound = Highlight(strPath, Source::Text, commands);
            }
            break;
        case Question::Kind::Confirm:
            if (bIsFolder) {
                // The chooser finishes with this folder even if the rows cannot show it; then only
                // the highlight stays behind.
                m_bTextFound = Highlight(strPath, Source::Text, commands);
                Finish(strPath, commands);
            } else if (m_setup.bValidate) {
                commands.push_back(Command(Kind::ValidateFailed, m_strBox));
            } else if (!m_strHighlighted.empty()) {
                Finish(m_strHighlighted, commands);
            }
            break;
    }
    return commands;
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnHighlightMoved(const std::string& strPath,
                                                                    Move move) {
    Commands commands;
    Source source = Source::User;
    if (move == Move::FocusTaken) {
        if (m_question && (m_question->kind == Question::Kind::Selection ||
                           m_question->kind == Question::Kind::Home)) {
            return commands;  // the folder asked for is highlighted when it has been found
        }
        source = Source::Request;  // the first highlight, as if none had been asked for
    } else {
        // The user has moved on: nothing asked for earlier pulls the highlight back.
        if (m_question && m_question->kind != Question::Kind::Confirm) {
            Drop(commands);
        }
        m_strWanted.clear();
    }
    // Reported returns at once on an empty path, so the button has to be turned off here.
    if (strPath.empty()) {
        EnableNewFolder(false, commands);
    }
    Reported(strPath, source, commands);
    return commands;
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnHighlightGone(const std::string& strParent) {
    Commands commands;
    // Never a neighbour: the user chose none. A folder asked for that comes back is taken back.
    Source source = m_strWanted.empty() ? Source::User : m_wantedSource;
    // A box that names the folder gone would confirm nothing: it follows the highlight, and
    // follows it back should the folder return. A text that names another folder is the
    // typist's and stays.
    if (source == Source::Text && (m_bTextFound || TypedPath() == m_strHighlighted)) {
        source = Source::User;
        m_wantedSource = Source::User;
    }
    if (m_rows.CanShow(strParent)) {
        // Highlight() would make the parent the wanted folder, and OnTreeChanged could no longer
        // bring back the one that went. With "/a/b" wanted and gone, "/a" is highlighted until
        // "/a/b" can be shown again.
        commands.push_back(Command(Kind::Highlight, strParent));
        // Source::Request is turned into Source::User here, so that the parent's path goes into
        // the box without being selected.
        Reported(strParent, source == Source::Text ? Source::Text : Source::User, commands);
    } else {
        // HighlightTopIfNone acts only when no folder is highlighted. If a question is open it
        // still waits, and the answer settles the highlight.
        m_strHighlighted.clear();
        HighlightTopIfNone(commands);
    }
    return commands;
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnTreeChanged() {
    Commands commands;
    // While the rows cannot show the folder, Highlight fails and leaves m_strWanted as it is, so
    // the next change tries again.
    if (!m_strWanted.empty() && m_strWanted != m_strHighlighted) {
        const std::string strWanted = m_strWanted;
        Highlight(strWanted, m_wantedSource, commands);
    }
    return commands;
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnConfirm() {
    Commands commands;
    const bool bConfirming = m_question && m_question->kind == Question::Kind::Confirm;
    // A second confirmation while the first is being looked up, or after the chooser has finished,
    // does nothing.
    if (!m_bOkEnabled || bConfirming || m_bFinished) {
        return commands;
    }
    if (!m_setup.bHasBox) {
        if (!m_strHighlighted.empty()) {
            Finish(m_strHighlighted, commands);
        }
        return commands;
    }
    const std::string strPath = TypedPath();
    // The highlighted folder is taken without a lookup. An empty path is not, and is asked about
    // like other text.
    if (!strPath.empty() && strPath == m_strHighlighted) {
        Finish(strPath, commands);
        return commands;
    }
    // Only the typed text's folder is looked up, and off the GUI thread.
    Ask(Question::Kind::Confirm, strPath, commands);
    return commands;
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnMakeNewFolder() {
    if (m_strHighlighted.empty() || m_bFinished) {
        return {};
    }
    return {Command(Kind::MakeFolder, m_strHighlighted)};
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnFolderMade(const FolderChange& made) {
    Commands commands;
    if (!made.strRefusal.empty()) {
        commands.push_back(Command(Kind::Refuse, made.strRefusal));
        return commands;
    }
    // An older lookup must not pull the highlight off the new folder; a confirmation stays open.
    if (m_question && m_question->kind != Question::Kind::Confirm) {
        Drop(commands);
    }
    // The name editor needs a row, so a folder that cannot be shown starts no rename.
    if (Highlight(made.strPath, Source::User, commands)) {
        m_renaming = made.strPath;
        commands.push_back(Command(Kind::BeginRename, made.strPath));
    }
    return commands;
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnRenameCommitted(const std::string& strName) {
    if (!m_renaming) {
        return {};
    }
    ChooserCommand rename = Command(Kind::RenameFolder, *m_renaming);
    rename.strName = strName;
    // Cleared only after its path has gone into the command; a second commit then finds nothing to
    // rename.
    m_renaming.reset();
    return {rename};
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnRenameCancelled() {
    m_renaming.reset();
    return {};
}

CFolderChooserLogic::Commands CFolderChooserLogic::OnFolderRenamed(const FolderChange& renamed) {
    Commands commands;
    if (!renamed.strRefusal.empty()) {
        commands.push_back(Command(Kind::Refuse, renamed.strRefusal));
        return commands;
    }
    // This also makes the new path the wanted one, so that OnTreeChanged does not go after the old
    // name.
    Highlight(renamed.strPath, Source::User, commands);
    return commands;
}

void CFolderChooserLogic::Ask(Question::Kind kind, const std::string& strPath, Commands& commands) {
    // A newer question replaces the open one without a Forget; OnProbeAnswer tells a late answer
    // by its path and ignores it.
    m_question = Question{kind, strPath};
    commands.push_back(Command(Kind::Ask, strPath));
}

void CFolderChooserLogic::Drop(Commands& commands) {
    if (m_question) {
        m_question.reset();
        commands.push_back(Command(Kind::Forget));
    }
}

// On false nothing has changed. On true the folder is also the one that OnTreeChanged restores.
bool CFolderChooserLogic::Highlight(const std::string& strPath, Source source, Commands& commands) {
    if (!m_rows.CanShow(strPath)) {
        return false;
    }
    commands.push_back(Command(Kind::Highlight, strPath));
    m_strWanted = strPath;
    m_wantedSource = source;
    Reported(strPath, source, commands);
    return true;
}

void CFolderChooserLogic::Reported(const std::string& strPath, Source source, Commands& commands) {
    if (strPath.empty()) {
        return;
    }
    EnableNewFolder(true, commands);
    // A repeated report of the same folder ends here, so that the box is not rewritten and
    // SelChanged is not sent twice.
    if (strPath == m_strHighlighted) {
        return;
    }
    m_strHighlighted = strPath;
    // This goes out before SelChanged, so a program that answers the new selection by turning OK
    // off has the last word.
    if (!m_bOkEnabled) {
        m_bOkEnabled = true;
        commands.push_back(Command(Kind::EnableOk, {}, true));
    }
    // Text the user typed stays as it is, "~" or relative form included; other sources replace it
    // with the full path.
    if (m_setup.bHasBox && source != Source::Text) {
        m_bTextFound = false;
        m_strBox = strPath;
        commands.push_back(Command(Kind::SetBox, strPath, source == Source::Request));
    }
    commands.push_back(Command(Kind::SelChanged, strPath));
}

void CFolderChooserLogic::EnableNewFolder(bool bEnable, Commands& commands) {
    if (m_bNewFolderEnabled != bEnable) {
        m_bNewFolderEnabled = bEnable;
        commands.push_back(Command(Kind::EnableNewFolder, {}, bEnable));
    }
}

void CFolderChooserLogic::HighlightTopIfNone(Commands& commands) {
    // An open question may still bring a highlight, so the top row does not get in ahead of it.
    if (!m_strHighlighted.empty() || m_question) {
        return;
    }
    const std::string strTop = m_rows.TopRow();
    if (!strTop.empty()) {
        // Sent without Highlight(), so the top row does not become the wanted folder and a tree
        // change does not return to it.
        commands.push_back(Command(Kind::Highlight, strTop));
        Reported(strTop, Source::Request, commands);
    }
}

void CFolderChooserLogic::Finish(const std::string& strPath, Commands& commands) {
    // From now on OnConfirm and OnMakeNewFolder give no commands, so the chooser finishes once.
    m_bFinished = true;
    commands.push_back(Command(Kind::Finish, strPath));
}

std::string CFolderChooserLogic::TypedPath() const {
    if (!m_setup.bHasBox) {
        return {};
    }
    // The base is the highlighted folder, or the root when there is none, so the same relative
    // text can resolve differently after the highlight moves.
    const std::string strBase = m_strHighlighted.empty() ? "/" : m_strHighlighted;
    return ResolveTypedFolder(m_strBox, m_setup.strHome, strBase, m_setup.homeOfUser);
}
