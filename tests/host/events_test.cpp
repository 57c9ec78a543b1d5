// KsGET_EVENT as the host serves it from a script: masks, the rubber-band procedure,
// layer changes, raw codes, and KSEV_END once the script has run out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "kslib/host.h"

namespace {

std::vector<KsPoint> g_cursors;

std::int32_t Rubber(KsPoint cursor, std::uint32_t) {
    g_cursors.push_back(cursor);
    KsElement e = KsTempLine(0, 0, cursor.x, cursor.y);
    KsRUB_ELEM(&e);
    KsRUB_DSPALL(0);
    return 1;
}

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        kshost::ResetSession();
        g_cursors.clear();
    }
    void TearDown() override { kshost::ResetSession(); }
};

TEST_F(Events, MaskRubberBandLayerAndEnd) {
    std::string error;
    ASSERT_TRUE(kshost::SetScript(R"({"events":[
        {"pick":[0,0]}, {"cursor":[1,1]}, {"point":[2,3]}, {"menu":102},
        {"layer":{"number":3,"visible":false}}, {"event":4}, "cancel", "savepara"]})",
                                  "events", &error))
        << error;
    KsEvent ev{};
    ev.mask = KSEV_POINT | KSEV_RUBBER | KSEV_PBOX | KSEV_LAYER;
    ev.rubber_proc = KsLowProcAddr(&Rubber);
    // The pick is not requested: skipped. The cursor step and the point call the
    // rubber-band procedure, then the point arrives.
    EXPECT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_POINT));
    EXPECT_EQ(ev.point.x, 2);
    EXPECT_EQ(ev.point.y, 3);
    ASSERT_EQ(g_cursors.size(), 2u);
    EXPECT_EQ(g_cursors[0].x, 1);
    EXPECT_EQ(g_cursors[1].y, 3);
    EXPECT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_PBOX));
    EXPECT_EQ(ev.pbox_id, 102u);
    EXPECT_EQ(ev.pbox_value, 0u);
    unsigned char lay[KS_DBLAY_SIZE];
    KsGET_DB_LAY(lay);
    EXPECT_EQ(lay[4] & 0x08, 0x08);
    EXPECT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_LAYER));
    KsGET_DB_LAY(lay);
    EXPECT_EQ(lay[4] & 0x08, 0);  // layer 3 hidden
    EXPECT_EQ(lay[132] & 0x08, 0);
    EXPECT_EQ(KsGET_EVENT(&ev), 4);  // a raw code arrives as it is
    // Cancel and save-parameter arrive without being requested.
    ev.mask = KSEV_POINT;
    EXPECT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_CANCEL));
    EXPECT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_SAVEPARA));
    // Without KSEV_RUBBER no rubber-band call; the script is out: KSEV_END, again and again.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_END));
    EXPECT_EQ(g_cursors.size(), 2u);
    const std::string t = kshost::TranscriptText();
    EXPECT_NE(t.find("\"event skipped\""), std::string::npos);
    EXPECT_NE(t.find("\"rubber band\""), std::string::npos);
}

TEST_F(Events, AProcedureAddressOutsideTheArenaIsNeverCalled) {
    std::string error;
    ASSERT_TRUE(kshost::SetScript(R"({"events":[{"point":[2,3]}]})", "events", &error)) << error;
    KsEvent ev{};
    ev.mask = KSEV_POINT | KSEV_RUBBER;
    ev.rubber_proc = 0x1000;  // not a procedure the host can call
    EXPECT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_POINT));
    EXPECT_FALSE(kshost::Faults().empty());
}

}  // namespace
