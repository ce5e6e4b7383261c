// The sprite engine: an image list with masks, animation and movement
// scripts, and the shot list that spawns, moves, packs and draws sprites.
//
// Index 0 of every list is a placeholder: image 0 is a transparent 1 x 1
// picture, node 0 of every script a sentinel, shot 0 a dummy no pass touches.
// Counts leave the placeholder out, so they equal the highest valid index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "vcl/Classes.h"
#include "vcl/Graphics.h"

namespace rupomo {

// --- Image list --------------------------------------------------------------

// One picture prepared for masked drawing: Image is the picture with its key
// colour (the top-left pixel's colour) turned black, Mask is white exactly
// there and black elsewhere. Masked holds the figure's runs of both, made
// when the entry is added, which the drawing pass draws in one step; Image
// and Mask are only read after that.
struct TBmpRec {
  std::unique_ptr<TBitmap> Image;
  std::unique_ptr<TBitmap> Mask;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  TMaskedImage Masked;
};
using PBmpRec = TBmpRec*;

class TBmpList {
 public:
  // Holds entry 0, the transparent 1 x 1 picture.
  TBmpList();
  // Appends an entry made from a copy of Bmp; its index is the number of
  // entries before the call. A failed Add leaves the list as it was.
  PBmpRec Add(const TBitmap& Bmp);
  // Throws EListError outside 0 .. number of entries - 1.
  PBmpRec Items(std::int32_t Index) const { return List.Items(Index); }
  // Entry Index, or nullptr when there is none (for the per-tick passes).
  PBmpRec Find(std::int32_t Index) const {
    return Index >= 0 && Index < List.Count() ? List.Items(Index) : nullptr;
  }

 private:
  TList<TBmpRec> List;
};

// --- Scripts -----------------------------------------------------------------

// A node holds a shot for Duration ticks (one tick when below 1); entering a
// node of Duration 0 kills the shot. Next is never null: the nodes form a
// ring, which the sentinel (node 0) leads into but is not part of.
struct TAnmRec {
  std::int32_t Frame = 0;
  std::int32_t Duration = 0;
  TAnmRec* Next = nullptr;
};
using PAnmRec = TAnmRec*;

struct TMvRec {
  std::int32_t DX = 0;
  std::int32_t DY = 0;
  std::int32_t Duration = 0;
  TMvRec* Next = nullptr;
};
using PMvRec = TMvRec*;

// What both kinds of script share: a sentinel (node 0) that leads into a
// ring of the nodes added after it.
template <class Node>
class TScript {
 public:
  // Items(0) is the sentinel; throws EListError outside 0 .. Count.
  Node* Items(std::int32_t Index) const { return List.Items(Index); }
  // The number of added nodes, without the sentinel.
  std::int32_t Count() const { return List.Count() - 1; }

 protected:
  static constexpr std::int32_t kSentinelDuration = 99;

  // The sentinel, leading to itself until a node is added.
  explicit TScript(const Node& sentinel) {
    auto owned = std::make_unique<Node>(sentinel);
    owned->Next = owned.get();
    List.Add(std::move(owned));
  }
  // Appends a node after the last one and closes the ring back to node 1.
  Node* Append(const Node& values) {
    auto owned = std::make_unique<Node>(values);
    Node* node = owned.get();
    Node* last = List.Items(List.Count() - 1);
    // Linked only once appended, so a failed append leaves the ring intact.
    List.Add(std::move(owned));
    last->Next = node;
    node->Next = List.Items(1);
    return node;
  }

 private:
  TList<Node> List;
};

class TAnmList : public TScript<TAnmRec> {
 public:
  // The sentinel shows frame 0 for 99 ticks.
  TAnmList() : TScript(TAnmRec{0, kSentinelDuration, nullptr}) {}
  PAnmRec Add(std::int32_t Frame, std::int32_t Duration) { return Append(TAnmRec{Frame, Duration, nullptr}); }
};

class TMvList : public TScript<TMvRec> {
 public:
  // The sentinel stands still for 99 ticks.
  TMvList() : TScript(TMvRec{0, 0, kSentinelDuration, nullptr}) {}
  // Argument order: x step, y step, duration.
  PMvRec Add(std::int32_t DX, std::int32_t DY, std::int32_t Duration) {
    return Append(TMvRec{DX, DY, Duration, nullptr});
  }

