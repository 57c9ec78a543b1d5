// Writes the fuzzer's seed drawings with our own writer: the template and a drawing with
// every entity kind, a block with an insert, all dimension subtypes and a Shift-JIS text.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "codec.h"
#include "template.h"

namespace {

// Writes the serialised drawing in binary mode, replacing any file already at that path.
void Save(const txdwg::Drawing& d, const std::string& path) {
    auto bytes = txdwg::WriteDrawing(d);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

// Creates an entity of type T, sets its type code, and gives ownership to the list. The returned
// reference points at the heap object, not at a vector slot, so it stays valid when later
// push_backs reallocate the list.
template <class T>
T& Add(std::vector<std::unique_ptr<txdwg::Entity>>& list, std::uint16_t type) {
    auto e = std::make_unique<T>();
    e->type = type;
    T& ref = *e;
    list.push_back(std::move(e));
    return ref;
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output directory, is required, and anything else exits with status
    // 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    txdwg::Drawing d = txdwg::MakeTemplateDrawing();
    // The template is saved before it is changed, so template.dwg holds the unmodified template
    // drawing, and the changes below go into every-kind.dwg only.
    Save(d, dir + "/template.dwg");

    d.vars.codepage = 38;
    txdwg::Block b;
    b.name = "GROUP_1";
    Add<txdwg::LineEnt>(b.entities, txdwg::OT_LINE).end = {1, 1, 0};
    d.blocks.push_back(std::move(b));
    auto& ms = d.model_space.entities;
    Add<txdwg::LineEnt>(ms, txdwg::OT_LINE).end = {10, 5, 0};
    Add<txdwg::PointEnt>(ms, txdwg::OT_POINT).pos = {1, 2, 0};
    Add<txdwg::CircleEnt>(ms, txdwg::OT_CIRCLE).radius = 3;
    Add<txdwg::ArcEnt>(ms, txdwg::OT_ARC).end_angle = 1.5;
    Add<txdwg::TextEnt>(ms, txdwg::OT_TEXT).text = "\x93\xfa\x96\x7b";
    Add<txdwg::SolidEnt>(ms, txdwg::OT_SOLID).c[1] = {1, 0};
    // Only the third vertex is set, and the first two keep their default positions.
    auto& pl = Add<txdwg::PolylineEnt>(ms, txdwg::OT_POLYLINE_2D);
    pl.vertices.resize(3);
    pl.vertices[2].pos = {4, 4, 0};
    // The insert refers to the block by its index in d.blocks, and index 0 is the first block in
    // that list.
    Add<txdwg::InsertEnt>(ms, txdwg::OT_INSERT).block = 0;
    // One dimension entity for each listed subtype, each with the text "10".
    for (std::uint16_t t : {txdwg::OT_DIM_LINEAR, txdwg::OT_DIM_ALIGNED, txdwg::OT_DIM_ANG2LN,
                            txdwg::OT_DIM_RADIUS, txdwg::OT_DIM_DIAMETER})
        Add<txdwg::DimensionEnt>(ms, t).text = "10";
    Save(d, dir + "/every-kind.dwg");
    return 0;
}
