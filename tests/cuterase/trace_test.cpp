// The trace over an in-memory drawing: closed chains of lines and arcs, a branch, open
// chains, a reversed arc, picks near several elements, group members.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"
#include "trace.h"

namespace {

using namespace tessil_test;
using tessil::Handle;

// A drawing held in memory. The search admits an element whose extents meet the square
// (a group: when one of its members' extents does), in the order the elements were added.
class FakeDrawing final : public tessil::TraceDrawing {
public:
    // Hands out handles counting up from 100 and appends each one to the top-level list, so
    // SearchSquare returns matches in the order Add was called.
    Handle Add(const KsElement& e) {
        const Handle h = next_++;
        records_[h] = e;
        top_.push_back(h);
        return h;
    }
    // Only the group header goes into the top-level list. Its members get their own handles but
    // are reachable only through Members, so the search never returns a member on its own.
    Handle AddGroup(const std::vector<KsElement>& members) {
        const Handle g = Add(Header(KS_GROUP));
        for (const KsElement& m : members) {
            const Handle h = next_++;
            records_[h] = m;
            members_[g].push_back(h);
        }
        return g;
    }

    double CursorArea() override { return 0.5; }
    // A group is found when any member's box meets the square, never by a box of its own. Every
    // top-level handle is tested, so the result keeps insertion order.
    std::vector<Handle> SearchSquare(const tessil::Box& sq) override {
        std::vector<Handle> found;
        for (Handle h : top_) {
            bool meets = false;
            if (records_[h].type == KS_GROUP) {
                // Once one member meets the square, the short-circuit skips the box test for the
                // remaining members.
                for (Handle m : members_[h]) meets = meets || Meets(records_[m], sq);
            } else {
                meets = Meets(records_[h], sq);
            }
            if (meets) found.push_back(h);
        }
        return found;
    }
    // std::map::at throws on a handle that was never added, instead of inventing an empty record
    // as operator[] would.
    KsElement Read(Handle h) override { return records_.at(h); }
    // operator[] gives an empty list for a handle that has no members.
    std::vector<Handle> Members(Handle g) override { return members_[g]; }
    // Every question is recorded before it is answered, and answers are used front first. Once the
    // queue is empty, every further offer gets 0, which these tests use as "not this one"; 1
    // accepts and 2 cancels.
    int Offer(Handle h, const char* question) override {
        offers.push_back({h, question});
        if (answers.empty()) return 0;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void AddOutline(const KsElement& copy) override { outline.push_back(copy); }
    void MarkTraced(Handle h) override { traced.insert(h); }
    bool IsTraced(Handle h) override { return traced.count(h) != 0; }
    // The flag survives the clear, so a test can tell a trace that added copies and then discarded
    // them from one that never added anything.
    void DiscardOutline() override {
        discarded = true;
        outline.clear();
    }

    std::deque<int> answers;
    std::vector<std::pair<Handle, std::string>> offers;
    std::vector<KsElement> outline;
    std::set<Handle> traced;
    bool discarded = false;

private:
    // The boxes overlap test is inclusive on every edge, so a box that only touches the square
    // still counts.
    static bool Meets(const KsElement& e, const tessil::Box& sq) {
        const tessil::Box b = tessil::FigureBox(tessil::DrawnFigure(e));
        return b.max_x >= sq.min_x && b.min_x <= sq.max_x && b.max_y >= sq.min_y && b.min_y <= sq.max_y;
    }
    Handle next_ = 100;
    std::map<Handle, KsElement> records_;
    std::map<Handle, std::vector<Handle>> members_;
    std::vector<Handle> top_;
};

// The tests compare an offer's question against the second text to tell a direction question from
// a pick question.
const tessil::TraceTexts kTexts{"pick?", "direction?"};

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override { InitTolerances(); }
};

// Each corner is met by exactly two lines, so no question is asked, even where a line is stored
// against the walking direction. Every copy gets colour 3, line type 0 and end term 0, but keeps
// its element's layer.
TEST_F(TraceTest, ClosedChainOfLinesFollowsEveryElement) {
    FakeDrawing d;
    d.Add(Line(0, 0, 10, 0));
    d.Add(Line(10, 0, 10, 10));
    d.Add(Line(0, 10, 10, 10));  // stored the other way round
    d.Add(Line(0, 0, 0, 10));
    EXPECT_EQ(tessil::TraceRegion(d, P(5, 0.1), kTexts), 4);
    ASSERT_EQ(d.outline.size(), 4u);
    EXPECT_EQ(d.traced.size(), 4u);
    EXPECT_TRUE(d.offers.empty());
    for (const KsElement& c : d.outline) {
        EXPECT_EQ(c.type, KS_LINE);
        EXPECT_EQ(c.color, 3);
        EXPECT_EQ(c.layer, 7);  // the element's layer is kept
        EXPECT_EQ(c.linetype, 0);
        EXPECT_EQ(c.term_end, 0);
    }
}

// Arcs from 3π/2 to π/2 and from π/2 to 3π/2 run counterclockwise through 0 and π. They join the
// lines end to end, so the chain closes on its own and the count stays at the four elements.
TEST_F(TraceTest, ClosedChainOfLinesAndArcsAddsNoClosingLine) {
    FakeDrawing d;
    d.Add(Line(0, 0, 10, 0));
    d.Add(Arc(10, 5, 5, 3 * kPi / 2, kPi / 2));  // right half, through angle 0
    d.Add(Line(10, 10, 0, 10));
    d.Add(Arc(0, 5, 5, kPi / 2, 3 * kPi / 2));   // left half
    EXPECT_EQ(tessil::TraceRegion(d, P(5, 0), kTexts), 4);
    ASSERT_EQ(d.outline.size(), 4u);
    EXPECT_EQ(std::count_if(d.outline.begin(), d.outline.end(), [](const KsElement& e) { return e.type == KS_ARC; }), 2);
}

TEST_F(TraceTest, ClosedChainWithAnEllipticArc) {
    FakeDrawing d;
    d.Add(Line(-10, 0, 10, 0));
    // Upper half of the ellipse (0, 0), major 10 along x, minor 5: from (10, 0) to (−10, 0).
    d.Add(EllArc(0, 0, 10, 0, 0.5, 0, kPi));
    EXPECT_EQ(tessil::TraceRegion(d, P(0, 5), kTexts), 2);  // picked at the top of the arc
    ASSERT_EQ(d.outline.size(), 2u);
    // The picked element is copied first, and the walk then reaches the line.
    EXPECT_EQ(d.outline[0].type, KS_ELLARC);
    EXPECT_EQ(d.outline[1].type, KS_LINE);
}

// The pick (15, 5) is the arc's rightmost point, so the arc is the first copy. Its start and end
// come out swapped and the reverse flag cleared, which is the same right half drawn
// counterclockwise from 270° to 90°.
TEST_F(TraceTest, ReversedArcIsCopiedCounterClockwise) {
    FakeDrawing d;
    d.Add(Line(0, 0, 10, 0));
    // The right half stored reversed: start 90°, end 270°, reverse 1.
    d.Add(Arc(10, 5, 5, kPi / 2, 3 * kPi / 2, 1));
    d.Add(Line(10, 10, 0, 10));
    d.Add(Line(0, 10, 0, 0));
    ASSERT_EQ(tessil::TraceRegion(d, P(15, 5), kTexts), 4);
    const KsElement& arc = d.outline.front();
    ASSERT_EQ(arc.type, KS_ARC);
    EXPECT_DOUBLE_EQ(KsGet(arc, ksf::arc_start), 3 * kPi / 2);
    EXPECT_DOUBLE_EQ(KsGet(arc, ksf::arc_end), kPi / 2);
    EXPECT_EQ(KsGet(arc, ksf::arc_reverse), 0);
}

TEST_F(TraceTest, BranchAsksForTheDirection) {
    FakeDrawing d;
    d.Add(Line(0, 0, 10, 0));
    const Handle spur = d.Add(Line(10, 0, 20, 0));  // leaves the corner (10, 0) as well
    const Handle side = d.Add(Line(10, 0, 10, 10));
    d.Add(Line(10, 10, 0, 10));
    d.Add(Line(0, 10, 0, 0));
    // Offers come in the order the lines were added: the spur is declined with 0 and the side is
    // accepted with 1.
    d.answers = {0, 1};  // not the spur; the side
    // Picked near (10, 0)'s side of the bottom line: the walk starts at (10, 0).
    EXPECT_EQ(tessil::TraceRegion(d, P(9, 0), kTexts), 4);
    ASSERT_EQ(d.offers.size(), 2u);
    EXPECT_EQ(d.offers[0].first, spur);
    EXPECT_EQ(d.offers[0].second, "direction?");
    EXPECT_EQ(d.offers[1].first, side);
    EXPECT_FALSE(d.traced.count(spur));
}

// Both lines leaving (10, 0) are declined, so no chain can be built. The result is 0 and the
// copies already added are discarded.
TEST_F(TraceTest, DecliningEveryDirectionFailsAndRestores) {
    FakeDrawing d;
    d.Add(Line(0, 0, 10, 0));
    d.Add(Line(10, 0, 20, 0));
    d.Add(Line(10, 0, 10, 10));
    d.answers = {0, 0};
    EXPECT_EQ(tessil::TraceRegion(d, P(9, 0), kTexts), 0);
    EXPECT_TRUE(d.discarded);
    EXPECT_TRUE(d.outline.empty());
}

// Two lines end in two dead ends. The trace adds a third line between them on layer 0 with colour
// 3, and the count of 3 includes that line.
TEST_F(TraceTest, OpenChainIsClosedByALineAcrossTheGap) {
    FakeDrawing d;
    d.Add(Line(0, 0, 10, 0));
    d.Add(Line(10, 0, 10, 10));
    EXPECT_EQ(tessil::TraceRegion(d, P(5, 0), kTexts), 3);
    ASSERT_EQ(d.outline.size(), 3u);
    const KsElement& closing = d.outline.back();
    EXPECT_EQ(closing.type, KS_LINE);
    EXPECT_EQ(closing.layer, 0);
    EXPECT_EQ(closing.color, 3);
    // From the forward dead end (10, 10) to the backward one (0, 0).
    EXPECT_DOUBLE_EQ(KsGet(closing, ksf::line_p1).x, 10);
    EXPECT_DOUBLE_EQ(KsGet(closing, ksf::line_p1).y, 10);
    EXPECT_DOUBLE_EQ(KsGet(closing, ksf::line_p2).x, 0);
    EXPECT_DOUBLE_EQ(KsGet(closing, ksf::line_p2).y, 0);
}

// One line, or two collinear ones, would be closed by a line along the chain itself. The area
// stays empty, so both traces fail and discard what they added.
TEST_F(TraceTest, ChainsThatEncloseNothingFail) {
    FakeDrawing single;
    single.Add(Line(0, 0, 10, 0));
    EXPECT_EQ(tessil::TraceRegion(single, P(5, 0), kTexts), 0);
    EXPECT_TRUE(single.discarded);

    FakeDrawing straight;  // two lines in one direction: closed by a third, parallel one
    straight.Add(Line(0, 0, 5, 0));
    straight.Add(Line(5, 0, 10, 0));
    EXPECT_EQ(tessil::TraceRegion(straight, P(2, 0), kTexts), 0);
    EXPECT_TRUE(straight.discarded);
}

// The line touching the circle at (5, 0) is neither offered nor copied. The circle alone is the
// outline.
TEST_F(TraceTest, CircleIsTheWholeOutline) {
    FakeDrawing d;
    d.Add(Circle(0, 0, 5));
    d.Add(Line(5, 0, 9, 0));  // touches the circle, but a circle is never followed
    EXPECT_EQ(tessil::TraceRegion(d, P(-5, 0), kTexts), 1);
    ASSERT_EQ(d.outline.size(), 1u);
    EXPECT_EQ(d.outline[0].type, KS_CIRCLE);
}

// The pick is 5 units above the only line. Nothing is found, so nothing is added and
// DiscardOutline is never called.
TEST_F(TraceTest, PickWithNothingNearFindsNothing) {
    FakeDrawing d;
    d.Add(Line(0, 0, 10, 0));
    EXPECT_EQ(tessil::TraceRegion(d, P(5, 5), kTexts), 0);
    EXPECT_FALSE(d.discarded);  // nothing was added
    EXPECT_TRUE(d.outline.empty());
}

TEST_F(TraceTest, SeveralElementsAtThePickAreOffered) {
    FakeDrawing d;
    const Handle a = d.Add(Line(0, 0, 10, 0));
    const Handle b = d.Add(Line(5, -5, 5, 5));
    d.answers = {2};  // cancel at the first offer
    // Both lines pass through (5, 0) and are offered in Add order. A 2 at the first offer ends the
    // pick with −2 before b is offered.
    EXPECT_EQ(tessil::PickElement(d, P(5, 0), tessil::kTraceStartTypes, "pick?").result, -2);
    d.answers = {0, 1};
    const tessil::Pick p = tessil::PickElement(d, P(5, 0), tessil::kTraceStartTypes, "pick?");
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.handle, b);
    d.answers = {0, 0};
    // Declining both offers gives −1.
    EXPECT_EQ(tessil::PickElement(d, P(5, 0), tessil::kTraceStartTypes, "pick?").result, -1);
    ASSERT_GE(d.offers.size(), 1u);
    // offers accumulates across all three calls. Entry 1 is the first offer of the second call, so
    // each call starts again from a.
    EXPECT_EQ(d.offers[1].first, a);
}

