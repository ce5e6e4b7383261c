/*
 * Turns a pose, given as joint positions and cloth outlines, into a shaded and outlined indexed
 * image. RenderPose drives it: FigureBuilder makes one Part at a time out of masks and colour
 * ramps, and FigureCanvas lays the parts over each other from back to front. Space converts pose
 * coordinates to pixels and rasterises the basic shapes, and both of the others keep a reference
 * to the same one. The canvas remembers which pixels the parts have covered. Finish needs that
 * record for the outer outline, so it has to run after the last part.
 */
#include "Figure.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "Heads.h"
#include "Palette.h"

namespace artgen {
namespace {

// One bit per pixel of a frame.
class Mask {
 public:
  Mask(int w, int h) : width_(w), height_(h), bits_(static_cast<std::size_t>(w * h), 0) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Outside the frame everything reads as unset, so neighbour tests need no bounds checks and a
  // shape cut off by the frame is treated as ending there.
  bool Get(int x, int y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ && bits_[Index(x, y)] != 0;
  }
  // Pixels outside the frame are dropped, so shapes may hang over its edge.
  void Set(int x, int y, bool on = true) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) bits_[Index(x, y)] = on ? 1 : 0;
  }
  // Add, Keep and Remove pair pixels by index, so both masks must have the same size. Taking them
  // all from one Space's NewMask ensures that.
  void Add(const Mask& other) {
    for (std::size_t i = 0; i < bits_.size(); ++i) bits_[i] = static_cast<std::uint8_t>(bits_[i] | other.bits_[i]);
  }
  void Keep(const Mask& other) {
    for (std::size_t i = 0; i < bits_.size(); ++i) bits_[i] = static_cast<std::uint8_t>(bits_[i] & other.bits_[i]);
  }
  void Remove(const Mask& other) {
    for (std::size_t i = 0; i < bits_.size(); ++i) {
      if (other.bits_[i] != 0) bits_[i] = 0;
    }
  }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y * width_ + x); }
  int width_;
  int height_;
  std::vector<std::uint8_t> bits_;
};

struct Vec {
  double x;
  double y;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
// A vector of zero length becomes (0, -1), which avoids dividing by zero.
Vec Normalised(Vec v) {
  const double len = std::sqrt(Dot(v, v));
  return len > 0 ? v * (1.0 / len) : Vec{0, -1};
}

// Pose space to frame space: frame pixel (c, r) covers [c, c+1) x [r, r+1).
class Space {
 public:
  // Leaves 1 + kGroundMargin rows below the ground row. The first of them takes the outline under
  // the feet.
  explicit Space(FrameBox box) : box_(box), groundRow_(box.height - 2 - kGroundMargin) {}
  int GroundRow() const { return groundRow_; }
  FrameBox Box() const { return box_; }
  // Pose y grows upwards and frame y downwards. Pose y = 0 falls on the lower edge of the ground
  // row, so y = 0.5 is the middle of that row.
  Vec ToFrame(Pt p) const { return {kAnchorX + p.x, groundRow_ + 1 - p.y}; }
  Mask NewMask() const { return Mask(box_.width, box_.height); }

  void Capsule(Mask& m, Pt a, Pt b, double r) const {
    const Vec fa = ToFrame(a);
    const Vec fb = ToFrame(b);
    const Vec ab = fb - fa;
    const double len2 = Dot(ab, ab);
    ForEachPixel([&](int x, int y, Vec c) {
      // Projects the pixel centre onto the segment and clamps to its ends, which rounds both caps.
      // When a and b coincide, t stays 0 and the shape is a disc, which is how Disc uses it.
      double t = len2 > 0 ? Dot(c - fa, ab) / len2 : 0.0;
      t = t < 0 ? 0 : (t > 1 ? 1 : t);
      const Vec d = c - (fa + ab * t);
      if (Dot(d, d) <= r * r) m.Set(x, y);
    });
  }

  void Disc(Mask& m, Pt c, double r) const { Capsule(m, c, c, r); }

