// The hero as a small rig: a pose names where the joints are, the renderer
// fills limbs, torso, cloak and head around them, shades each part and draws
// the dark outline. Pose points are in pixels from the figure's anchor: x to
// the right of the body axis, y up from the ground line.
#pragma once

#include <string>
#include <vector>

#include "Image.h"

namespace artgen {

struct Pt {
  double x = 0;
  double y = 0;
};

enum class HeadView { Right, Front, Back, Left, Prone, Hidden };

struct Leg {
  Pt knee;
  Pt ankle;
  Pt toe;
  bool hidden = false;
};

struct Arm {
  Pt elbow;
  Pt hand;
  bool hidden = false;
  bool overHead = false;  // drawn after the head and the cloak's front
};

// A piece of cloth: its outer outline, the part of it that shows the lining,
// and fold lines drawn in the shadow colour of the cloth.
struct Cloth {
  std::vector<Pt> outline;
  std::vector<Pt> lining;
  std::vector<std::vector<Pt>> folds;
  std::vector<std::vector<Pt>> liningFolds;
};

struct Pose {
  std::string name;
  Pt hip;
  Pt neck;
  Pt head;  // centre of the head picture
  HeadView view = HeadView::Right;
  bool wideTorso = false;  // seen from the front or back
  Leg nearLeg;
  Leg farLeg;
  Arm nearArm;
  Arm farArm;
  Cloth cloakBack;   // behind the body
  Cloth cloakFront;  // over the body (wrapped, spinning)
  bool sword = false;
  Pt swordTip;  // the blade runs from the near hand to here
  std::vector<Pt> swordTrail;  // a swept arc drawn as a pale streak
};

// Frame geometry: where the anchor and the ground line sit in a frame.
struct FrameBox {
  int width;
  int height;
};

// Column of the body axis, counted from a frame's left edge.
constexpr int kAnchorX = 24;
// Rows between the lowest figure pixel (the outline under the feet) and the
// frame's bottom edge.
constexpr int kGroundMargin = 1;

// Draws the pose into a frame filled with the key colour.
IndexedImage RenderPose(const Pose& pose, FrameBox box);

}  // namespace artgen
