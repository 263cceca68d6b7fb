// Icons from the program's resources, as shared handles that live as long as the program.
// A handle may be loaded before the application object exists; drawing needs it.
#pragma once

class QIcon;
struct AfxIcon;

using HICON = const AfxIcon*;
using HCURSOR = HICON;  // a drag image is an icon

// The icon group with this resource id, every size of it in one handle; null when there is
// none. Loading the same id again gives the same handle.
HICON AfxLoadIcon(int nIdResource);

// The Qt icon behind a handle; a null icon for a null handle.
QIcon QIconFromHandle(HICON hIcon);

inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;

// The desktop's icon sizes in device-independent pixels; 0 for any other metric.
int GetSystemMetrics(int nIndex);