  void Polygon(Mask& m, const std::vector<Pt>& points) const {
    // Fewer than three points paint nothing, so an empty cloth lining simply yields an empty mask.
    if (points.size() < 3) return;
    std::vector<Vec> v;
    for (const Pt& p : points) v.push_back(ToFrame(p));
    ForEachPixel([&](int x, int y, Vec c) {
      bool inside = false;  // even-odd rule at the pixel centre
      for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        // The ends must lie on different sides of the pixel centre, so level edges are skipped and
        // the division below never has a zero divisor.
        if ((v[i].y > c.y) != (v[j].y > c.y)) {
          const double cross = v[j].x + (c.y - v[j].y) * (v[i].x - v[j].x) / (v[i].y - v[j].y);
          if (c.x < cross) inside = !inside;
        }
      }
      if (inside) m.Set(x, y);
    });
  }

  // A one-pixel line through the pixels that hold the two points.
  void Line(Mask& m, Pt a, Pt b) const {
    const Vec fa = ToFrame(a);
    const Vec fb = ToFrame(b);
    // Floor, not a plain cast, because a cast rounds towards zero and would move -0.5 into column
    // 0 instead of -1.
    int x0 = static_cast<int>(std::floor(fa.x));
    int y0 = static_cast<int>(std::floor(fa.y));
    const int x1 = static_cast<int>(std::floor(fb.x));
    const int y1 = static_cast<int>(std::floor(fb.y));
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    // Integer Bresenham stepping for any direction. From (0,0) to (3,1), err starts at 3 - 1 = 2
    // and the pixels are (0,0), (1,0), (2,1), (3,1).
    int err = dx + dy;
    for (;;) {
      m.Set(x0, y0);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }

  void Polyline(Mask& m, const std::vector<Pt>& points) const {
    for (std::size_t i = 1; i < points.size(); ++i) Line(m, points[i - 1], points[i]);
    if (points.size() == 1) Line(m, points[0], points[0]);
  }

 private:
  template <typename F>
  void ForEachPixel(F f) const {
    for (int y = 0; y < box_.height; ++y) {
      for (int x = 0; x < box_.width; ++x) f(x, y, Vec{x + 0.5, y + 0.5});
    }
  }

  FrameBox box_;
  int groundRow_;
};

struct Region {
  Mask mask;
  Ramp ramp;
};

struct Detail {
  Mask mask;
  std::uint8_t colour;
};

// A part is shaded as one shape (the union of its regions) so joints between
// its regions do not show edges; details are painted over the shading.
struct Part {
  // Where regions overlap the later one gives the ramp, so a boot or a belt must be pushed after
  // the cloth it covers.
  std::vector<Region> regions;
  std::vector<Detail> details;
  // How many pixels deep the shadow reaches in from the bottom and left edges.
  int shadowDepth = 1;
  bool separate = true;  // outline where it covers earlier parts
};

class FigureCanvas {
 public:
  explicit FigureCanvas(const Space& space)
      : space_(space),
        image_(space.Box().width, space.Box().height, kCharKey),
        drawn_(space.NewMask()) {}

