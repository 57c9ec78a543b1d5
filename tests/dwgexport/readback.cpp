/*
 * Reads an exported drawing back in two ways. ReadOurs loads the whole file into memory, parses it
 * and then builds a drawing from the parse. ReadIndependent runs a Node reader script through the
 * shell and turns its last JSON line into the result. Kinds lists the type names of one space's
 * entities, which the export tests count by kind.
 */
#include "readback.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "codec.h"

namespace qtest {

bool ReadOurs(const std::string& path, txdwg::Drawing& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // The extra parentheses keep this a vector built from the stream's bytes rather than a
    // function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    txdwg::ParsedFile parsed;
    // Parsing and building each report through the same error string, so the caller sees the
    // message of whichever step failed.
    if (!txdwg::ParseDrawing(bytes.data(), bytes.size(), parsed, error)) return false;
    return txdwg::BuildDrawing(parsed, out, error);
}

nlohmann::json ReadIndependent(const std::string& reader, const std::string& path) {
    const std::string script = std::string(QTEST_READERS_DIR) + "/read-" + reader + ".mjs";
    const std::string command = "node '" + script + "' '" + path + "' 2>&1";
    std::string output;
    // If popen fails, output stays empty, no report line is found, and the parse below falls back
    // to the ok=false object.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 65536> buf;
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) output.append(buf.data(), n);
        ::pclose(p);
    }
    // The report is the last line that starts with "{"; a reader may print notes before it.
    std::string report;
    // Scans line by line and keeps the last line that starts with "{". For example, with
    // "note\n{\"a\":1}\n{\"ok\":true}" the report is {"ok":true}.
    std::size_t at = 0;
    while (at < output.size()) {
        const std::size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line[0] == '{') report = line;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // No callback and no exceptions: bad or empty text gives a discarded value instead of
    // throwing.
    nlohmann::json j = nlohmann::json::parse(report, nullptr, false);
    if (j.is_discarded()) {
        j = nlohmann::json::object();
        j["ok"] = false;
        j["exception"] = "no JSON from " + reader + ": " + output.substr(0, 2000);
    }
    return j;
}

std::vector<std::string> Kinds(const txdwg::Block& space) {
    std::vector<std::string> out;
    // Keeps the entities' order, with one name per entity, so duplicates stay and counting them
    // gives per-type totals.
    for (const auto& e : space.entities) out.push_back(txdwg::ObjTypeName(e->type));
    return out;
}

}  // namespace qtest
