/*
 * Tests what shots are built from: the animation and movement scripts, and the image list their
 * frames come from. A script is a list of nodes joined by Next pointers, with a sentinel at index
 * 0 that leads into a ring of added nodes. The image list turns a source bitmap into an image and
 * a mask, using one colour of the source as transparent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "EngineFixture.h"
#include "units/ShotList.h"
#include "vcl/SysUtils.h"

namespace rupomo {
namespace {

using test::Paint;
using test::Pixels;
using test::Solid;

// --- Scripts -----------------------------------------------------------------

TEST(AnmList, NewScriptHoldsOnlyItsSelfLinkedSentinel) {
  TAnmList script;
  // Count leaves out the sentinel, so the valid indexes run from 0 to Count inclusive.
  EXPECT_EQ(script.Count(), 0);
  const PAnmRec sentinel = script.Items(0);
  EXPECT_EQ(sentinel->Frame, 0);
  EXPECT_EQ(sentinel->Duration, 99);
  EXPECT_EQ(sentinel->Next, sentinel);
  EXPECT_THROW(script.Items(1), EListError);
  EXPECT_THROW(script.Items(-1), EListError);
}

TEST(MvList, NewScriptHoldsOnlyItsSelfLinkedSentinel) {
  TMvList script;
  EXPECT_EQ(script.Count(), 0);
  EXPECT_EQ(script.VX, 0);
  EXPECT_EQ(script.VY, 0);
  EXPECT_EQ(script.Mode, 0);
  const PMvRec sentinel = script.Items(0);
  EXPECT_EQ(sentinel->DX, 0);
  EXPECT_EQ(sentinel->DY, 0);
  EXPECT_EQ(sentinel->Duration, 99);
  EXPECT_EQ(sentinel->Next, sentinel);
  EXPECT_THROW(script.Items(1), EListError);
}

TEST(MvList, AddTakesXStepThenYStepThenDuration) {
  TMvList script;
  const PMvRec node = script.Add(6, -8, 2);
  EXPECT_EQ(node->DX, 6);
  EXPECT_EQ(node->DY, -8);
  EXPECT_EQ(node->Duration, 2);
}

// The ring for n nodes: sentinel -> 1 -> 2 -> ... -> n -> 1; nothing leads
// back to the sentinel. The same for both kinds of script.
template <class Script, class AddNode>
void ExpectRing(Script& script, AddNode addNode) {
  // The whole ring is checked after each Add, since adding must link the former last node to the
  // new one and the new one back to node 1. With a single node, node 1 links to itself.
  for (std::int32_t n = 1; n <= 4; ++n) {
    auto* added = addNode(script, n);
    ASSERT_EQ(script.Count(), n);
    EXPECT_EQ(added, script.Items(n));
    EXPECT_EQ(script.Items(0)->Next, script.Items(1));
    for (std::int32_t i = 1; i <= n; ++i) {
      EXPECT_EQ(script.Items(i)->Next, script.Items(i == n ? 1 : i + 1)) << "node " << i << " of " << n;
    }
  }
}

TEST(Scripts, NodesFormARingThatTheSentinelLeadsInto) {
  TAnmList anm;
  ExpectRing(anm, [](TAnmList& s, std::int32_t n) { return s.Add(n, n * 10); });
  EXPECT_EQ(anm.Items(3)->Frame, 3);
  EXPECT_EQ(anm.Items(3)->Duration, 30);
  TMvList mv;
  // The duration 0 is deliberate: it has no influence on how nodes are linked.
  ExpectRing(mv, [](TMvList& s, std::int32_t n) { return s.Add(n, -n, 0); });
}

// --- Image list --------------------------------------------------------------

constexpr TColor kKey = 0xFF00FF;
constexpr TColor kRed = 0x0000FF;

TEST(BmpList, NewListHoldsTheTransparentEntry) {
  TBmpList list;
  const PBmpRec entry = list.Items(0);
  EXPECT_EQ(entry->Width, 1);
  EXPECT_EQ(entry->Height, 1);
  EXPECT_EQ(Pixels(*entry->Image), std::vector<TColor>{clBlack});
  // White in the mask marks a transparent pixel and black an opaque one.
  EXPECT_EQ(Pixels(*entry->Mask), std::vector<TColor>{clWhite});
  EXPECT_THROW(list.Items(1), EListError);
}

// The key is the colour of the top-left pixel. The bottom-left corner is red here, so reading the
// key from there would give other results. Transparent pixels become black in the image, which
// makes them look like real black ones; only the mask tells the two apart.
TEST(BmpList, KeyColourIsTransparentEverywhereAndBlackStaysOpaque) {
  TBmpList list;
  TBitmap source;
  // Key in the corner and inside the figure; black that is not the key.
  Paint(source, {{kKey, kRed, kKey},
                 {clBlack, kKey, 0x123456},
                 {kRed, clBlack, kKey}});
  const PBmpRec entry = list.Add(source);
  EXPECT_EQ(entry, list.Items(1));
  EXPECT_EQ(entry->Width, 3);
  EXPECT_EQ(entry->Height, 3);
  EXPECT_EQ(Pixels(*entry->Image), std::vector<TColor>({clBlack, kRed, clBlack,
                                                        clBlack, clBlack, 0x123456,
                                                        kRed, clBlack, clBlack}));
  EXPECT_EQ(Pixels(*entry->Mask), std::vector<TColor>({clWhite, clBlack, clWhite,
                                                       clBlack, clWhite, clBlack,
                                                       clBlack, clBlack, clWhite}));
}

TEST(BmpList, OneColourSourceDrawsNothing) {
  TBmpList list;
  TBitmap source;
  // Every pixel equals the corner pixel, so all 4 * 2 = 8 of them count as transparent.
  Solid(source, 4, 2, 0x336699);
  const PBmpRec entry = list.Add(source);
  EXPECT_EQ(Pixels(*entry->Image), std::vector<TColor>(8, clBlack));
  EXPECT_EQ(Pixels(*entry->Mask), std::vector<TColor>(8, clWhite));
}

TEST(BmpList, EntriesAreIndependentCopiesOfTheSource) {
  TBmpList list;
  TBitmap source;
  Paint(source, {{kKey, kRed}});
  const PBmpRec first = list.Add(source);
  const PBmpRec second = list.Add(source);
  EXPECT_EQ(list.Items(2), second);
  EXPECT_NE(first, second);
  // Recolouring and resizing the source after both calls would show through if an entry still
  // shared its pixels.
  source.Canvas().SetPixel(1, 0, 0x00FF00);
  source.SetSize(5, 5);
  for (PBmpRec entry : {first, second}) {
    EXPECT_EQ(Pixels(*entry->Image), std::vector<TColor>({clBlack, kRed}));
    EXPECT_EQ(Pixels(*entry->Mask), std::vector<TColor>({clWhite, clBlack}));
  }
}

}  // namespace
}  // namespace rupomo
