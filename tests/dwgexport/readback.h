// Reading an exported file back: with our DWG reader, and with the two independent
// readers under Node (tools/dwg-readers, installed by scripts/setup.sh).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model.h"

namespace qtest {

// Our reader: false with a message when the file does not parse.
bool ReadOurs(const std::string& path, txdwg::Drawing& out, std::string& error);

// One independent reader ("libredwg" or "libdxfrw"): its JSON report.
nlohmann::json ReadIndependent(const std::string& reader, const std::string& path);

// Entities of one space as "TYPE" names in order (our reader).
std::vector<std::string> Kinds(const txdwg::Block& space);

}  // namespace qtest
