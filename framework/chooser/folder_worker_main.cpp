// vantor-folder-worker: the folder chooser's file-system calls, in a process that only the
// chooser starts, with nothing of its own open but /dev/null as its standard streams and its
// socket as descriptor 3. Its argument is the process that started it: it ends with that
// process, stuck or not, since nothing else holds it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/chooser/folder_list_worker.h"

namespace {

constexpr int SOCKET_FD = 3;
constexpr char PARENT_OPTION[] = "--parent=";

}  // namespace

int main(int argc, char** argv) {
    struct stat info {};
    if (argc != 2 || std::strncmp(argv[1], PARENT_OPTION, sizeof PARENT_OPTION - 1) != 0 ||
        ::fstat(SOCKET_FD, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        std::fputs("vantor-folder-worker: a part of vantor's folder chooser, started by it\n",
                   stderr);
        return 2;
    }
    const long nParent = std::strtol(argv[1] + sizeof PARENT_OPTION - 1, nullptr, 10);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != nParent) {
        return 0;  // it ended before we could be told
    }
    ::signal(SIGPIPE, SIG_IGN);  // a closed socket is an error to see, not an end
    return RunFolderWorker(SOCKET_FD);
}
