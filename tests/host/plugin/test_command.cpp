// KSTEST: a small interactive command built on the shared skeleton, used to prove the
// skeleton and the host through kshost. Two points make a line (mode 0) or a point
// element at each end (mode 1); the mode is the persisted parameter (section "KsTest",
// key text 6, default 1) and is chosen with the property box (control 1).
#include <cstring>
#include <initializer_list>

#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "framework/plugin.h"

namespace {

constexpr KsCmdParam kParam{"KsTest", 6, 1};

struct State {
    std::int32_t mode = 1;
    int step = 0;
    KsPoint first{};
    std::uint32_t box = 0;
};
State g;

std::int32_t RubberBandProc(KsPoint cursor, std::uint32_t /*extra*/) {
    if (g.step == 1) {
        KsElement e = KsTempLine(g.first.x, g.first.y, cursor.x, cursor.y);
        KsRUB_ELEM(&e);
    }
    KsRUB_DSPALL(0);
    return 1;
}

void ApplyLayerMask() {
    static unsigned char lay[KS_DBLAY_SIZE];
    KsGET_DB_LAY(lay);
    KsSerchMask m{};
    m.kind = 3;
    m.type_bits = 0x7fff;
    m.select_bits = 0x1ff;
    m.select_bits2 = 7;
    m.block_bits = 0xffff;
    for (int b = 0; b < 16; ++b) {
        std::uint16_t w;
        std::memcpy(&w, lay + KS_DBLAY_SEARCH_OFFSET + 2 * b, 2);
        m.layer_bits[b] = w;
    }
    m.extra[0] = m.extra[1] = 255;
    KsSET_SERCHMASK(&m);
}

void Finish(const KsPoint& second) {
    if (g.mode == 0) {
        KsElement e = KsTempLine(g.first.x, g.first.y, second.x, second.y);
        e.layer = 0;
        e.color = 1;
        const std::uint32_t h = KsAPD_ELEMENT(&e);
        if (h != 0) KsDSP_ONE(h, 0);
    } else {
        for (const KsPoint& p : {g.first, second}) {
            KsElement e = KsZeroElement();
            e.type = KS_POINT;
            e.color = 2;
            KsSet(e, ksf::point_pos, KsPoint{p.x, p.y, 0});
            const std::uint32_t h = KsAPD_ELEMENT(&e);
            if (h != 0) KsDSP_ONE(h, 0);
        }
    }
}

}  // namespace

void CmdMain() {
    g = State{};
    KsDSP_MSG(KsModule().argument);  // shows the argument, so tests see it arrive whole
    double eps[2] = {0, 0};
    KsGetEPS(&eps[0]);
    KsGetEPSANGLE(&eps[1]);
    g.mode = CmdParaLoad(kParam);

    char title[256];
    char labels[256];
    VwGetCmdMessage(KsModule().module, 4, title, sizeof title);
    VwGetCmdMessage(KsModule().module, 3, labels, sizeof labels);
    g.box = KsMAKE_PBOX(title);
    KsMK_PBOX_RBTN(g.box, 1, labels, 0, 0, 16, 1, 2);
    KsINIT_PBOX(g.box, 255, 50);
    KsSET_PBOX_RBTN(g.box, 1, g.mode);

    static KsEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.rubber_proc = KsLowProcAddr(&RubberBandProc);
    bool running = true;
    while (running) {
        ev.mask = KSEV_LAYER | KSEV_PBOX | KSEV_POINT | KSEV_BACK | (g.step == 1 ? std::uint32_t{KSEV_RUBBER} : 0u);
        if (g.step == 0) KsUNLOCK_DB(); else KsLOCK_DB();
        VwDspMessage(g.step == 0 ? 1 : 2);
        switch (KsGET_EVENT(&ev)) {
            case KSEV_END: running = false; break;
            case KSEV_BACK:
                if (g.step == 0) running = false; else g.step = 0;
                break;
            case KSEV_CANCEL:
            case KSEV_ABORT: g.step = 0; break;
            case KSEV_POINT:
                if (g.step == 0) {
                    g.first = ev.point;
                    g.step = 1;
                } else {
                    Finish(ev.point);
                    g.step = 0;
                }
                break;
            case KSEV_PBOX:
                if (ev.pbox_id == 1) {
                    g.mode = ev.pbox_value == 0 ? 0 : 1;
                    KsSET_PBOX_RBTN(g.box, 1, g.mode);
                }
                break;
            case KSEV_LAYER: ApplyLayerMask(); break;
            case KSEV_SAVEPARA: CmdParaStore(kParam, g.mode); break;
            default: break;  // anything else leaves the input as it was
        }
    }
    KsDEL_PBOX(g.box);
    g.box = 0;
    if (KsCmdParaSave() == 1) CmdParaStore(kParam, g.mode);
    KsUNLOCK_DB();
}
