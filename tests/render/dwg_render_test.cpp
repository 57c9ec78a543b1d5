// What a CAD program shows of a DWG model: each case builds a small drawing, draws it at
// two pixels per unit and looks at the pixels where a figure must (or must not) be.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model.h"
#include "probe.h"
#include "render/render.h"

namespace {

using rendertest::Probe;

using namespace txdwg;

// `build` adds entities to a fresh Base drawing. The probes are drawing-unit points with the
// colour expected at each, 0 where nothing may be drawn.
struct Case {
    const char* name;
    std::function<void(Drawing&)> build;
    std::vector<Probe> probes;
};

// Makes an entity of type T with its type code, layer, colour and line type narrowed to 16 bits,
// and appends it to `list`, which owns it. The returned pointer is for filling in geometry. The
// default colour 256 is BYLAYER.
template <class T>
T* Add(std::vector<std::unique_ptr<Entity>>& list, std::uint16_t type, int layer = 0, int colour = 256, int lt = -1) {
    auto e = std::make_unique<T>();
    e->type = type;
    e->layer = static_cast<std::int16_t>(layer);
    e->color = static_cast<std::int16_t>(colour);
    e->linetype = static_cast<std::int16_t>(lt);
    T* p = e.get();
    list.push_back(std::move(e));
    return p;
}

LineEnt* Line(std::vector<std::unique_ptr<Entity>>& list, double x0, double y0, double x1, double y1, int layer = 0,
              int colour = 256, int lt = -1) {
    auto* l = Add<LineEnt>(list, OT_LINE, layer, colour, lt);
    l->start = {x0, y0, 0};
    l->end = {x1, y1, 0};
    return l;
}

// Layers: 0 "0" white, 1 green, 2 off, 3 frozen, 4 blue. Line types: 0 continuous, 1 dashed 1/1.
Drawing Base() {
    Drawing d;
    // Limits of 0..100 match the window drawn at 200 pixels, which gives two pixels per unit.
    d.vars.limmin = {0, 0};
    d.vars.limmax = {100, 100};
    d.layers = {{"0", 0, 7, 0}, {"GREEN", 0, 3, 0}, {"OFF", 0, -1, 0}, {"FROZEN", 1, 1, 0}, {"BLUE", 0, 5, 0}};
    d.linetypes = {{"CONTINUOUS", "", 0, 'A', 0, {}}, {"DASHED", "", 0, 'A', 2, {1.0, -1.0}}};
    return d;
}

// A block's position in d.blocks is what InsertEnt::block refers to, so the cases use 0 and 1 in
// creation order.
Block& NewBlock(Drawing& d, const std::string& name) {
    d.blocks.push_back(NamedBlock(name));
    return d.blocks.back();
}

const Case kCases[] = {
    {"bylayer colour, layers off and frozen",
     [](Drawing& d) {
         // The layer-1 line takes the layer's green. The lines on the off and frozen layers draw
         // nothing, and colour 6 on layer 0 gives magenta.
         Line(d.model_space.entities, 10, 10, 90, 10, 1);
         Line(d.model_space.entities, 10, 20, 90, 20, 2, 1);
         Line(d.model_space.entities, 10, 30, 90, 30, 3, 1);
         Line(d.model_space.entities, 10, 40, 90, 40, 0, 6);
     },
     {{50, 10, 0x00FF00}, {50, 20, 0}, {50, 30, 0}, {50, 40, 0xFF00FF}}},
    {"byblock colour and layer 0 inside a block take the reference's",
     [](Drawing& d) {
         // With the insert at (40,40) on layer 4 with colour 1, the lines land at y 40, 50 and 60.
         // They show red (BYBLOCK), blue (layer 0 takes the insert's layer) and green (their own
         // layer).
         Block& b = NewBlock(d, "B");
         Line(b.entities, 0, 0, 20, 0, 1, 0);   // BYBLOCK colour
         Line(b.entities, 0, 10, 20, 10, 0);    // layer 0, BYLAYER
         Line(b.entities, 0, 20, 20, 20, 1);    // own layer: green
         auto* i = Add<InsertEnt>(d.model_space.entities, OT_INSERT, 4, 1);
         i->block = 0;
         i->ins = {40, 40, 0};
     },
     {{50, 40, 0xFF0000}, {50, 50, 0x0000FF}, {50, 60, 0x00FF00}}},
    {"nested inserts scaled and turned",
     [](Drawing& d) {
         // The inner scale doubles A's 10-unit line to 20. The outer 90° turn at (50,50) stands it
         // from (50,50) up to (50,70), so (60,50) and (50,75) stay dark.
         Block& a = NewBlock(d, "A");
         Line(a.entities, 0, 0, 10, 0, 0, 2);
         Block& b = NewBlock(d, "B");
         auto* inner = Add<InsertEnt>(b.entities, OT_INSERT, 0, 256);
         inner->block = 0;
         inner->scale = {2, 2, 1};
         auto* outer = Add<InsertEnt>(d.model_space.entities, OT_INSERT, 0, 256);
         outer->block = 1;
         outer->ins = {50, 50, 0};
         outer->rotation = 3.141592653589793 / 2;
     },
     {{50, 60, 0xFFFF00}, {50, 68, 0xFFFF00}, {60, 50, 0}, {50, 75, 0}}},
    {"an insert on a frozen layer hides its block, on an off layer not",
     [](Drawing& d) {
         // The block's line is on green layer 1. The insert on frozen layer 3 hides it, while the
         // insert on off layer 2 still shows it.
         Block& a = NewBlock(d, "A");
         Line(a.entities, 0, 0, 10, 0, 1);
         auto* i1 = Add<InsertEnt>(d.model_space.entities, OT_INSERT, 3, 256);
         i1->block = 0;
         i1->ins = {20, 20, 0};
         auto* i2 = Add<InsertEnt>(d.model_space.entities, OT_INSERT, 2, 256);
         i2->block = 0;
         i2->ins = {20, 60, 0};
     },
     {{25, 20, 0}, {25, 60, 0x00FF00}}},
    {"polyline with a bulge, solid filled",
     [](Drawing& d) {
         // A bulge of 1 from (10,50) to (50,50) is a half circle of radius 20 centred at (30,50),
         // passing (30,30). The solid's corners span the square 60..90, whose centre is (75,75).
         auto* p = Add<PolylineEnt>(d.model_space.entities, OT_POLYLINE_2D, 0, 1);
         VertexEnt a, b;
         a.pos = {10, 50, 0};
         a.bulge = 1;  // a half circle, counter-clockwise: below the chord
         b.pos = {50, 50, 0};
         p->vertices = {a, b};
         auto* s = Add<SolidEnt>(d.model_space.entities, OT_SOLID, 0, 3);
         s->c[0] = {60, 60};
         s->c[1] = {90, 60};
         s->c[2] = {60, 90};
         s->c[3] = {90, 90};
     },
     {{30, 30, 0xFF0000}, {30, 70, 0}, {75, 75, 0x00FF00}}},
    {"line type scaled by LTSCALE",
     [](Drawing& d) {
         // A scale of 10 makes the 1/1 dashes 10 on and 10 off from x 0, so x 5 and 25 are lit
         // while 15 and 35 are dark.
         d.vars.ltscale = 10;
         Line(d.model_space.entities, 0, 50, 100, 50, 0, 7, 1);
     },
     {{5, 50, 0xFFFFFF}, {15, 50, 0}, {25, 50, 0xFFFFFF}, {35, 50, 0}}},
};

// Every case starts from a fresh Base on a black 200×200 surface. The sheet frame is off, so only
// the entities draw. The context is destroyed before the pixels are probed.
TEST(DwgRender, WhatACadProgramShows) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Drawing d = Base();
        c.build(d);
        const int size = 200;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
        cairo_t* cr = cairo_create(s);
        ksrender::Options o;
        o.sheet_frame = false;
        ksrender::DrawDwg(cr, {0, 0, 100, 100}, size, size, o, d);
        cairo_destroy(cr);
        rendertest::ExpectProbes(s, size, c.probes, 1);
        cairo_surface_destroy(s);
    }
}

// Index 10 is the full red hue, 11 its pale shade and 12 its dark shade. Indices 8, 9 and 250 are
// greys.
TEST(DwgRender, ColourIndexTable) {
    struct Row {
        int index;
        std::uint32_t rgb;
    };
    // Fixed colours, a full hue, its pale and dark shades, a grey.
    const Row rows[] = {{1, 0xFF0000}, {5, 0x0000FF}, {7, 0xFFFFFF}, {8, 0x808080}, {9, 0xC0C0C0}, {10, 0xFF0000},
                        {11, 0xFF7F7F}, {12, 0xA50000}, {30, 0xFF7F00}, {150, 0x007FFF}, {250, 0x333333}};
    for (const Row& r : rows) EXPECT_EQ(ksrender::AciColour(r.index), r.rgb) << r.index;
}

}  // namespace
