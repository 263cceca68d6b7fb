// Where the minimised window draws its icon.
#pragma once

// The offset that centres an icon of nIconExtent pixels in nClientExtent pixels: an odd spare
// pixel goes before the icon, and the division truncates toward zero, so an icon one or two
// pixels larger than the room starts at 0 and one three pixels larger at -1.
inline int CentredIconOffset(int nClientExtent, int nIconExtent) {
    return (nClientExtent - nIconExtent + 1) / 2;
}
