// Windows: simdjson has no mingw build in Debian, so the fast reader is not there and the
// general reader (drawing_json.cpp, nlohmann JSON) loads every drawing; both give the same
// records. Giving up at once sends every file to the general reader.
#include "drawing_reader.h"

namespace kslib::drawing {

bool Reader::DrawingFast(const More&, std::uint64_t) {
    gave_up_at_ = 1;
    return false;
}

void Reader::SetWindowBytes(std::size_t) {}

}  // namespace kslib::drawing
