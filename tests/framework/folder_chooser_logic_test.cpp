// The chooser's decisions, without a window: each case is a run of events, as the window reports
// them, with the commands each one must give back. Among them, every sequence in which the
// chooser once went wrong: late answers, the tree's own cursor moves, stale listings.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "framework/chooser/folder_chooser_logic.h"

namespace {

// Every folder can be shown except those a case takes away.
class CFakeRows final : public IFolderRows {
public:
    bool CanShow(const std::string& strPath) override { return absent.count(strPath) == 0; }
    std::string TopRow() override { return "/"; }

    std::set<std::string> absent;
};

struct Step {
    const char* pszEvent;          // "verb argument", as RunEvent reads it
    const char* pszCommands = "";  // what comes back, "; " between commands
};

struct LogicCase {
    const char* pszName;
    bool bHasBox;
    bool bValidate;
    std::vector<Step> steps;
};

void PrintTo(const LogicCase& c, std::ostream* pOut) {
    *pOut << '"' << c.pszName << '"';
}

std::string Joined(const CFolderChooserLogic::Commands& commands) {
    std::string strJoined;
    for (const ChooserCommand& command : commands) {
        strJoined += (strJoined.empty() ? "" : "; ") + ToString(command);
    }
    return strJoined;
}

// One event: its verb, then its argument, if any, to the end of the text.
CFolderChooserLogic::Commands RunEvent(CFolderChooserLogic& logic, CFakeRows& rows,
                                       const std::string& strEvent) {
    const std::size_t nSpace = strEvent.find(' ');
    const std::string strVerb = strEvent.substr(0, nSpace);
    const std::string strArg = nSpace == std::string::npos ? "" : strEvent.substr(nSpace + 1);
    using Move = CFolderChooserLogic::Move;
    if (strVerb == "select")
        return logic.OnSelectionAsked(strArg);
    if (strVerb == "enableok")
        return logic.OnEnableOkAsked(strArg == "1");
    if (strVerb == "shown")
        return logic.OnShown();
    if (strVerb == "home")
        return logic.OnHomeAsked();
    if (strVerb == "type")
        return logic.OnTextEdited(strArg);
    if (strVerb == "pause")
        return logic.OnTypingPaused();
    if (strVerb == "folder")
        return logic.OnProbeAnswer(strArg, true);
    if (strVerb == "nofolder")
        return logic.OnProbeAnswer(strArg, false);
    if (strVerb == "user")
        return logic.OnHighlightMoved(strArg, Move::User);
    if (strVerb == "focus")
        return logic.OnHighlightMoved(strArg, Move::FocusTaken);
    if (strVerb == "gone")
        return logic.OnHighlightGone(strArg);
    if (strVerb == "tree")
        return logic.OnTreeChanged();
    if (strVerb == "confirm")
        return logic.OnConfirm();
    if (strVerb == "newfolder")
        return logic.OnMakeNewFolder();
    if (strVerb == "made")
        return logic.OnFolderMade({strArg, {}});
    if (strVerb == "mkdir-refused")
        return logic.OnFolderMade({{}, strArg});
    if (strVerb == "commit")
        return logic.OnRenameCommitted(strArg);
    if (strVerb == "cancel")
        return logic.OnRenameCancelled();
    if (strVerb == "renamed")
        return logic.OnFolderRenamed({strArg, {}});
    if (strVerb == "rename-refused")
        return logic.OnFolderRenamed({{}, strArg});
    if (strVerb == "vanish") {
        rows.absent.insert(strArg);
        return {};
    }
    if (strVerb == "return") {
        rows.absent.erase(strArg);
        return {};
    }
    ADD_FAILURE() << "no event " << strEvent;
    return {};
}

class ChooserLogicTest : public ::testing::TestWithParam<LogicCase> {};

}  // namespace

TEST_P(ChooserLogicTest, GivesTheCommandsOfEachEventInTurn) {
    const LogicCase& c = GetParam();
    CFakeRows rows;
    const std::map<std::string, std::string> homes{{"ann", "/home/ann"}};
    ChooserSetup setup{c.bHasBox, c.bValidate, "/home/me",
                       [&](const std::string& strUser) -> std::optional<std::string> {
                           const auto found = homes.find(strUser);
                           if (found == homes.end()) {
                               return std::nullopt;
                           }
                           return found->second;
                       }};
    CFolderChooserLogic logic(setup, rows);
    for (const Step& step : c.steps) {
        EXPECT_EQ(Joined(RunEvent(logic, rows, step.pszEvent)), step.pszCommands)
            << "after " << step.pszEvent;
    }
}