  void Composite(const Part& part) {
    Mask all = space_.NewMask();
    for (const Region& r : part.regions) all.Add(r.mask);
    for (const Detail& d : part.details) all.Add(d.mask);
    // Clipping comes first, so shading sees the ground line as the part's bottom edge and nothing
    // below it is recorded as drawn.
    ClipToGround(all);
    const int w = all.Width();
    const int h = all.Height();
    if (part.separate) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          if (all.Get(x, y) || !drawn_.Get(x, y)) continue;
          // The line is drawn on the earlier part's pixels just outside this one, so the new part
          // keeps its full size.
          if (all.Get(x - 1, y) || all.Get(x + 1, y) || all.Get(x, y - 1) || all.Get(x, y + 1)) {
            image_.Set(x, y, kOutline);
          }
        }
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (!all.Get(x, y)) continue;
        const Ramp* ramp = nullptr;
        for (const Region& r : part.regions) {
          if (r.mask.Get(x, y)) ramp = &r.ramp;
        }
        // Edges are judged on the union of all masks, not on the region. Pixels covered only by
        // details have no ramp here and get their colour in the loop below.
        if (ramp != nullptr) image_.Set(x, y, Shade(all, x, y, *ramp, part.shadowDepth));
        drawn_.Set(x, y);
      }
    }
    for (const Detail& d : part.details) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          if (d.mask.Get(x, y) && all.Get(x, y)) image_.Set(x, y, d.colour);
        }
      }
    }
  }

  // Paint without outline, only where nothing else is (a blade's swish).
  void Glow(const Mask& mask, std::uint8_t colour) { glows_.push_back({mask, colour}); }

  // The dark line around the whole figure, on the key-coloured side.
  IndexedImage Finish() {
    Mask ring = space_.NewMask();
    // Goes one row past the ground, because the feet end at the ground row and their lower outline
    // lies beneath it.
    for (int y = 0; y <= space_.GroundRow() + 1; ++y) {
      for (int x = 0; x < image_.width; ++x) {
        if (drawn_.Get(x, y)) continue;
        if (drawn_.Get(x - 1, y) || drawn_.Get(x + 1, y) || drawn_.Get(x, y - 1) || drawn_.Get(x, y + 1)) {
          ring.Set(x, y);
        }
      }
    }
    for (int y = 0; y < image_.height; ++y) {
      for (int x = 0; x < image_.width; ++x) {
        if (ring.Get(x, y)) image_.Set(x, y, kOutline);
      }
    }
    // Comes after the outline and fills only key pixels, so a glow never covers the figure or its
    // edge. The first glow to reach a pixel keeps it.
    for (const Detail& g : glows_) {
      for (int y = 0; y <= space_.GroundRow(); ++y) {
        for (int x = 0; x < image_.width; ++x) {
          if (g.mask.Get(x, y) && image_.At(x, y) == kCharKey) image_.Set(x, y, g.colour);
        }
      }
    }
    // Must follow the outline and the glows, since either may be what closes a pocket.
    FillHoles();
    image_.Set(0, 0, kCharKey);
    return image_;
  }

 private:
  // Key pixels walled in by the figure would let the desktop show through
  // it; they become outline.
  void FillHoles() {
    Mask outside = space_.NewMask();
    std::vector<std::pair<int, int>> todo;
    // Floods the key colour inwards from the frame's border in four directions. A pixel is marked
    // as it is pushed, so it enters the list only once; whatever key pixels remain unmarked are
    // enclosed.
    auto visit = [&](int x, int y) {
      if (!image_.Contains(x, y) || outside.Get(x, y) || image_.At(x, y) != kCharKey) return;
      outside.Set(x, y);
      todo.push_back({x, y});
    };
    for (int x = 0; x < image_.width; ++x) {
      visit(x, 0);
      visit(x, image_.height - 1);
    }
    for (int y = 0; y < image_.height; ++y) {
      visit(0, y);
      visit(image_.width - 1, y);
    }
    while (!todo.empty()) {
      // A copy, because pop_back and the pushes in visit would invalidate a reference into the
      // vector.
      const auto [x, y] = todo.back();
      todo.pop_back();
      visit(x - 1, y);
      visit(x + 1, y);
      visit(x, y - 1);
      visit(x, y + 1);
    }
    for (int y = 0; y < image_.height; ++y) {
      for (int x = 0; x < image_.width; ++x) {
        if (image_.At(x, y) == kCharKey && !outside.Get(x, y)) image_.Set(x, y, kOutline);
      }
    }
  }

  void ClipToGround(Mask& m) const {
    for (int y = space_.GroundRow() + 1; y < m.Height(); ++y) {
      for (int x = 0; x < m.Width(); ++x) m.Set(x, y, false);
    }
  }

  // Light comes from the upper right, the direction the hero travels.
  static std::uint8_t Shade(const Mask& m, int x, int y, Ramp ramp, int depth) {
    bool bottom = false;
    bool left = false;
    for (int k = 1; k <= depth; ++k) {
      bottom = bottom || !m.Get(x, y + k);
      left = left || !m.Get(x - k, y);
    }
    // The order decides corners: an open bottom beats light, and light beats an open left side. A
    // strip one pixel high is therefore all shadow, and a top left corner is light.
    if (bottom) return ramp.shadow;
    if (!m.Get(x, y - 1) || !m.Get(x + 1, y)) return ramp.light;
    if (left) return ramp.shadow;
    return ramp.base;
  }

  const Space& space_;
  IndexedImage image_;
  Mask drawn_;
  std::vector<Detail> glows_;
};

