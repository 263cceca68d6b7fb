// The folder worker's own loop: the requests on its socket answered one at a time, and the
// folders it has listed watched and listed again when their folders change. It runs in a
// process of its own (vantor-folder-worker), started afresh for the chooser.
#pragma once

// Serves the socket nSocket until it closes; the process's exit status.
int RunFolderWorker(int nSocket);
