// Folder names as the chooser orders and joins them.
#pragma once

#include <QString>

// As a person sorts names: "folder 2" before "folder 10", capitals among the small letters.
int CompareNames(const QString& left, const QString& right);