// The start of most cases: the program asks for /srv/start and the answer comes.
#define OPEN_AT_START                                                                  \
    Step{"select /srv/start", "ask /srv/start"}, Step{"shown", ""}, Step {             \
        "folder /srv/start",                                                           \
            "highlight /srv/start; newfolder on; box /srv/start selected; selchanged " \
            "/srv/start"                                                               \
    }

INSTANTIATE_TEST_SUITE_P(
    Sequences, ChooserLogicTest,
    ::testing::Values(
        LogicCase{"OpensAtTheFolderAskedFor",
                  true,
                  true,
                  {OPEN_AT_START, {"confirm", "finish /srv/start"}}},
        LogicCase{"OpensAtTheTopWhenNothingIsAsked",
                  true,
                  true,
                  {{"shown", "highlight /; newfolder on; box / selected; selchanged /"}}},
        LogicCase{
            "AnAskedFolderThatIsGoneGivesTheTop",
            true,
            true,
            {{"select /srv/gone/", "ask /srv/gone"},
             {"shown", ""},
             {"nofolder /srv/gone", "highlight /; newfolder on; box / selected; selchanged /"}}},
        LogicCase{"AnAskedFolderTheTreeCannotShowGivesTheTop",
                  true,
                  true,
                  {{"vanish /proc/x", ""},
                   {"select /proc/x", "ask /proc/x"},
                   {"folder /proc/x", "highlight /; newfolder on; box / selected; selchanged /"}}},
        LogicCase{"ARelativeRequestIsNoRequest", true, true, {{"select", ""}, {"select ~", ""}}},
        // A user who types before the asked folder is found keeps the typed text.
        LogicCase{
            "TypingDropsTheFolderAskedFor",
            true,
            true,
            {{"select /srv/asked", "ask /srv/asked"},
             {"type /srv/typed", "forget"},
             {"folder /srv/asked", ""},
             {"pause", "ask /srv/typed"},
             {"folder /srv/typed", "highlight /srv/typed; newfolder on; selchanged /srv/typed"},
             {"confirm", "finish /srv/typed"}}},
        LogicCase{"AnAnswerForTextNoLongerInTheBoxIsDropped",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"type /srv/a", ""},
                   {"pause", "ask /srv/a"},
                   {"type /srv/ab", "forget"},
                   {"folder /srv/a", ""},
                   {"pause", "ask /srv/ab"},
                   {"nofolder /srv/ab", ""}}},
        LogicCase{"TextTypedSurvivesAStaleListing",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"type /srv/typ", ""},
                   {"vanish /srv/start", ""},
                   {"gone /srv", "highlight /srv; selchanged /srv"},
                   {"return /srv/start", ""},
                   {"tree", "highlight /srv/start; selchanged /srv/start"},
                   {"pause", "ask /srv/typ"}}},
        // A relative text names another folder once the highlight it starts from has moved.
        LogicCase{"AnAnswerForWhatTheTextNoLongerNamesIsDropped",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"type sub", ""},
                   {"pause", "ask /srv/start/sub"},
                   {"vanish /srv/start", ""},
                   {"gone /srv", "highlight /srv; selchanged /srv"},
                   {"folder /srv/start/sub", ""}}},
        LogicCase{
            "ALateAnswerAfterTheUserMovedIsDropped",
            true,
            true,
            {{"select /srv/asked", "ask /srv/asked"},
             {"user /srv/other", "forget; newfolder on; box /srv/other; selchanged /srv/other"},
             {"folder /srv/asked", ""},
             {"tree", ""}}},
        // Without a box the tree has the focus, and its cursor goes to the top on its own.
        LogicCase{
            "TheTreeTakingTheFocusKeepsTheFolderAskedFor",
            false,
            false,
            {{"select /srv/start", "ask /srv/start"},
             {"focus /", ""},
             {"shown", ""},
             {"folder /srv/start", "highlight /srv/start; newfolder on; selchanged /srv/start"},
             {"confirm", "finish /srv/start"}}},
        LogicCase{"TheTreeTakingTheFocusWithNothingAskedHighlightsThere",
                  true,
                  true,
                  {{"focus /", "newfolder on; box / selected; selchanged /"}, {"shown", ""}}},
        // Typed and confirmed before the highlight has followed.
        LogicCase{"ConfirmLooksUpTheTypedFolder",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"type /srv/one/two/", ""},
                   {"confirm", "ask /srv/one/two"},
                   {"confirm", ""},
                   {"folder /srv/one/two",
                    "highlight /srv/one/two; selchanged /srv/one/two; finish /srv/one/two"},
                   {"confirm", ""}}},
        LogicCase{"ConfirmTakesAFolderTypedRelativeToTheHighlight",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"type ../other", ""},
                   {"pause", "ask /srv/other"},
                   {"folder /srv/other", "highlight /srv/other; selchanged /srv/other"},
                   {"confirm", "finish /srv/other"}}},
        LogicCase{
            "ATypedTextThatNamesNoFolderIsRefused",
            true,
            true,
            {OPEN_AT_START,
             {"type /srv/missing", ""},
             {"confirm", "ask /srv/missing"},
             {"nofolder /srv/missing", "validatefailed /srv/missing"},
             {"enableok 0", "ok off"},
             {"confirm", ""},
             {"type /srv/real", "ok on"},
             {"confirm", "ask /srv/real"},
             {"folder /srv/real", "highlight /srv/real; selchanged /srv/real; finish /srv/real"}}},
        // The program is told the text as typed, not the path it was taken for.
        LogicCase{"ARefusedTextReachesTheProgramAsTyped",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"type ~/missing/../gone", ""},
                   {"confirm", "ask /home/me/gone"},
                   {"nofolder /home/me/gone", "validatefailed ~/missing/../gone"}}},
        LogicCase{"WithoutValidationATypedTextThatNamesNoFolderTakesTheHighlight",
                  true,
                  false,
                  {OPEN_AT_START,
                   {"type /srv/missing", ""},
                   {"confirm", "ask /srv/missing"},
                   {"nofolder /srv/missing", "finish /srv/start"}}},
        LogicCase{"AnEmptyBoxNamesNoFolder",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"type", ""},
                   {"pause", ""},
                   {"confirm", "ask "},
                   {"nofolder ", "validatefailed "}}},
        LogicCase{"AConfirmOnItsWayOutlivesAMoveOfTheHighlight",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"type /srv/x", ""},
                   {"confirm", "ask /srv/x"},
                   {"user /srv/y", "box /srv/y; selchanged /srv/y"},
                   {"folder /srv/x", "highlight /srv/x; selchanged /srv/x; finish /srv/x"}}},
        LogicCase{"AMoveOfTheHighlightEnablesOkAgain",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"enableok 0", "ok off"},
                   {"user /srv", "ok on; box /srv; selchanged /srv"},
                   {"user ", "newfolder off"}}},
        LogicCase{"HomeAndTheHomesOfOthersAreTypedWithATilde",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"type ~/docs", ""},
                   {"pause", "ask /home/me/docs"},
                   {"type ~ann/.config", "forget"},
                   {"pause", "ask /home/ann/.config"},
                   {"type ~nobody", "forget"},
                   {"pause", "ask /srv/start/~nobody"}}},
        LogicCase{"TheHomeFolderIsOneStepAway",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"home", "ask /home/me"},
                   {"folder /home/me",
                    "highlight /home/me; box /home/me selected; selchanged /home/me; "
                    "expand /home/me"}}},
        // A listing read before a change takes a folder away until the next brings it back.
        LogicCase{"AFolderAskedForComesBackWhenItsRowDoes",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"vanish /srv/start", ""},
                   {"gone /srv", "highlight /srv; box /srv; selchanged /srv"},
                   {"tree", ""},
                   {"return /srv/start", ""},
                   {"tree", "highlight /srv/start; box /srv/start selected; selchanged /srv/start"},
                   {"tree", ""}}},
        LogicCase{
            "AFolderTheUserChoseGivesWayToItsParentNeverToANeighbour",
            true,
            true,
            {OPEN_AT_START,
             {"user /srv/start/sub", "box /srv/start/sub; selchanged /srv/start/sub"},
             {"gone /srv/start", "highlight /srv/start; box /srv/start; selchanged /srv/start"},
             {"tree", ""},
             {"confirm", "finish /srv/start"}}},
        // The box named the folder that went: it shows the parent the highlight fell back to,
        // so that Enter confirms what is highlighted rather than a folder that is no more.
        LogicCase{"AGoneFolderTheUserTypedGivesTheBoxItsParent",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"type /srv/typed", ""},
                   {"pause", "ask /srv/typed"},
                   {"folder /srv/typed", "highlight /srv/typed; selchanged /srv/typed"},
                   {"vanish /srv/typed", ""},
                   {"gone /srv", "highlight /srv; box /srv; selchanged /srv"},
                   {"confirm", "finish /srv"}}},
        LogicCase{"AGoneFolderTheUserTypedComesBackIntoTheBox",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"type /srv/typed", ""},
                   {"pause", "ask /srv/typed"},
                   {"folder /srv/typed", "highlight /srv/typed; selchanged /srv/typed"},
                   {"vanish /srv/typed", ""},
                   {"gone /srv", "highlight /srv; box /srv; selchanged /srv"},
                   {"return /srv/typed", ""},
                   {"tree", "highlight /srv/typed; box /srv/typed; selchanged /srv/typed"}}},
        LogicCase{
            "AGoneFolderTheUserTypedRelativelyGivesTheBoxItsParent",
            true,
            true,
            {OPEN_AT_START,
             {"type sub", ""},
             {"pause", "ask /srv/start/sub"},
             {"folder /srv/start/sub", "highlight /srv/start/sub; selchanged /srv/start/sub"},
             {"vanish /srv/start/sub", ""},
             {"gone /srv/start", "highlight /srv/start; box /srv/start; selchanged /srv/start"},
             {"confirm", "finish /srv/start"}}},
        LogicCase{
            "ANewFolderIsNamedInPlaceAndStaysHighlighted",
            true,
            true,
            {OPEN_AT_START,
             {"newfolder", "mkdir /srv/start"},
             {"made /srv/start/New Folder",
              "highlight /srv/start/New Folder; box /srv/start/New Folder; "
              "selchanged /srv/start/New Folder; rename-editor /srv/start/New Folder"},
             {"commit Plain", "rename /srv/start/New Folder to Plain"},
             {"commit Again", ""},
             {"renamed /srv/start/Plain",
              "highlight /srv/start/Plain; box /srv/start/Plain; selchanged /srv/start/Plain"},
             {"confirm", "finish /srv/start/Plain"}}},
        LogicCase{"ACancelledNameLeavesTheNewFolderHighlighted",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"newfolder", "mkdir /srv/start"},
                   {"made /srv/start/New Folder",
                    "highlight /srv/start/New Folder; box /srv/start/New Folder; "
                    "selchanged /srv/start/New Folder; rename-editor /srv/start/New Folder"},
                   {"cancel", ""},
                   {"commit Late", ""},
                   {"confirm", "finish /srv/start/New Folder"}}},
        LogicCase{"RefusalsAreShownAndTheHighlightStays",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"newfolder", "mkdir /srv/start"},
                   {"mkdir-refused no room", "refuse no room"},
                   {"newfolder", "mkdir /srv/start"},
                   {"made /srv/start/New Folder",
                    "highlight /srv/start/New Folder; box /srv/start/New Folder; "
                    "selchanged /srv/start/New Folder; rename-editor /srv/start/New Folder"},
                   {"commit keep", "rename /srv/start/New Folder to keep"},
                   {"rename-refused taken", "refuse taken"},
                   {"confirm", "finish /srv/start/New Folder"}}},
        LogicCase{"ANewFolderDropsAQuestionOnItsWay",
                  true,
                  true,
                  {OPEN_AT_START,
                   {"type /srv/x", ""},
                   {"pause", "ask /srv/x"},
                   {"newfolder", "mkdir /srv/start"},
                   {"made /srv/start/New Folder",
                    "forget; highlight /srv/start/New Folder; box /srv/start/New Folder; "
                    "selchanged /srv/start/New Folder; rename-editor /srv/start/New Folder"},
                   {"folder /srv/x", ""}}},
        LogicCase{"NoNewFolderBeforeAHighlight",
                  true,
                  true,
                  {{"newfolder", ""}, {"select /srv", "ask /srv"}, {"newfolder", ""}}}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(ChooserLogicCommandTest, ReadsAsTestsAndTracesShowIt) {
    EXPECT_EQ(ToString({ChooserCommand::Kind::RenameFolder, "/a/b", false, "c"}),
              "rename /a/b to c");
    EXPECT_EQ(ToString({ChooserCommand::Kind::EnableOk, "", true, ""}), "ok on");
    EXPECT_EQ(ToString({ChooserCommand::Kind::Refuse, "why", false, ""}), "refuse why");
}
