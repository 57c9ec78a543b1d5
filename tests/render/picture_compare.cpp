#include "picture_compare.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/host_interface.h"
#include "kslib/host.h"
#include "model.h"
#include "render/render.h"

namespace rendertest {

namespace {

constexpr int kWidth = 1600;

}  // namespace

bool CompareExportPictures(const fs::path& source, const fs::path& dwg, int group_mode, int dimension_mode,
                           const fs::path& out, const std::string& name, PictureDiff* diff, std::string* error) {
    kshost::ResetSession();
    if (!kshost::LoadDrawing(source.string(), error)) return false;
    KsDbHead head{};
    KsGET_DB_HEAD(&head);
    ksrender::Options o;
    o.base_dir = source.parent_path().string();
    const ksrender::Window w = ksrender::HostDefaultWindow();
    int width = 0, height = 0;
    o.width = kWidth;
    ksrender::PictureSize(w, o, &width, &height);

    // The export moves the origin to the sheet's (or the raster's) lower-left corner.
    double dx = head.sheet_width / 2, dy = head.sheet_height / 2;
    if (VwRst_CHKRSTR() != 0) {
        KsRstSysInfo info{};
        info.size = sizeof info;
        VwRst_SYSINFO(&info);
        KsRasterDesc desc;
        std::memcpy(&desc, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(info.desc)), sizeof desc);
        // (the raster's size is on paper: over the scale, in drawing units)
        const double s = std::isfinite(head.scale) && head.scale != 0 ? std::fabs(head.scale) : 1;
        dx = std::fabs(desc.width) / s / 2;
        dy = std::fabs(desc.height) / s / 2;
    }
    txdwg::Drawing d;
    if (!ksrender::ReadDwg(dwg.string(), &d, error)) return false;
    // The limits frame the raster, not always the sheet: compared without frames.
    o.sheet_frame = false;
    // Members of a group without colour come out in colour 4 when groups are exploded.
    ksrender::Options os = o;
    if (group_mode == 1) os.colourless_group_colour = 4;
    // Dimensions written as single elements carry the plain line-end marks.
    os.plain_dimension_marks = dimension_mode == 1;
    const ksrender::Window wd = w.Shifted(dx, dy);
    for (bool texts : {true, false}) {
        os.texts = o.texts = texts;
        const std::string tag = name + (texts ? "" : ".lines");
        const Image src = Draw([&](cairo_t* cr) { ksrender::DrawHost(cr, w, width, height, os); }, width, height,
                               out / (tag + ".png"));
        const Image back = Draw([&](cairo_t* cr) { ksrender::DrawDwg(cr, wd, width, height, o, d); }, width, height,
                                out / (tag + ".dwg.png"));
        const std::size_t n = Compare(src, back, out / (tag + ".diff.png"));
        const double share = double(n) / (double(width) * height);
        std::printf("%s: %zu pixels differ (%.4f%%)\n", tag.c_str(), n, 100 * share);
        if (texts) {
            diff->with_texts = n;
            diff->share_with_texts = share;
        } else {
            diff->without_texts = n;
        }
    }
    return true;
}

}  // namespace rendertest