  // Velocity and motion mode a shot spawned on this script starts with.
  std::int32_t VX = 0;
  std::int32_t VY = 0;
  std::int32_t Mode = 0;
};

// --- Shots -------------------------------------------------------------------

struct TShotRec;
using PShotRec = TShotRec*;

// Motion modes of a shot (any value not listed coasts).
constexpr std::int32_t mmScripted = 0;
constexpr std::int32_t mmAccelerating = 1;
constexpr std::int32_t mmHoming = 2;
constexpr std::int32_t mmSteering = 3;
constexpr std::int32_t mmCoasting = -1;

// Shot records live in std::shared_ptr held by their list, and a target is a
// std::weak_ptr to one: once Pack has released the target it reads as gone,
// whichever list it belonged to, so no shot can reach a released record.
struct TShotRec : std::enable_shared_from_this<TShotRec> {
  PMvRec Mv = nullptr;
  std::int32_t MvCount = 0;
  PAnmRec Anm = nullptr;
  std::int32_t AnmCount = 0;
  std::int32_t Width = 1;
  std::int32_t Height = 1;
  std::uint8_t Fixed = 0;
  std::int32_t FixVX = 0;
  std::int32_t FixVY = 0;
  std::uint8_t Alive = 1;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t VX = 1;
  std::int32_t VY = 1;
  std::int32_t Age = 0;
  std::int32_t Mode = 0;
  std::weak_ptr<TShotRec> Target;
  TColor Color = 0;
  std::int32_t Reserved[5] = {0, 0, 0, 0, 0};
  std::int32_t Kind = 0;

  // Names the shot that modes 2 and 3 home on; nullptr for none. The target
  // must be a record of a shot list (any list).
  void SetTarget(PShotRec Shot) {
    Target = Shot != nullptr ? Shot->weak_from_this() : std::weak_ptr<TShotRec>();
  }
};

// The sprites of one family of actors and everything they share. Busy marks
// a guarded operation of one list at work: Add, AddFix, Pack and Move take it
// and end the program when they find it set (one called inside another, on
// the one thread: a wait could never end); Draw skips its pass while it is
// set.
class TShotList {
 public:
  static constexpr std::int32_t ScriptCount = 256;
  static constexpr std::int32_t WorkSize = 300;

  // Canvas is where Draw paints (not owned); it must outlive the list.
  explicit TShotList(TCanvas& Canvas);
  ~TShotList();
  TShotList(const TShotList&) = delete;
  TShotList& operator=(const TShotList&) = delete;

  TCanvas* Canvas;
  // Canvas pixels per unit of position: Draw paints a shot at (X, Y) at
  // (X * Scale, Y * Scale) plus the offset. Motion stays in positions; the
  // owner puts frames into Bmps already enlarged as far.
  std::int32_t Scale = 1;
  std::uint8_t Busy = 0;
  TBitmap Work;  // scratch surface of tinted drawing
  TBmpList Bmps;
  std::array<TAnmList, ScriptCount> Anms;
  std::array<TMvList, ScriptCount> Mvs;

  // Every field but Kind to its starting value: on the sentinels of scripts
  // 0, alive, at (0, 0), velocity (1, 1), 1 x 1, mode 0, no target, no tint.
  void InitShot(TShotRec& Shot);
  // Spawns a shot on animation script AnmNo and movement script MvNo. A
  // script of fewer than 2 nodes leaves the shot on the sentinel of script 0
  // of that kind. Velocity and mode come from Mvs[MvNo] either way. A start
  // frame outside the image list, or a script number outside 0 .. 255,
  // throws EListError and spawns nothing.
  PShotRec Add(std::int32_t AnmNo, std::int32_t MvNo, std::int32_t X, std::int32_t Y);
  // Spawns a shot flying at the fixed velocity (VX, VY); its movement script
  // does not step.
  PShotRec AddFix(std::int32_t AnmNo, std::int32_t X, std::int32_t Y, std::int32_t VX, std::int32_t VY);
  // Index 0 is the dummy; throws EListError outside 0 .. ShotCount.
  PShotRec GetShot(std::int32_t Index) const { return Shots.Items(Index); }
  std::int32_t ShotCount() const { return Shots.Count() - 1; }
  // Put the shot at the start of a script: node 1 when it has 2 or more
  // nodes, else its sentinel. Throws EListError for a number outside 0 .. 255.
  void SetAnm(PShotRec Shot, std::int32_t AnmNo);
  void SetMv(PShotRec Shot, std::int32_t MvNo);
  // Removes and releases the dead shots; the others keep their order.
  void Pack();
  // One tick of motion for every shot but the dummy, dead ones included.
  void Move();
  // Paints the live shots at their position (times Scale) plus the offset, in list order,
  // and leaves the canvas in SRCCOPY. Does nothing while Busy is set. A
  // frame outside the image list draws nothing; a tinted frame shows only
  // its top-left WorkSize x WorkSize pixels.
  void Draw(std::int32_t XOffset, std::int32_t YOffset);

 private:
  class BusyScope;
  void CheckNotBusy() const;
  void StepShot(TShotRec& shot);
  void DrawShot(const TShotRec& shot, std::int32_t x, std::int32_t y);
  TAnmList& AnmScript(std::int32_t AnmNo);
  TMvList& MvScript(std::int32_t MvNo);

  TList<TShotRec, std::shared_ptr<TShotRec>> Shots;
};

}  // namespace rupomo
