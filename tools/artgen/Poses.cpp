// Pose tables. Each frame lists the joints of the hero in pixels from the
// anchor (x right of the body axis, y up from the ground line) and the cloth
// of the cloak as outlines. To change a frame, change its numbers here and
// run the artgen-update target; the contact sheet in docs/art shows the result.
#include "Poses.h"

namespace artgen {
namespace {

using Poly = std::vector<Pt>;

// The coordinates run down the leg: knee, ankle, toe. The hip end is not given here because it
// belongs to the pose.
Leg L(double kx, double ky, double ax, double ay, double tx, double ty) {
  return Leg{{kx, ky}, {ax, ay}, {tx, ty}, false};
}

// Elbow first, then hand. The arm is visible and not marked as drawn over the head; Over and
// Hidden cover those cases.
Arm A(double ex, double ey, double hx, double hy) { return Arm{{ex, ey}, {hx, hy}, false, false}; }
// The zero joints are placeholders; the hidden flag is what marks the arm as absent.
Arm Hidden() { return Arm{{0, 0}, {0, 0}, true, false}; }
// Works on its own copy, so it can wrap a call to A directly in an assignment.
Arm Over(Arm a) {
  a.overHead = true;
  return a;
}

// Starts a pose with the fields that have no useful default. The rest keep the defaults from
// Figure.h: facing right, narrow torso, no sword, empty cloth. Limbs default to visible with their
// joints at (0, 0), so each pose must set both legs and both arms, using Hidden() for an arm that
// is not seen.
Pose Body(const char* name, Pt hip, Pt neck, Pt head) {
  Pose p;
  p.name = name;
  p.hip = hip;
  p.neck = neck;
  p.head = head;
  return p;
}

// Takes the polygon by value and returns the moved copy, so Mantle can reuse its local shape.
Poly Shift(Poly poly, double dx, double dy) {
  for (Pt& q : poly) {
    q.x += dx;
    q.y += dy;
  }
  return poly;
}

// The short shoulder cape over the torso, placed at the neck and leaning
// `lean` pixels right per pixel up.
Cloth Mantle(Pt neck, double lean = 0) {
  // These points are relative to the neck. They must be sheared before Shift adds the neck
  // position, or the lean would be multiplied by the height above the ground.
  Poly shape = {{-4, 2}, {-0.5, 2.2}, {3, 1}, {3.6, -1}, {1, -3.2}, {-2.5, -3.2}, {-5, -1.5}};
  // Points above the neck move right and points below it move left. With a lean of 0.25, (-4, 2)
  // becomes (-3.5, 2) and (1, -3.2) becomes (0.2, -3.2).
  for (Pt& q : shape) q.x += lean * q.y;
  Cloth c;
  c.outline = Shift(shape, neck.x, neck.y);
  // The fold follows the same lean with slightly rounded factors: at 0.25 its first point is at x
  // 0.5 - 0.625 = -0.125 before the shift.
  c.folds = {Shift({{0.5 - 2.5 * lean, -2.6}, {2 - 2 * lean, -2}}, neck.x, neck.y)};
  return c;
}

// ---- running: a four-phase cycle, contact and passing for each leg ----

Pose Run1() {
  // Arms swing against the legs: the near foot lands in front at x 8.8 while the near hand is
  // behind at -3.2. A toe height of 1.6 is used for a foot on the ground.
  Pose p = Body("run, near foot lands", {0, 10.5}, {2.5, 18.8}, {3.5, 24.3});
  p.nearLeg = L(4, 7, 6.2, 2.4, 8.8, 1.6);
  p.farLeg = L(-2.5, 6.5, -6.5, 4.8, -8.5, 3.6);
  p.nearArm = A(-0.8, 14.5, -3.2, 12.6);
  p.farArm = A(5, 15.6, 7.4, 17.2);
  p.cloakBack.outline = {{2, 20},  {-2, 20.5}, {-7, 19.5}, {-12, 18},  {-17, 15.5}, {-18.5, 13},
                         {-16, 12}, {-14, 9.5}, {-10, 9.8}, {-6, 8.2}, {-1, 10.5},  {1, 15}};
  p.cloakBack.folds = {{{-4, 18}, {-9, 15}, {-12, 12}}, {{-8, 17.5}, {-14, 14}}};
  p.cloakFront = Mantle(p.neck, 0.25);
  return p;
}

Pose Run2() {
  // Hip, neck and head sit half a pixel lower than in the contact frames, which gives the run its
  // bob. Keep the three offsets equal, or the torso changes length between frames.
  Pose p = Body("run, passing on the near foot", {0, 10}, {2.5, 18.3}, {3.5, 23.8});
  // The near leg carries the weight under the body while the far foot, with its ankle at 6.4,
  // swings through above the ground.
  p.nearLeg = L(1.8, 5.8, 0.4, 2.2, 3, 1.6);
  p.farLeg = L(5, 7.6, 0.6, 6.4, 0.8, 4.4);
  p.nearArm = A(2, 14, 4.2, 12.4);
  p.farArm = A(-1, 14.4, -2.8, 12.2);
  p.cloakBack.outline = {{2, 19.5}, {-2, 20},   {-7, 19},  {-12, 18.5}, {-16, 17},  {-18, 14.5},
                         {-15, 13}, {-13, 10.5}, {-9, 10}, {-5, 8},     {-1, 10},   {1, 14.5}};
  p.cloakBack.folds = {{{-4, 17.5}, {-8, 14}, {-11, 11.5}}, {{-9, 17.5}, {-15, 15}}};
  p.cloakFront = Mantle(p.neck, 0.25);
  return p;
}

Pose Run3() {
  Pose p = Body("run, far foot lands", {0, 10.5}, {2.5, 18.8}, {3.5, 24.3});
  // The leg numbers are those of Run1 with near and far exchanged, so a change to the stride
  // belongs in both functions. The cloak has its own numbers, so the cloth does not repeat after
  // half a cycle.
  p.farLeg = L(4, 7, 6.2, 2.4, 8.8, 1.6);
  p.nearLeg = L(-2.5, 6.5, -6.5, 4.8, -8.5, 3.6);
  p.nearArm = A(4.6, 15.4, 7.2, 17);
  p.farArm = A(-0.8, 14.5, -3.2, 12.6);
  p.cloakBack.outline = {{2, 20},   {-2, 20.5}, {-7, 20},  {-12, 19},  {-17, 17},  {-19, 14},
                         {-16.5, 13}, {-14, 10}, {-10, 10.5}, {-6, 8.5}, {-1, 10.5}, {1, 15}};
  p.cloakBack.folds = {{{-4, 18.5}, {-9, 15.5}, {-12, 12.5}}, {{-8, 18.5}, {-15, 15}}};
  p.cloakFront = Mantle(p.neck, 0.25);
  return p;
}

Pose Run4() {
  Pose p = Body("run, passing on the far foot", {0, 10}, {2.5, 18.3}, {3.5, 23.8});
  // Legs and arms are both an exact near and far exchange of Run2.
  p.farLeg = L(1.8, 5.8, 0.4, 2.2, 3, 1.6);
  p.nearLeg = L(5, 7.6, 0.6, 6.4, 0.8, 4.4);
  p.nearArm = A(-1, 14.4, -2.8, 12.2);
  p.farArm = A(2, 14, 4.2, 12.4);
  p.cloakBack.outline = {{2, 19.5}, {-2, 20},  {-7, 19.5}, {-12, 18}, {-16, 16},  {-17.5, 13.5},
                         {-15, 12.5}, {-12.5, 10}, {-9, 9.5}, {-5, 8}, {-1, 10}, {1, 14.5}};
  p.cloakBack.folds = {{{-4, 17.5}, {-8, 14.5}, {-11, 11.5}}, {{-9, 17.5}, {-14, 15}}};
  p.cloakFront = Mantle(p.neck, 0.25);
  return p;
}

// ---- the dive, lying and getting up ----

Pose Dive1() {
  // The neck is 6.5 pixels ahead of the hip and 6 above it, a pitch of about 45 degrees. The near
  // toe at 1.6 is still on the ground, pushing off.
  Pose p = Body("dive, take-off", {1, 9.5}, {7.5, 15.5}, {10.5, 20});
  p.nearLeg = L(-2.5, 6.2, -5.2, 2.4, -2.6, 1.6);
  p.farLeg = L(4.5, 8, 2.6, 4.6, 4.8, 3.6);
  p.nearArm = Over(A(11.4, 13.6, 15.8, 14.4));
  p.farArm = A(11, 15, 15.4, 16.4);
  p.cloakBack.outline = {{6, 18}, {2, 18}, {-3, 19.5}, {-9, 21.5}, {-14, 21}, {-12, 18.5},
                         {-13, 15.5}, {-8, 14}, {-4, 11}, {0, 10}, {4, 13}};
  p.cloakBack.folds = {{{-2, 17.5}, {-8, 18.5}}, {{-4, 14.5}, {-10, 16}}};
  // The stronger lean tilts the cape with the torso: its top left corner moves from x -4 to -2.4
  // relative to the neck.
  p.cloakFront = Mantle(p.neck, 0.8);
  return p;
}

Pose Dive2() {
  // The body is now almost level, with the neck 8.5 pixels ahead of the hip and just 1.5 higher.
  Pose p = Body("dive, in flight", {2, 6.5}, {10.5, 8}, {16, 9.5});
  p.view = HeadView::Right;
  p.nearLeg = L(-3, 5.6, -8, 4.4, -10.4, 1.6);
  p.farLeg = L(-2.5, 7.4, -7.4, 7.6, -10, 6.2);
  p.nearArm = Over(A(17, 5.2, 22.6, 5.4));
  p.farArm = A(16.5, 7, 22, 7.6);
  p.cloakBack.outline = {{10, 10}, {6, 10.5}, {0, 12.5}, {-6, 14.5}, {-12, 15}, {-17, 13.5},
                         {-14, 11.5}, {-15, 9}, {-9, 9.5}, {-4, 8}, {2, 8.6}};
  p.cloakBack.folds = {{{0, 11.5}, {-7, 12.5}, {-12, 12}}};
  // The cape is written out in figure coordinates here instead of coming from Mantle, so moving
  // the neck does not move it.
  p.cloakFront.outline = {{8, 11}, {12.5, 11}, {13.6, 8}, {12, 5.5}, {9, 5.2}, {6, 7}, {5.6, 9.5}};
  return p;
}

// Both frames share the hip, neck, head and arms; the flag changes the name, the legs and the
// cloth. A change to the body therefore shows in both.
Pose Lying(bool bounce) {
  Pose p = Body(bounce ? "lying, bounced" : "lying still", {1, 3.6}, {10, 3.8}, {16, 6.5});
  // The turned side picture is 12 rows high, so centred at y 6.5 it reaches down to about 0.5,
  // close to the ground line.
  p.view = HeadView::Prone;
  if (bounce) {
    p.nearLeg = L(-4, 2.8, -6.5, 6, -7.5, 8.6);
    p.farLeg = L(-4, 3.6, -7.5, 5.5, -8.5, 7.8);
  } else {
    p.nearLeg = L(-4, 2.4, -8.5, 2.4, -10.6, 3.6);
    p.farLeg = L(-4, 3.4, -8.5, 3.6, -10.6, 5);
  }
  p.nearArm = A(15, 2, 20.2, 2);
  p.farArm = A(14.5, 3.6, 20, 4);
  if (bounce) {
    // In the bounce the cloth has lifted off and goes behind the body. In the still frame it lies
    // over the body, so it is stored as cloakFront and cloakBack stays empty.
    p.cloakBack.outline = {{10, 6.5}, {5, 8.5}, {-1, 10.5}, {-6, 11}, {-9, 9.5}, {-6, 7.5},
                           {-2, 6}, {2, 5}};
    p.cloakBack.folds = {{{4, 7.5}, {-3, 9.5}}};
  } else {
    p.cloakFront.outline = {{11, 6.8}, {6, 7.2}, {0, 7}, {-5, 6.4}, {-8, 5.2}, {-7.5, 3.6},
                            {-3, 4.2}, {3, 4.2}, {9, 3}, {12, 3.4}};
    p.cloakFront.folds = {{{4, 6}, {-3, 5.6}}, {{8, 5}, {10, 6.2}}};
  }
  return p;
}

Pose GettingUp() {
  Pose p = Body("getting up", {1, 7}, {5, 14.5}, {7.2, 19.8});
  // Knee and ankle share the height 2.2, so the near shin lies along the ground. The far foot is
  // planted ahead, and the near hand rests beside the raised far knee.
  p.nearLeg = L(4.6, 2.2, -0.6, 2.2, -3.2, 1.6);
  p.farLeg = L(6.4, 7.4, 7.6, 2.4, 10, 1.6);
  p.nearArm = A(7.6, 9.8, 7.4, 6.8);
  p.farArm = A(8, 12, 9.2, 8.6);
  p.cloakBack.outline = {{5, 16}, {1, 16.5}, {-3, 15}, {-6.5, 9}, {-9, 3.5}, {-4, 2.6},
                         {-1, 4}, {2, 9}};
  p.cloakBack.folds = {{{-2.5, 13}, {-5.5, 5}}};
  p.cloakFront = Mantle(p.neck, 0.45);
  return p;
}

// ---- standing ----

Cloth HangingCloak(double sway) {
  Cloth c;
  // Sway pushes the two rear hem points and the lower end of the rear fold to the left; the
  // shoulder and front edge stay put. A sway of 1 would move the hem corner from x -9.5 to -10.5.
  c.outline = {{1, 20.5}, {-2.5, 21}, {-5, 19.5}, {-7, 13}, {-9.5 - sway, 4}, {-7 - sway, 2.8},
               {-3, 2.6}, {0, 5}, {0.5, 14}};
  c.folds = {{{-4.5, 16}, {-6.5 - sway, 5}}, {{-3, 14}, {-3.2, 4}}};
  return c;
}

Pose Standing() {
  // Wrapped starts from the same hip, neck, head and legs, and so does Flourish. Changing the
  // stance here alone would make the body jump between those frames.
  Pose p = Body("standing", {0, 11}, {0.5, 19.5}, {1, 25});
  p.nearLeg = L(1.5, 6, 1.2, 2.2, 3.8, 1.6);
  p.farLeg = L(-1.5, 6, -2, 2.2, 0.6, 1.6);
  p.nearArm = A(1.6, 14.5, 2.6, 11.2);
  p.farArm = A(-2, 14.5, -2.4, 11.2);
  p.cloakBack = HangingCloak(0);
  p.cloakFront = Mantle(p.neck);
  return p;
}

// ---- the attack: a running draw, a leaping slash, a cut, a guard pose ----

Pose Attack1() {
  Pose p = Body("attack, rush", {0, 9.5}, {4.5, 16.5}, {6.5, 21.6});
  p.nearLeg = L(5, 6.2, 5.6, 2.4, 8.2, 1.6);
  p.farLeg = L(-3.6, 5.6, -7.6, 2.8, -6, 1.6);
  p.nearArm = A(1.4, 12.6, -1.6, 10.6);
  p.farArm = A(7, 15, 9.6, 14);
  p.sword = true;
  // The blade runs from the near hand at (-1.6, 10.6), so it points back and down. Its length is
  // whatever lies between hand and tip, here about 13 pixels, and moving the hand alone changes
  // it.
  p.swordTip = {-14, 7};
  p.cloakBack.outline = {{4, 18}, {0, 18.5}, {-6, 17.5}, {-12, 16.5}, {-17, 14}, {-15, 11.5},
                         {-16, 9}, {-11, 9}, {-6, 7.5}, {-1, 9}, {2, 13}};
  p.cloakBack.folds = {{{-4, 16}, {-10, 13}}};
  p.cloakFront = Mantle(p.neck, 0.55);
  return p;
}

Pose Attack2() {
  Pose p = Body("attack, wind-up", {0, 10}, {3.5, 17.5}, {5.2, 22.8});
  p.nearLeg = L(4.4, 7, 6.6, 2.4, 9.2, 1.6);
  p.farLeg = L(-2.6, 6.2, -6.6, 4.4, -8.6, 3.2);
  // The hand at 21.6 is nearly level with the head centre at 22.8, so the arm is marked to be
  // drawn after the head.
  p.nearArm = Over(A(-1.6, 18.6, -3.6, 21.6));
  p.farArm = A(6.6, 15.6, 9, 15);
  p.sword = true;
  p.swordTip = {-12.5, 32};
  p.cloakBack.outline = {{3, 19}, {-1, 19.5}, {-6, 18.5}, {-11, 17}, {-16, 14.5}, {-14, 12},
                         {-15, 9.5}, {-10, 9.5}, {-5, 8}, {-1, 10}, {1.5, 14}};
  p.cloakBack.folds = {{{-4, 17}, {-10, 13.5}}};
  p.cloakFront = Mantle(p.neck, 0.45);
  return p;
}

Pose Attack3() {
  Pose p = Body("attack, leaping slash", {1, 10.5}, {3.5, 19}, {4.8, 24.4});
  p.nearLeg = L(5.8, 9.4, 5, 5, 7.4, 4.2);
  p.farLeg = L(-1.4, 6.4, -3.8, 2.4, -1.2, 1.6);
  p.nearArm = Over(A(6, 20.4, 9.4, 22.6));
  p.farArm = A(-1.6, 16, -4.4, 14.2);
  p.sword = true;
  p.swordTip = {21.5, 31};
  // The arc runs in the direction of the swing and ends at (21, 31.5), right beside the sword tip.
  // If the tip moves, the last trail point has to follow.
  p.swordTrail = {{-6, 33}, {2, 37}, {10, 37.5}, {17, 35}, {21, 31.5}};
  p.cloakBack.outline = {{3, 20.5}, {-1, 21}, {-5, 19}, {-8, 14}, {-13, 8.5}, {-10, 7},
                         {-11, 4.5}, {-5.5, 5.5}, {-1, 8}, {1.5, 14}};
  p.cloakBack.folds = {{{-3, 17}, {-7, 10}}, {{-5.5, 14}, {-8, 9}}};
  p.cloakFront = Mantle(p.neck, 0.3);
  return p;
}

Pose Attack4() {
  // The hip drops to 8.5, the lowest of the attack frames, to put weight into the cut.
  Pose p = Body("attack, downward cut", {1, 8.5}, {6.5, 15}, {8.8, 20.2});
  p.nearLeg = L(8, 6.4, 9.4, 2.4, 12, 1.6);
  p.farLeg = L(-3.6, 4.8, -8.4, 2.6, -6.6, 1.6);
  p.nearArm = A(10.6, 13, 14.4, 11.4);
  p.farArm = A(3, 11.5, 0.4, 9.6);
  p.sword = true;
  p.swordTip = {27, 3.2};
  // This trail goes down in front of the figure and stops just above the tip at (27, 3.2).
  p.swordTrail = {{13, 30}, {20, 26}, {25, 19}, {28, 11}, {28, 5}};
  p.cloakBack.outline = {{6, 17}, {2, 18.5}, {-3, 20}, {-8, 21.5}, {-12, 20}, {-11, 16.5},
                         {-12.5, 12.5}, {-8, 11}, {-4, 8}, {0, 8}, {3, 11.5}};
  p.cloakBack.folds = {{{-2, 17.5}, {-8, 17}}, {{-3, 13.5}, {-9, 14.5}}};
  p.cloakFront = Mantle(p.neck, 0.8);
  return p;
}

Pose Attack5() {
  // The sword is at rest, so swordTrail stays empty and no streak is asked for.
  Pose p = Body("attack, guard pose", {0.5, 10.5}, {1.5, 19}, {2.2, 24.5});
  p.nearLeg = L(4.8, 6.2, 6.2, 2.4, 8.8, 1.6);
  p.farLeg = L(-3, 6, -4.8, 2.4, -2.2, 1.6);
  p.nearArm = A(4.8, 15.2, 7.6, 16.6);
  p.farArm = A(-2.4, 14.4, -1.4, 11.6);
  p.sword = true;
  p.swordTip = {19.5, 28};
  p.cloakBack.outline = {{1.5, 20.5}, {-2.5, 21}, {-6, 19.5}, {-9, 13}, {-13, 5}, {-10, 3.4},
                         {-6, 4}, {-2, 3.2}, {-0.5, 8}, {0.5, 14}};
  p.cloakBack.folds = {{{-4.5, 16.5}, {-8.5, 6}}, {{-3, 14}, {-4, 4.5}}};
  p.cloakFront = Mantle(p.neck, 0.1);
  return p;
}

// ---- spinning in the cloak: side, front, other side, back ----

Cloth SpinBell(double tilt, bool liningLeft, bool liningRight) {
  // The cloak flung out by the turn: a wide cone from the shoulders whose hem
  // rides up; `tilt` lifts the right side of the hem and drops the left.
  Cloth c;
  // The points run from the right shoulder over the left one, down the left hem, along the bottom
  // and up the right side. Spin relies on this order. With tilt 2.5 the left tip is at y 8.5 and
  // the right one at 13.5, while the three bottom points stay fixed. The tips at x -21.5 leave 2.5
  // columns to the frame edge with the axis at column 24.
  c.outline = {{3.5, 21},          {-3.5, 21},         {-10, 16.5 - tilt}, {-17, 12.5 - tilt},
               {-21.5, 11 - tilt}, {-19, 8.5 - tilt},  {-14, 6.5 - tilt},  {-7, 4.2},
               {0, 3.4},           {7, 4.2},           {14, 6.5 + tilt},   {19, 8.5 + tilt},
               {21.5, 11 + tilt},  {17, 12.5 + tilt},  {10, 16.5 + tilt}};
  // The outer lining points repeat hem points of the outline, so both lists must change together.
  // Ask for one side at a time: the right branch assigns the same fields and would replace the
  // left lining.
  if (liningLeft) {
    c.lining = {{-9, 12.5 - tilt}, {-17, 12.5 - tilt}, {-21.5, 11 - tilt}, {-19, 8.5 - tilt},
                {-14, 6.5 - tilt}, {-7, 4.2}, {-4, 5}};
    c.liningFolds = {{{-10, 9}, {-16, 9.5 - tilt}}};
  }
  if (liningRight) {
    c.lining = {{9, 12.5 + tilt}, {17, 12.5 + tilt}, {21.5, 11 + tilt}, {19, 8.5 + tilt},
                {14, 6.5 + tilt}, {7, 4.2}, {4, 5}};
    c.liningFolds = {{{10, 9}, {16, 9.5 + tilt}}};
  }
  // Folds curl the same way round, so the cone reads as turning.
  c.folds = {{{-3, 18}, {-8, 13}, {-10, 7}},
             {{3, 18}, {7, 14}, {8, 7}},
             {{0, 15}, {-2, 10}, {-2, 5}},
             {{-6, 17}, {-14, 12}, {-17, 9.5 - tilt}}};
  return c;
}

// The phase must be 0 to 3, because it indexes the four names before the switch is reached.
Pose Spin(int phase) {
  static const char* kNames[] = {"spin, right side", "spin, front", "spin, left side", "spin, back"};
  Pose p = Body(kNames[phase], {0, 12}, {0.3, 20.5}, {0.5, 26});
  // The hem tips the other way on each step: 2.5, -2.5, 2.5, -2.5.
  const double tilt = (phase % 2 == 0) ? 2.5 : -2.5;
  switch (phase) {
    case 0:
      p.view = HeadView::Right;
      p.nearLeg = L(2, 7, 1.8, 2.2, 4.4, 1.6);
      p.farLeg = L(-1.6, 7, -2, 2.2, 0.6, 1.6);
      p.nearArm = A(4.6, 16.6, 8.4, 16.8);
      p.farArm = Hidden();
      // The bell hangs behind the body with the lining showing on the left, at the figure's back.
      p.cloakBack = SpinBell(tilt, true, false);
      p.cloakFront = Mantle(p.neck);
      break;
    case 1:
      p.view = HeadView::Front;
      p.wideTorso = true;
      p.nearLeg = L(2, 7, 2.2, 2.2, 3.2, 1.6);
      p.farLeg = L(-2, 7, -2.2, 2.2, -3.2, 1.6);
      p.nearArm = A(6.6, 17, 10, 16);
      p.farArm = A(-6.6, 17, -10, 16);
      // No cloakFront is set, which leaves the chest and both outstretched arms uncovered.
      p.cloakBack = SpinBell(tilt, false, true);
      break;
    case 2:
      p.view = HeadView::Left;
      // Legs and arm are those of phase 0 with the sign of x reversed, to match the mirrored head.
      p.nearLeg = L(-2, 7, -1.8, 2.2, -4.4, 1.6);
      p.farLeg = L(1.6, 7, 2, 2.2, -0.6, 1.6);
      p.nearArm = A(-4.6, 16.6, -8.4, 16.8);
      p.farArm = Hidden();
      p.cloakBack = SpinBell(tilt, false, true);
      {
        Cloth m = Mantle(p.neck);
        // Mirrors the cape about the neck column, since Mantle is shaped for a figure facing
        // right. With the neck at 0.3, a point at -3.7 goes to 4.3. The folds need the same
        // treatment to stay on the cloth.
        for (Pt& q : m.outline) q.x = 2 * p.neck.x - q.x;
        for (auto& f : m.folds)
          for (Pt& q : f) q.x = 2 * p.neck.x - q.x;
        p.cloakFront = m;
      }
      break;
    default:
      p.view = HeadView::Back;
      p.wideTorso = true;
      p.nearLeg = L(2, 7, 2.2, 2.2, 3.2, 1.6);
      p.farLeg = L(-2, 7, -2.2, 2.2, -3.2, 1.6);
      p.nearArm = Hidden();
      p.farArm = Hidden();
      // Seen from behind, the cloak covers the body, so the bell goes in front and the arms can be
      // hidden.
      p.cloakFront = SpinBell(tilt, true, false);
      // Replaces the right shoulder and the last point of the right side, which tilt -2.5 had put
      // at y 14. This depends on the point order in SpinBell: inserting a point at either end
      // would move the wrong one.
      p.cloakFront.outline.front() = {4.5, 21.5};
      p.cloakFront.outline.back() = {10, 16};
      break;
  }
  return p;
}

// ---- wrapped in the cloak ----

Cloth Wrap(double sway) {
  Cloth c;
  // A positive sway carries the rear hem outwards and a negative one draws it in: the corner at x
  // -8 goes to -9.2 for 1.2 and to -7.2 for -0.8.
  c.outline = {{-4, 21.5}, {0, 21.8}, {3.6, 20.5}, {4.8, 16}, {4.6, 10}, {4.2, 4.6},
               {2, 3.6},   {-2, 3.6}, {-5.5 - sway, 3.2}, {-8 - sway, 3.8}, {-7, 10},
               {-6.2, 17}};
  // The lining is a thin strip along the front edge. Its first four points are copied from the
  // outline and must follow any change there.
  c.lining = {{3.6, 20.5}, {4.8, 16}, {4.6, 10}, {4.2, 4.6}, {3.2, 4}, {3.4, 10}, {3.4, 16}, {2.6, 19.6}};
  c.folds = {{{1, 18}, {1.8, 13}, {1.6, 5}}, {{-3, 16}, {-4.4 - sway, 5.5}}, {{-1, 12}, {-1, 5}}};
  return c;
}

// Breathing raises the head by half a pixel and lets the hem out by 1.2; everything else is equal,
// so the two frames can alternate without the feet moving.
Pose Wrapped(int phase) {
  Pose p = Body(phase == 0 ? "wrapped in the cloak" : "wrapped in the cloak, breathing", {0, 11},
                {0.5, 19.5}, {1, phase == 0 ? 25.0 : 25.5});
  p.nearLeg = L(1.5, 6, 1.2, 2.2, 3.8, 1.6);
  p.farLeg = L(-1.5, 6, -2, 2.2, 0.6, 1.6);
  p.nearArm = Hidden();
  p.farArm = Hidden();
  p.cloakFront = Wrap(phase == 0 ? 0.0 : 1.2);
  return p;
}

// ---- the flourish: open the cloak, whirl it up and over, strike a pose ----

Pose Flourish(int phase) {
  // The phases begin from the standing body and override what differs. The far arm stays hidden
  // until the last phase, which also sets its own stance. Any phase outside 0 to 4 gives that
  // final pose.
  Pose p = Body("flourish", {0, 11}, {0.5, 19.5}, {1, 25});
  p.nearLeg = L(1.5, 6, 1.2, 2.2, 3.8, 1.6);
  p.farLeg = L(-1.5, 6, -2, 2.2, 0.6, 1.6);
  p.farArm = Hidden();
  switch (phase) {
    case 0:  // gathering the cloak
      p.name = "flourish, gathering";
      // The head dips half a pixel as the cloak is drawn tight.
      p.head = {1, 24.5};
      p.nearArm = Hidden();
      p.cloakFront = Wrap(-0.8);
      break;
    case 1:  // the near arm pulls the edge forward
      p.name = "flourish, pulling the edge";
      // The hand sits just under the cloak corner at (7.5, 19.6), so it appears to hold the edge;
      // move the two together.
      p.nearArm = Over(A(5, 16.6, 7.6, 19));
      p.cloakBack.outline = {{1, 20.5}, {-3, 21}, {-6, 18}, {-8, 11}, {-10.5, 4}, {-6, 3},
                             {-2, 4}, {0, 10}};
      p.cloakFront.outline = {{-3.5, 21.5}, {0, 21.8}, {3.5, 20}, {7.5, 19.6}, {9.5, 15},
                              {8.5, 9}, {6, 4}, {2, 3.6}, {0, 7}, {-1.5, 13}, {-4.5, 17}};
      p.cloakFront.lining = {{7.5, 19.6}, {9.5, 15}, {8.5, 9}, {6, 4}, {5, 9}, {6.6, 15}};
      p.cloakFront.folds = {{{2, 17}, {3, 8}}};
      break;
    case 2:  // swept up and out to the front
      p.name = "flourish, sweeping out";
      p.nearArm = Over(A(5.4, 20.4, 8.6, 24));
      p.cloakBack.outline = {{0, 21}, {-3, 20}, {-6, 16}, {-8, 10}, {-9, 5}, {-5, 5.5},
                             {-1, 9}, {0.5, 15}};
      // The cloth held by the hand reaches x 26 in front, while a smaller piece stays behind the
      // back in cloakBack.
      p.cloakFront.outline = {{-2, 22}, {3, 21.5}, {8.6, 25}, {14, 27}, {20, 26}, {24, 21},
                              {26, 14}, {21, 13}, {17, 9}, {12, 12}, {7, 14}, {3, 17}};
      p.cloakFront.lining = {{26, 14}, {21, 13}, {17, 9}, {12, 12}, {9, 15}, {13, 16.5},
                             {18, 15.5}, {22, 17.5}};
      p.cloakFront.liningFolds = {{{15, 13}, {17, 11}}};
      p.cloakFront.folds = {{{11, 24}, {16, 20}, {19, 17}}, {{17, 25}, {21, 21}, {23, 18.5}},
                            {{6, 21}, {10, 18}}};
      break;
    case 3:  // whirled overhead
      p.name = "flourish, whirling overhead";
      p.head = {1.2, 25};
      p.nearArm = A(4.2, 24.5, 4.6, 32.6);
      // The cloth rises to y 40, the highest point in these tables, so the frame height has to
      // leave room for it and its outline.
      p.cloakBack.outline = {{4, 23},    {7, 28},   {6, 34},  {1, 38.5}, {-6, 40},
                             {-13, 38},  {-18, 33}, {-20, 26}, {-18, 19}, {-14, 16},
                             {-15, 21},  {-12, 27}, {-6, 31},  {-1, 31},  {1, 25}};
      // The first six points are the inner edge of the outline, in the same order; the last two
      // close the lining below it.
      p.cloakBack.lining = {{-14, 16}, {-15, 21}, {-12, 27}, {-6, 31}, {-1, 31}, {1, 25},
                            {-3, 24}, {-8, 22}};
      p.cloakBack.folds = {{{3, 32}, {-4, 37}}, {{-10, 36}, {-17, 29}}};
      p.cloakBack.liningFolds = {{{-9, 24}, {-11, 20}}};
      p.cloakFront = Mantle(p.neck);
      break;
    case 4:  // settling down behind
      p.name = "flourish, settling";
      p.nearArm = A(-1.4, 14.6, -4.2, 12.8);
      p.cloakBack.outline = {{1, 20.5}, {-3, 22}, {-8, 23.5}, {-14, 22}, {-18, 17}, {-19, 11},
                             {-16, 8}, {-15, 12}, {-11, 13.5}, {-7, 10}, {-3, 8}, {0, 12}};
      p.cloakBack.lining = {{-16, 8}, {-15, 12}, {-11, 13.5}, {-7, 10}, {-3, 8}, {-8, 9}};
      p.cloakBack.folds = {{{-5, 20}, {-13, 18}}, {{-9, 21.5}, {-16, 15}}};
      p.cloakFront = Mantle(p.neck);
      break;
    default:  // the pose: cloak thrown back, fist raised
      p.name = "flourish, pose";
      // Hip, neck, head and legs are set again for a wider stance, with the toes at 7.8 and -1.4
      // instead of 3.8 and 0.6.
      p.hip = {0, 11};
      p.neck = {0.2, 19.6};
      p.head = {0.8, 25.2};
      p.nearLeg = L(4, 6.2, 5.2, 2.2, 7.8, 1.6);
      p.farLeg = L(-2.6, 6, -4, 2.2, -1.4, 1.6);
      p.nearArm = Over(A(5, 18.4, 9.6, 21.6));
      p.farArm = A(-3.4, 13.6, -1.6, 11.2);
      p.cloakBack.outline = {{1, 20.5}, {-3, 21.5}, {-8, 21}, {-13, 18.5}, {-16, 13},
                             {-19, 6}, {-14, 5}, {-10, 4}, {-5, 4.5}, {-1.5, 6}, {0, 13}};
      p.cloakBack.lining = {{-19, 6}, {-14, 5}, {-10, 4}, {-12, 7}, {-15, 8.5}};
      p.cloakBack.folds = {{{-4, 18.5}, {-9, 8}}, {{-8, 19}, {-13, 9}}, {{-2.5, 15}, {-4, 6}}};
      p.cloakFront = Mantle(p.neck);
      break;
  }
  return p;
}

}  // namespace

// The order is the sheet's numbering, so inserting or moving an entry renumbers the images after
// it. Standing, at index 9, is image 10; the spin starts at image 16 and the flourish at image 22.
std::vector<Pose> CharacterPoses() {
  return {Run1(),       Run2(),      Run3(),      Run4(),      Dive1(),     Dive2(),     Lying(true),
          Lying(false), GettingUp(), Standing(),  Attack1(),   Attack2(),   Attack3(),   Attack4(),
          Attack5(),    Spin(0),     Spin(1),     Spin(2),     Spin(3),     Wrapped(0),  Wrapped(1),
          Flourish(0),  Flourish(1), Flourish(2), Flourish(3), Flourish(4), Flourish(5)};
}

}  // namespace artgen