// Uses only the shadow and base tones. Far limbs thus never show the light tone and recede behind
// the near ones.
Ramp Darker(Ramp r) { return {r.shadow, r.shadow, r.base}; }

Pt Lerp(Pt a, Pt b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

class FigureBuilder {
 public:
  FigureBuilder(const Pose& pose, const Space& space) : pose_(pose), space_(space) {
    // Torso axis in pose space (y up).
    const Vec up = Normalised(Vec{pose.neck.x - pose.hip.x, pose.neck.y - pose.hip.y});
    up_ = up;
    // Up (0, 1) gives side (1, 0); a torso leaning to up (0.6, 0.8) gives (0.8, -0.6), so widths
    // stay square to the axis.
    side_ = Vec{up.y, -up.x};  // to the right of the axis when upright
  }

  Part Leg(const artgen::Leg& leg, bool near) const {
    Part p;
    const double spread = pose_.wideTorso ? 1.8 : 0.6;
    // Near and far hips are shifted apart along x, by 3.6 in total for a wide torso and 1.2
    // otherwise, so both legs remain visible.
    const Pt hip = Offset(pose_.hip, (near ? 1 : -1) * spread, 0.0);
    const Ramp trousers = near ? kTrousers : Darker(kTrousers);
    const Ramp boots = near ? kBoots : Darker(kBoots);
    Mask cloth = space_.NewMask();
    space_.Capsule(cloth, hip, leg.knee, 2.0);
    space_.Capsule(cloth, leg.knee, leg.ankle, 1.7);
    Mask boot = space_.NewMask();
    // The boot starts 45% of the way from knee to ankle and is slightly thicker than the trouser
    // leg (1.9 against 1.7), so it covers the cloth there completely.
    space_.Capsule(boot, Lerp(leg.knee, leg.ankle, 0.45), leg.ankle, 1.9);
    space_.Capsule(boot, leg.ankle, leg.toe, 1.5);
    p.regions.push_back({cloth, trousers});
    p.regions.push_back({boot, boots});
    return p;
  }

  Pt Shoulder(bool near) const {
    if (pose_.wideTorso) return Offset(pose_.neck, (near ? 1 : -1) * 3.2, -1.6);
    return Offset(pose_.neck, near ? 0.2 : -0.6, -1.8);
  }

  Part ArmSleeve(const artgen::Arm& arm, bool near) const {
    Part p;
    Mask sleeve = space_.NewMask();
    space_.Capsule(sleeve, Shoulder(near), arm.elbow, 1.6);
    space_.Capsule(sleeve, arm.elbow, arm.hand, 1.35);
    p.regions.push_back({sleeve, near ? kTunic : Darker(kTunic)});
    return p;
  }

  Part Hand(const artgen::Arm& arm, bool near) const {
    Part p;
    Mask hand = space_.NewMask();
    space_.Disc(hand, arm.hand, 1.6);
    p.regions.push_back({hand, near ? kSkin : Darker(kSkin)});
    // Only a near hand with a sword is outlined, to stand out from the grip. Other hands run into
    // their sleeve without a dark line.
    p.separate = pose_.sword && near;
    return p;
  }

  Part Torso() const {
    const double shoulder = pose_.wideTorso ? 4.4 : 3.0;
    const double waist = pose_.wideTorso ? 3.6 : 2.7;
    const double hem = pose_.wideTorso ? 4.2 : 3.3;
    Part p;
    Mask body = space_.NewMask();
    space_.Polygon(body, {Along(pose_.neck, -shoulder, 0.4), Along(pose_.neck, shoulder, 0.4),
                          Along(pose_.hip, waist, 1.0), Along(pose_.hip, hem, -2.6),
                          Along(pose_.hip, -hem, -2.6), Along(pose_.hip, -waist, 1.0)});
    Mask belt = space_.NewMask();
    space_.Polygon(belt, {Along(pose_.hip, -hem - 1, 1.4), Along(pose_.hip, hem + 1, 1.4),
                          Along(pose_.hip, hem + 1, 0.2), Along(pose_.hip, -hem - 1, 0.2)});
    // The belt is drawn one unit too wide on each side and then cut to the body, so its ends
    // follow the tunic's edge exactly.
    belt.Keep(body);
    p.regions.push_back({body, kTunic});
    p.regions.push_back({belt, kBoots});
    return p;
  }

  Part ClothPart(const Cloth& cloth) const {
    Part p;
    p.shadowDepth = 2;
    Mask outer = space_.NewMask();
    space_.Polygon(outer, cloth.outline);
    Mask lining = space_.NewMask();
    space_.Polygon(lining, cloth.lining);
    p.regions.push_back({outer, kCloak});
    p.regions.push_back({lining, kLining});
    Mask folds = space_.NewMask();
    for (const auto& f : cloth.folds) space_.Polyline(folds, f);
    // Keeps the cloak's folds off the lining, while the lining's own folds below are kept strictly
    // inside it.
    folds.Remove(lining);
    p.details.push_back({folds, kCloak.shadow});
    Mask liningFolds = space_.NewMask();
    for (const auto& f : cloth.liningFolds) space_.Polyline(liningFolds, f);
    liningFolds.Keep(lining);
    p.details.push_back({liningFolds, kLining.shadow});
    return p;
  }

  Part Sword() const {
    Part p;
    const Pt hand = pose_.nearArm.hand;
    const Vec dir = Normalised(Vec{pose_.swordTip.x - hand.x, pose_.swordTip.y - hand.y});
    const Vec across{-dir.y, dir.x};
    // The guard sits 2.2 ahead of the hand and the pommel 2.2 behind it. For a blade pointing
    // along (1, 0), across is (0, 1) and the guard's axis is 5 units long.
    const Pt guardCentre = Offset(hand, dir.x * 2.2, dir.y * 2.2);
    Mask blade = space_.NewMask();
    space_.Capsule(blade, guardCentre, pose_.swordTip, 0.85);
    Mask edge = space_.NewMask();
    space_.Line(edge, Offset(guardCentre, dir.x, dir.y), pose_.swordTip);
    Mask guard = space_.NewMask();
    space_.Capsule(guard, Offset(guardCentre, across.x * 2.5, across.y * 2.5),
                   Offset(guardCentre, -across.x * 2.5, -across.y * 2.5), 0.8);
    space_.Disc(guard, Offset(hand, -dir.x * 2.2, -dir.y * 2.2), 1.0);
    p.regions.push_back({blade, kSteel});
    p.regions.push_back({guard, kGold});
    // Details are painted over all regions, so without this the bright edge line would run across
    // the guard.
    edge.Remove(guard);
    p.details.push_back({edge, kSteel.light});
    return p;
  }

  // The swish of the blade: a crescent that thickens towards its end, with a
  // bright core.
  std::pair<Mask, Mask> Trail() const {
    Mask outer = space_.NewMask();
    Mask core = space_.NewMask();
    const std::size_t n = pose_.swordTrail.size();
    for (std::size_t i = 1; i < n; ++i) {
      // Runs up to 1 on the last segment. With five points the outer radius grows from 0.825 to
      // 1.8 and the core's from 0.175 to 0.7. A single point gives no segment, so n - 1 is never
      // zero here.
      const double t = static_cast<double>(i) / static_cast<double>(n - 1);
      space_.Capsule(outer, pose_.swordTrail[i - 1], pose_.swordTrail[i], 0.5 + 1.3 * t);
      space_.Capsule(core, pose_.swordTrail[i - 1], pose_.swordTrail[i], 0.7 * t);
    }
    return {outer, core};
  }

  Part Head() const {
    const HeadPicture pic = HeadFor(pose_.view);
    Part p;
    const Vec c = space_.ToFrame(pose_.head);
    // Adding 0.5 before the floor rounds to the nearest pixel: centre 32 with width 11 gives 27.
    const int left = static_cast<int>(std::floor(c.x - pic.width / 2.0 + 0.5));
    const int top = static_cast<int>(std::floor(c.y - pic.height / 2.0 + 0.5));
    // The head consists of details alone, so its colours are used as they are, without shading,
    // and later layers cover earlier ones.
    for (const auto& [colour, cells] : pic.layers) {
      Mask m = space_.NewMask();
      for (const auto& [x, y] : cells) m.Set(left + x, top + y);
      p.details.push_back({m, colour});
    }
    return p;
  }

 private:
  Pt Offset(Pt p, double dx, double dy) const { return {p.x + dx, p.y + dy}; }
  // `across` to the side of the torso axis, `along` up it.
  Pt Along(Pt p, double across, double along) const {
    return {p.x + side_.x * across + up_.x * along, p.y + side_.y * across + up_.y * along};
  }

  const Pose& pose_;
  const Space& space_;
  Vec up_{0, 1};
  Vec side_{1, 0};
};

}  // namespace

