#include "json_limits.h"

#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kslib {

namespace {

using json = nlohmann::json;

// Builds the document through nlohmann's own DOM builder and keeps the path to the value
// being read, for the messages.
class LimitedSax {
public:
    LimitedSax(json& root, const ParseOptions& options) : dom_(root, true), options_(options) {}

    bool null() { return Value(false) && D().null() && Done(); }
    bool boolean(bool v) { return Value(false) && D().boolean(v) && Done(); }
    bool number_integer(json::number_integer_t v) { return Value(false) && D().number_integer(v) && Done(); }
    bool number_unsigned(json::number_unsigned_t v) { return Value(false) && D().number_unsigned(v) && Done(); }
    bool number_float(json::number_float_t v, const json::string_t& s) {
        return Value(false) && D().number_float(v, s) && Done();
    }
    bool string(json::string_t& v) {
        if (!Value(true)) return false;
        if (v.size() > kMaxTextBytes) return Fail("text longer than " + std::to_string(kMaxTextBytes) + " bytes");
        return D().string(v) && Done();
    }
    bool binary(json::binary_t& v) { return Value(false) && D().binary(v) && Done(); }
    bool start_object(std::size_t n) {
        if (!Open(false)) return false;
        return D().start_object(n);
    }
    bool key(json::string_t& k) {
        if (k.size() > kMaxTextBytes) return Fail("key longer than " + std::to_string(kMaxTextBytes) + " bytes");
        // A key given twice would leave one of its values unread: refused, named.
        if (!path_.back().keys.insert(k).second) {
            path_.back().key.clear();
            return Fail("key \"" + (k.size() > 64 ? k.substr(0, 64) + "..." : k) + "\" given twice");
        }
        path_.back().key = k;
        return D().key(k);
    }
    bool end_object() {
        const bool ok = D().end_object();
        path_.pop_back();
        return ok && Done();
    }
    bool start_array(std::size_t n) {
        if (!Open(true)) return false;
        return D().start_array(n);
    }
    bool end_array() {
        const bool ok = D().end_array();
        path_.pop_back();
        return ok && Done();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) {
        if (ex.id == 406) {  // a number beyond the range of a double, in the place of a value
            if (!Value(false)) return false;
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
        std::size_t cap = kMaxListEntries;
        bool streamed = false;  // entries handed over one at a time
        bool texts = false;     // entries must be texts
    };

    using Dom = nlohmann::detail::json_sax_dom_parser<json>;
    // Where values go: the entry being read alone, or the document.
    Dom& D() { return entry_ ? *entry_ : dom_; }

    // Counts a value (or an opening container) as the next entry of its list; the first
    // value of an entry of a streamed list starts that entry's own document.
    bool Value(bool text) {
        if (!path_.empty() && path_.back().list) {
            Level& l = path_.back();
            if (l.count >= l.cap) return Fail("list longer than " + std::to_string(l.cap) + " entries");
            ++l.count;
            if (l.texts && !text) return Fail("expected the id of an element");
            if (l.streamed) {
                entry_root_ = json();
                entry_ = std::make_unique<Dom>(entry_root_, true);
                entry_depth_ = path_.size();
                entry_index_ = l.count - 1;
            }
        }
        return true;
    }
    // After a value: an entry of a streamed list that is complete is handed over.
    bool Done() {
        if (!entry_ || path_.size() != entry_depth_) return true;
        entry_.reset();
        options_.entry(std::move(entry_root_), entry_index_);
        entry_root_ = json();
        return true;
    }
    bool Open(bool list) {
        if (!Value(false)) return false;
        if (path_.size() >= kMaxNesting) return Fail("nested deeper than " + std::to_string(kMaxNesting) + " levels");
        Level level{list, 0, {}, {}, kMaxListEntries, false, false};
        if (list && path_.size() == 1 && !path_[0].list) {
            const std::string& key = path_[0].key;
            auto is = [&](const char* k) { return k != nullptr && key == k; };
            level.streamed = is(options_.streamed) && options_.entry != nullptr;
            level.texts = is(options_.texts);
            if (is(options_.capped)) level.cap = options_.cap;
        } else if (list && entry_ && !(path_.back().key == "members" && !path_.back().list)) {
            level.cap = kMaxEntryListEntries;
        }
        path_.push_back(std::move(level));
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
                if (l.count > 0) {  // appended piece by piece: "[" + to_string(...) trips GCC 12 at -O3
                    w += '[';
                    w += std::to_string(l.count - 1);
                    w += ']';
                }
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

    Dom dom_;
    const ParseOptions& options_;
    std::unique_ptr<Dom> entry_;
    json entry_root_;
    std::size_t entry_depth_ = 0, entry_index_ = 0;
    std::vector<Level> path_;
    std::string message_;
};

}  // namespace

bool ParseLimited(const std::string& text, const std::string& name, json* out, std::string* error) {
    return ParseLimited(text, name, out, error, ParseOptions{});
}

bool ParseLimited(const std::string& text, const std::string& name, json* out, std::string* error,
                  const ParseOptions& options) {
    json root;
    LimitedSax sax(root, options);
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
