// ks_rcgen: compiles a module's resource description (resources/<DELIVERABLE>/strings.json)
// into a C++ source that defines the exported KsResourceDirectory of the module.
//
//   ks_rcgen <strings.json> <output.cpp> [<depfile>]
//
// String tables are laid out as the Windows resource compiler does: text id n lives in
// block n / 16 + 1 at position n mod 16; a block holds sixteen entries, each a 16-bit
// length followed by that many UTF-16LE code units. One block per language that holds
// at least one text of the block. Texts are UTF-8 in the source and converted with iconv.

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "win32/codepage.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::u16string ToUtf16(const std::string& utf8, const std::string& where) {
    auto s = ks::win32::Utf8ToUtf16Strict(utf8);
    if (!s) throw std::runtime_error(where + ": text is not valid UTF-8");
    return *s;
}

struct Res {
    std::uint32_t type_id = 0;
    std::string type_name;
    std::uint32_t name_id = 0;
    std::string name;
    std::uint16_t lang = 0;
    Bytes data;
};

// A type or a name: a number, or an upper-case name.
void ParseKey(const nlohmann::json& j, std::uint32_t& id, std::string& name, const std::string& where) {
    static const std::map<std::string, std::uint32_t> kTypes = {{"DIALOG", 5}, {"STRING", 6}, {"RCDATA", 10}};
    if (j.is_number_unsigned()) {
        id = j.get<std::uint32_t>();
        if (id == 0 || id > 0xFFFF) throw std::runtime_error(where + ": number out of range 1..65535");
        return;
    }
    if (!j.is_string() || j.get<std::string>().empty()) throw std::runtime_error(where + ": expected a number or a name");
    name = j.get<std::string>();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (auto it = kTypes.find(name); it != kTypes.end() && where.find(".type") != std::string::npos) {
        id = it->second;
        name.clear();
    }
}

// The whole content of a file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buf[65536];
    std::size_t n;
    out->clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

std::string CString(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') o += '\\', o += static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\%03o", c);
            o += b;
        } else o += static_cast<char>(c);
    }
    return o + "\"";
}

