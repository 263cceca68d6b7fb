// A name for a control whose caption says little ("..."): read by screen readers, shown as a
// tool tip.
#pragma once

#include <string>

class CWnd;

void DescribeControl(CWnd* pControl, const std::string& strDescription);
