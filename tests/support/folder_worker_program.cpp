// Test programs live apart from the program, so they name the worker built beside it.
#include "framework/chooser/folder_lister.h"

namespace {

const bool g_bNamed = (SetFolderWorkerProgram(VANTOR_FOLDER_WORKER), true);

}  // namespace
