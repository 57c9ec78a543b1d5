// Reading a drawing file (docs/drawing-format.md) into a Database. Two readers share the
// record layout and the checks: the general one (drawing_json.cpp) reads a parsed JSON
// document and explains every refusal with the file, element and field; the fast one
// (drawing_fast.cpp) reads the text in one pass straight into the records and gives up
// on anything it does not take as it stands, so that the general reader can load the
// file or say what is wrong with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db.h"

namespace kslib::drawing {

enum class Kind { U8, U16, F64, Point, Note, Chars };

// The range of the tolerances a drawing may carry (lengths in drawing units, angles in
// radians).
inline constexpr double kMinEps = 1e-9, kMaxEps = 10;
inline constexpr double kMinEpsAngle = 1e-12, kMaxEpsAngle = 0.1;

struct Field {
    const char* name;
    std::size_t offset;
    Kind kind;
};

struct TypeInfo {
    std::uint16_t code;
    const char* name;
    std::vector<Field> fields;  // besides "type"
};

const std::vector<TypeInfo>& Types();
const TypeInfo* TypeByCode(std::uint16_t code);
const TypeInfo* TypeByName(std::string_view name);
std::size_t Width(Kind k);
bool Unhex(std::string_view s, std::vector<unsigned char>* out);

struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Reader {
public:
    Reader(Database& db, std::string file) : db_(db), file_(std::move(file)) {}

    // The general reader: throws LoadError (or a JSON library exception) naming the place.
    void Drawing(const nlohmann::json& d);
    // One top-level element, read while the document is parsed (its "elements" list then
    // stays empty in what Drawing is given).
    void StreamedElement(const nlohmann::json& e, std::size_t index);
    // The fast reader, on the text that `more` gives a piece at a time: it copies up to
    // `room` bytes to `to` and returns how many, 0 at the end of the text, or kReadFailed.
    // `size` is the text's length as far as known, for the progress shown. False when it
    // gave up: the database is then to be thrown away and the file read with Drawing.
    // Neither the whole text nor the parser's index of it is held at once: the elements
    // are parsed a window of whole elements at a time. Defined in drawing_fast.cpp.
    using More = std::function<std::size_t(char* to, std::size_t room)>;
    static constexpr std::size_t kReadFailed = ~std::size_t{0};
    bool DrawingFast(const More& more, std::uint64_t size);
    // Bytes of elements parsed at once (0: the reader's own choice); for tests, which
    // make windows of one element to try the joins between windows.
    static void SetWindowBytes(std::size_t bytes);
    // Where the fast reader gave up: a line of drawing_fast.cpp, 1 for a refusal of the
    // general reader's code, 2 for one of the JSON library.
    unsigned gave_up_at() const { return gave_up_at_; }

private:
    class Fast;
    class Stream;

    void Elements(Stream& in, std::size_t window, std::uint64_t size);

    void Header(const nlohmann::json& h);
    void Tolerances(const nlohmann::json& t, const std::string& w);
    void Layers(const nlohmann::json& ls);
    void Raster(const nlohmann::json& r);
    void Element(const nlohmann::json& o, Node* container, const std::string& at, std::size_t depth = 0);
    Node* Append(const KsElement& e, Node* container, const std::string& where);
    void Finish(Node* n, const nlohmann::json& o, const std::string& where, std::size_t depth);
    // After the elements: references to their figures, then cycles.
    void ResolveReferences();
    void CheckCycles();
    bool Contains(std::uint32_t def, std::uint32_t target, std::set<std::uint32_t>& visited);
    static std::string Num(double v);

    Database& db_;
    std::string file_;
    unsigned gave_up_at_ = 0;
    bool streaming_ = false;
    // figure_ref handle, (place for a message, id of the definition)
    std::vector<std::pair<std::uint32_t, std::pair<std::string, std::string>>> pending_refs_;
};

}  // namespace kslib::drawing
