#include "json_limits.h"

#include <unordered_set>
#include <vector>

namespace kslib {

namespace {

using json = nlohmann::json;

// Builds the document through nlohmann's own DOM builder and keeps the path to the value
// being read, for the messages.
class LimitedSax {
public:
    explicit LimitedSax(json& root) : dom_(root, true) {}

    bool null() { return Value() && dom_.null(); }
    bool boolean(bool v) { return Value() && dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return Value() && dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return Value() && dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return Value() && dom_.number_float(v, s); }
    bool string(json::string_t& v) {
        if (!Value()) return false;
        if (v.size() > kMaxTextBytes) return Fail("text longer than " + std::to_string(kMaxTextBytes) + " bytes");
        return dom_.string(v);
    }
    bool binary(json::binary_t& v) { return Value() && dom_.binary(v); }
    bool start_object(std::size_t n) {
        if (!Open(false)) return false;
        return dom_.start_object(n);
    }
    bool key(json::string_t& k) {
        if (k.size() > kMaxTextBytes) return Fail("key longer than " + std::to_string(kMaxTextBytes) + " bytes");
        // A key given twice would leave one of its values unread: refused, named.
        if (!path_.back().keys.insert(k).second) {
            path_.back().key.clear();
            return Fail("key \"" + (k.size() > 64 ? k.substr(0, 64) + "..." : k) + "\" given twice");
        }
        path_.back().key = k;
        return dom_.key(k);
    }
    bool end_object() {
        path_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) {
        if (!Open(true)) return false;
        return dom_.start_array(n);
    }
    bool end_array() {
        path_.pop_back();
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) {
        if (ex.id == 406) {  // a number beyond the range of a double, in the place of a value
            if (!Value()) return false;
            return Fail("number out of range (" + token + ")");
        }
        if (message_.empty())
            message_ = Where() + "not a JSON file: " + std::string(ex.what()) + " (byte " + std::to_string(position) + ")";
        return false;
    }

    const std::string& message() const { return message_; }

private:
    struct Level {
        bool list = false;
        std::size_t count = 0;  // entries of a list so far
        std::string key;        // key being read in an object
        std::unordered_set<std::string> keys;  // keys of the object so far
    };

    // Counts a value (or an opening container) as the next entry of its list.
    bool Value() {
        if (!path_.empty() && path_.back().list) {
            if (path_.back().count >= kMaxListEntries)
                return Fail("list longer than " + std::to_string(kMaxListEntries) + " entries");
            ++path_.back().count;
        }
        return true;
    }
    bool Open(bool list) {
        if (!Value()) return false;
        if (path_.size() >= kMaxNesting) return Fail("nested deeper than " + std::to_string(kMaxNesting) + " levels");
        path_.push_back(Level{list, 0, {}, {}});
        return true;
    }
    // The place as keys and list positions; a deep one with its middle left out.
    std::string Where() const {
        std::string w;
        const std::size_t n = path_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (n > 16 && i == 6) {
                w += "...(" + std::to_string(n - 16) + " levels)";
                i = n - 10;
            }
            const Level& l = path_[i];
            if (l.list) {
                if (l.count > 0) w += "[" + std::to_string(l.count - 1) + "]";
            } else if (!l.key.empty()) {
                if (!w.empty()) w += ".";
                w += l.key.size() > 64 ? l.key.substr(0, 64) + "..." : l.key;
            }
        }
        return w.empty() ? std::string() : w + ": ";
    }
    bool Fail(const std::string& what) {
        if (message_.empty()) message_ = Where() + what;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::vector<Level> path_;
    std::string message_;
};

}  // namespace

bool ParseLimited(const std::string& text, const std::string& name, json* out, std::string* error) {
    json root;
    LimitedSax sax(root);
    bool ok = false;
    try {
        ok = json::sax_parse(text, &sax);
    } catch (const json::exception& e) {  // the DOM builder's own refusals
        if (error != nullptr) *error = name + ": " + (sax.message().empty() ? std::string(e.what()) : sax.message());
        return false;
    }
    if (!ok) {
        if (error != nullptr) *error = name + ": " + (sax.message().empty() ? std::string("not a JSON file") : sax.message());
        return false;
    }
    *out = std::move(root);
    return true;
}

}  // namespace kslib
