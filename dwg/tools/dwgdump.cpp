// dwgdump: prints a DWG (R13 or R14) file's header variables, classes, tables, blocks and
// entities as text or JSON, lists the objects it keeps without decoding them, and audits
// the file as a CAD program does on opening. Exit status: 0 = read and clean, 1 = audit
// findings, 2 = the file cannot be read or the command line is wrong (one line on standard
// error says why).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codec.h"
#include "dump.h"
#include "extents.h"

namespace {

void PrintText(const nlohmann::json& j) {
    std::cout << "version  " << j["version"].get<std::string>() << "\n";
    std::cout << "codepage " << j["codepage"].get<std::string>() << "\n";
    std::cout << "\n[header variables]\n";
    for (const auto& [k, v] : j["header"].items()) std::cout << "  " << k << " = " << v.dump() << "\n";
    std::cout << "\n[objects]\n";
    for (const auto& o : j["objects"]) {
        std::cout << "  " << std::hex << std::uppercase << o["handle"].get<std::uint32_t>()
                  << std::dec << "  " << o["type"].get<std::string>() << "  @"
                  << o["offset"].get<std::size_t>() << " (" << o["size"].get<std::size_t>()
                  << " bytes)\n";
        for (const auto& [k, v] : o["fields"].items())
            std::cout << "      " << k << " = " << v.dump() << "\n";
    }
    std::cout << "\n[classes]\n";
    for (const auto& c : j["classes"])
        std::cout << "  " << c["number"].get<int>() << "  " << c["dxf_name"].get<std::string>()
                  << (c["entity"].get<bool>() ? "  (entity)" : "") << "\n";
    std::cout << "\n[kept as read, not decoded]\n";
    if (j["opaque"].empty()) std::cout << "  none\n";
    for (const auto& [k, v] : j["opaque"].items()) {
        std::cout << "  " << k << " " << v.dump() << ":";
        int shown = 0;
        for (const auto& o : j["objects"])
            if (o["type"] == k && o["fields"].contains("opaque") && shown++ < 8)
                std::cout << " " << std::hex << std::uppercase << o["handle"].get<std::uint32_t>() << std::dec;
        if (v.get<int>() > 8) std::cout << " ...";
        std::cout << "\n";
    }
    std::cout << "\n[counts]\n";
    for (const auto& [k, v] : j["counts"].items()) std::cout << "  " << k << " " << v.dump() << "\n";
    std::cout << "\n[audit]\n";
    if (j["problems"].empty()) std::cout << "  no problems\n";
    for (const auto& p : j["problems"]) std::cout << "  " << p.get<std::string>() << "\n";
}

// Model-space entities kept as read whose extents the library does not measure, by kind
// ("SPLINE 2, RAY 1"): a drawing's extents leave them out. A note, not a fault of the file.
std::string Unmeasured(const txdwg::ParsedFile& f, const std::vector<std::uint8_t>& bytes) {
    std::map<std::string, int> kinds;
    for (const auto& [h, o] : f.objects) {
        const txdwg::EntityCommon* c = txdwg::Common(o);
        if (!c || c->entmode != 2 || !o.opaque()) continue;
        txdwg::Box box;
        txdwg::InsertEnt insert;
        std::uint32_t block = 0;
        if (txdwg::ForeignInsert(f, bytes.data(), o, insert, block)) continue;
        if (txdwg::ForeignEntityBox(f, bytes.data(), o, box) == 0) kinds[txdwg::TypeName(f, o.type)] += 1;
    }
    std::string out;
    for (const auto& [k, n] : kinds) out += (out.empty() ? "" : ", ") + k + " " + std::to_string(n);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Prints and audits a DWG (R13 or R14) drawing"};
    std::string path;
    bool json = false, audit_only = false;
    app.add_option("file", path, "drawing file")->required();
    app.add_flag("--json", json, "print JSON instead of text");
    app.add_flag("--audit", audit_only, "print only the audit findings");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;  // --help is no failure; a wrong command line is 2
    }

    std::vector<std::uint8_t> bytes;
    std::string read_error;
    if (!txdwg::ReadDrawingFile(path, bytes, read_error)) {
        std::cerr << "dwgdump: " << path << ": " << read_error << "\n";
        return 2;
    }
    txdwg::ParsedFile f;
    std::string error;
    if (!txdwg::ParseDrawing(bytes.data(), bytes.size(), f, error)) {
        std::cerr << "dwgdump: " << path << ": " << error << "\n";
        return 2;
    }
    bool clean = txdwg::Audit(f);
    if (audit_only) {
        for (const auto& p : f.problems) std::cout << p << "\n";
        if (clean) std::cout << "no problems\n";
        if (const std::string u = Unmeasured(f, bytes); !u.empty())
            std::cout << "note: model space holds entities whose extents are not measured: " << u << "\n";
    } else {
        nlohmann::json j = txdwg::DumpJson(f);
        if (json) std::cout << j.dump(1) << "\n";
        else PrintText(j);
    }
    return clean ? 0 : 1;
}
