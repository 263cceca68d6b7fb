// The listing worker's own loop, run in the child of a fork: the requests on its socket answered
// one at a time, and the folders it has listed watched and listed again when they change.
#pragma once

// Keeps nothing of the parent's open but nSocket, with nNull as its standard streams; ends when
// the socket closes.
[[noreturn]] void BecomeFolderListWorker(int nSocket, int nNull);