int Run(const std::string& in_path, const std::string& out_path, const std::string& dep_path) {
    std::string in;
    if (!ReadFile(in_path, &in)) throw std::runtime_error(in_path + ": cannot open");
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(in);
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error(in_path + ": " + e.what());
    }
    if (!j.is_object()) throw std::runtime_error(in_path + ": expected an object");
    std::vector<Res> res;
    std::vector<std::string> deps;
    // String tables: block → language → sixteen texts.
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::vector<std::u16string>> blocks;
    if (j.contains("strings")) {
        const auto& s = j.at("strings");
        if (!s.is_object()) throw std::runtime_error(in_path + ": \"strings\" must be an object");
        for (const auto& [key, langs] : s.items()) {
            const std::string where = in_path + ": strings." + key;
            std::size_t used = 0;
            unsigned long id = 0;
            try {
                id = std::stoul(key, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != key.size() || id > 0xFFFF) throw std::runtime_error(where + ": id must be 0..65535");
            if (!langs.is_object()) throw std::runtime_error(where + ": expected {\"1033\": ..., \"1041\": ...}");
            for (const auto& [lang_key, text] : langs.items()) {
                if (lang_key != "1033" && lang_key != "1041")
                    throw std::runtime_error(where + "." + lang_key + ": language must be 1033 or 1041");
                if (!text.is_string()) throw std::runtime_error(where + "." + lang_key + ": expected a text");
                std::u16string u = ToUtf16(text.get<std::string>(), where + "." + lang_key);
                if (u.size() > 0xFFFF) throw std::runtime_error(where + "." + lang_key + ": text too long");
                auto& b = blocks[{static_cast<std::uint32_t>(id / 16 + 1), static_cast<std::uint16_t>(std::stoi(lang_key))}];
                b.resize(16);
                b[id % 16] = std::move(u);
            }
        }
    }
    for (const auto& [key, texts] : blocks) {
        Res r;
        r.type_id = 6;
        r.name_id = key.first;
        r.lang = key.second;
        for (const auto& t : texts) {
            const auto n = static_cast<std::uint16_t>(t.size());
            r.data.push_back(static_cast<unsigned char>(n & 0xFF));
            r.data.push_back(static_cast<unsigned char>(n >> 8));
            for (char16_t c : t) {
                r.data.push_back(static_cast<unsigned char>(c & 0xFF));
                r.data.push_back(static_cast<unsigned char>(c >> 8));
            }
        }
        res.push_back(std::move(r));
    }
    if (j.contains("resources")) {
        const auto& list = j.at("resources");
        if (!list.is_array()) throw std::runtime_error(in_path + ": \"resources\" must be a list");
        std::string dir = in_path.substr(0, in_path.find_last_of('/') + 1);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& e = list[i];
            const std::string where = in_path + ": resources[" + std::to_string(i) + "]";
            if (!e.is_object() || !e.contains("type") || !e.contains("name") || !e.contains("file"))
                throw std::runtime_error(where + ": needs type, name and file");
            Res r;
            ParseKey(e.at("type"), r.type_id, r.type_name, where + ".type");
            ParseKey(e.at("name"), r.name_id, r.name, where + ".name");
            r.lang = e.contains("lang") ? e.at("lang").get<std::uint16_t>() : 0;
            const std::string file = dir + e.at("file").get<std::string>();
            std::string content;
            if (!ReadFile(file, &content)) throw std::runtime_error(where + ": cannot open " + file);
            r.data.assign(content.begin(), content.end());
            deps.push_back(file);
            res.push_back(std::move(r));
        }
    }

    std::ostringstream o;
    o << "// Generated by ks_rcgen from " << in_path << "; do not edit.\n"
      << "#include \"framework/resource_directory.h\"\n\nnamespace {\n"
      << "alignas(4) const unsigned char kData[] = {";
    std::size_t total = 0;
    std::vector<std::uint32_t> offsets;
    for (const auto& r : res) {
        offsets.push_back(static_cast<std::uint32_t>(total));
        for (unsigned char c : r.data) o << (total++ % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(c) << ",";
        while (total % 4 != 0) o << (total++ % 24 == 0 ? "\n    " : "") << "0,";
    }
    o << (total == 0 ? "0" : "") << "\n};\nconst KsResEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < res.size(); ++i) {
        const auto& r = res[i];
        o << "    {" << r.type_id << ", " << (r.type_name.empty() ? "nullptr" : CString(r.type_name)) << ", "
          << r.name_id << ", " << (r.name.empty() ? "nullptr" : CString(r.name)) << ", " << r.lang << ", "
          << offsets[i] << ", " << r.data.size() << "},\n";
    }
    if (res.empty()) o << "    {0, nullptr, 0, nullptr, 0, 0, 0},\n";
    o << "};\n}  // namespace\n\n"
      << "extern \"C\" __attribute__((visibility(\"default\"))) const KsResDirectory KsResourceDirectory = {\n"
      << "    {'K', 'S', 'R', 'D'}, 1, " << res.size() << ", kEntries, kData};\n";
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << o.str();
    if (!out) throw std::runtime_error(out_path + ": cannot write");
    if (!dep_path.empty()) {
        std::ofstream d(dep_path, std::ios::trunc);
        d << out_path << ":";
        for (const auto& f : deps) d << " " << f;
        d << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: ks_rcgen <strings.json> <output.cpp> [<depfile>]\n";
        return 2;
    }
    try {
        return Run(argv[1], argv[2], argc == 4 ? argv[3] : "");
    } catch (const std::exception& e) {
        std::cerr << "ks_rcgen: " << e.what() << "\n";
        return 1;
    }
}