TEST_F(TraceTest, FollowsMembersOfAGroup) {
    FakeDrawing d;
    d.AddGroup({Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, 10), Line(0, 10, 0, 0)});
    // The group is found through a member's box, and the walk follows its four members.
    EXPECT_EQ(tessil::TraceRegion(d, P(5, 0), kTexts), 4);
}

TEST_F(TraceTest, MembersNearThePick) {
    // Aperture 1 around (0, 0).
    EXPECT_TRUE(tessil::MemberNearPoint(Line(-5, 0.5, 5, 0.5), P(0, 0), 1));
    EXPECT_FALSE(tessil::MemberNearPoint(Line(-5, 2, 5, 2), P(0, 0), 1));
    EXPECT_TRUE(tessil::MemberNearPoint(Line(0.1, 0.1, 0.2, 0.2), P(0, 0), 1));  // wholly inside the aperture
    EXPECT_TRUE(tessil::MemberNearPoint(Circle(3, 0, 2.5), P(0, 0), 1));
    EXPECT_FALSE(tessil::MemberNearPoint(Circle(0, 0, 5), P(0, 0), 1));           // encloses the aperture
    EXPECT_FALSE(tessil::MemberNearPoint(Arc(3, 0, 2.5, -kPi / 2 + 2 * kPi, kPi / 2), P(0, 0), 1));
    EXPECT_TRUE(tessil::MemberNearPoint(Ellipse(4, 0, 7.5, 0, 0.5), P(0, 0), 1));
    KsElement pt = Header(KS_POINT);
    KsSet(pt, ksf::point_pos, P(0.6, 0.6));
    // (0.6, 0.6) lies 0.85 from the pick and is near. (0.8, 0.8) lies inside a square of
    // half-width 1 but is 1.13 away, and it is rejected.
    EXPECT_TRUE(tessil::MemberNearPoint(pt, P(0, 0), 1));
    KsSet(pt, ksf::point_pos, P(0.8, 0.8));
    EXPECT_FALSE(tessil::MemberNearPoint(pt, P(0, 0), 1));
    KsElement text = Header(KS_TEXT);
    KsSet(text, ksf::text_base_point, P(0, 0));
    // A text is not near even with its base point exactly on the pick.
    EXPECT_FALSE(tessil::MemberNearPoint(text, P(0, 0), 1));
}

}  // namespace
