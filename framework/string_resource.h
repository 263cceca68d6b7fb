// Strings of the resources, by id.
#pragma once

#include <string>

// True with the text when the table holds the id; false with strText emptied otherwise.
bool LoadString(int nId, std::string& strText);
