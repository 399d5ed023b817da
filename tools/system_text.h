// The system's texts as keyassist prints them. Windows hands out a message asked for without
// its inserts with the placeholders left in ("Bad EXE format for %1."); this fills them.
#pragma once

#include <string>
#include <string_view>

namespace keyassist {

// FillSystemInserts puts subject in place of each %1 (with or without a !format! after it),
// drops the other inserts %2 to %99, and turns %% into %; the rest stays as it is.
std::string FillSystemInserts(std::string_view text, std::string_view subject);

}  // namespace keyassist
