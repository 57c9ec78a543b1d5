// Inside KS_LIB: the session's dialog answers follow its event script.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kslib {

// Takes the "dialogs" list of a parsed event script (none: no answers).
bool TakeDialogScript(const nlohmann::json& script, std::string* error);
// Forgets answers and transcript (the front end set by the host stays).
void ResetDialogs();

}  // namespace kslib