IndexedImage RenderPose(const Pose& pose, FrameBox box) {
  // Canvas and builder hold references to this object, so it must be declared before them and
  // outlive both.
  const Space space(box);
  FigureCanvas canvas(space);
  const FigureBuilder b(pose, space);

  if (!pose.cloakBack.outline.empty()) canvas.Composite(b.ClothPart(pose.cloakBack));
  if (!pose.farArm.hidden) {
    canvas.Composite(b.ArmSleeve(pose.farArm, false));
    canvas.Composite(b.Hand(pose.farArm, false));
  }
  if (!pose.farLeg.hidden) canvas.Composite(b.Leg(pose.farLeg, false));
  canvas.Composite(b.Torso());
  if (!pose.nearLeg.hidden) canvas.Composite(b.Leg(pose.nearLeg, true));
  // An arm that is not overHead goes beneath the front cloak and the head, otherwise above them.
  // Either way the order is sleeve, sword, hand, so the fingers close over the grip.
  const bool armUnder = !pose.nearArm.hidden && !pose.nearArm.overHead;
  const bool armOver = !pose.nearArm.hidden && pose.nearArm.overHead;
  if (armUnder) {
    canvas.Composite(b.ArmSleeve(pose.nearArm, true));
    if (pose.sword) canvas.Composite(b.Sword());
    canvas.Composite(b.Hand(pose.nearArm, true));
  }
  if (!pose.cloakFront.outline.empty()) canvas.Composite(b.ClothPart(pose.cloakFront));
  if (pose.view != HeadView::Hidden) canvas.Composite(b.Head());
  if (armOver) {
    canvas.Composite(b.ArmSleeve(pose.nearArm, true));
    if (pose.sword) canvas.Composite(b.Sword());
    canvas.Composite(b.Hand(pose.nearArm, true));
  }
  if (pose.swordTrail.size() >= 2) {
    const auto [outer, core] = b.Trail();
    // The core goes first because a glow takes only pixels that are still key-coloured; after the
    // wider outer mask there would be nothing left for it.
    canvas.Glow(core, kWhite);
    canvas.Glow(outer, kSteel.light);
  }
  return canvas.Finish();
}

}  // namespace artgen
