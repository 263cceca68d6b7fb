// What a progress bar shows: its range and position, as its widget paints them.
#pragma once

struct ProgressState {
    int nLower = 0;
    int nUpper = 100;
    int nPos = 0;
};
