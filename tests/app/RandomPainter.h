// A painter at random: whole gestures of every tool and every menu and bar command, their
// points, sizes and answers drawn from one seeded generator, on a document of colour and mask
// layers (nested, hidden, protected) made at random too. After every step the program must
// have taken the work whole: no error reported, the tool between gestures, no button held, a
// change of the layers recorded as exactly one step, and the work the step must do done. The
// steps are kept as readable lines, so that a failing seed shows what it did and replays alone.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PainterSession.h"

// The generator: splitmix64, the same numbers on every library and machine.
class PainterDice {
 public:
  explicit PainterDice(uint64_t seed) : m_state(seed) {}
  uint64_t Next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // lo..hi, both included (lo when the range is empty).
  int Int(int lo, int hi) { return hi <= lo ? lo : lo + int(Next() % uint64_t(hi - lo + 1)); }
  bool Chance(int percent) { return Int(0, 99) < percent; }

 private:
  uint64_t m_state;
};

class RandomPainter : public PainterTest {
 public:
  // What a step must leave: kAny a change only as one step; kChange a change as one step;
  // kKeep no change and no step; kHistory the history moved (undo, redo, a document opened):
  // only the general checks.
  enum Expect { kAny, kChange, kKeep, kHistory };
  struct Action {
    const char* name;
    int weight;
    Expect (RandomPainter::*run)();
  };

  void SetUp() override;
  // A fresh document of random size and layers.
  void MakeDocument();
  // Runs steps random steps after the document; false at the first failing one.
  bool Play(uint64_t seed, int steps);
  // One step by its action's name with the generator as it stands (the fixed sequences).
  bool Step(const char* name);
  // Undo everything, redo everything; save and reopen: the same layers each time.
  void CheckHistoryAndFile();
  // The steps so far, numbered, with the seed that replays them.
  std::string Transcript() const;
  // The layers as their content: a mask's low bytes are no part of its coverage (a save
  // writes them as zero, an undo of a fade puts back only the high bytes), so they are zero.
  std::vector<LayerState> Content();
  // The texts of the errors the report holds.
  std::string Errors();

  // ---- the gestures --------------------------------------------------------------------------
  Expect DoStroke();
  Expect DoArc();
  Expect DoBucket();
  Expect DoOutline();
  Expect DoShapeFill();
  Expect DoLift();
  Expect DoLiftedMove();
  Expect DoLiftedRotate();
  Expect DoLiftedScale();
  Expect DoPutDown();
  Expect DragLiftedCorner(bool inside);
  Expect DoFreeMapping();
  Expect DoMove();
  Expect DoTrim();
  Expect DoCreateLayer();
  Expect DoEyedropper();
  // ---- the commands --------------------------------------------------------------------------
  Expect DoUndo();
  Expect DoRedo();
  Expect DoHistory();
  Expect DoCut();
  Expect DoCopy();
  Expect DoPaste();
  Expect DoNewLayer();
  Expect DoDelete();
  Expect DoMerge();
  Expect DoFilter();
  Expect DoLayerMenu();
  Expect DoAppendix();
  Expect DoPaintClear();
  Expect DoFlagClick();
  Expect DoReorder();
  Expect DoSelect();
  Expect DoSpaceSize();
  Expect DoView();
  Expect DoSaveReopen();

  static const std::vector<Action>& Actions();

  PainterDice dice{1};
  std::vector<std::string> steps;
  uint64_t seed = 0;

 private:
  bool RunAction(const Action& action);
  // A space point at random over the space, a little beyond its edges too.
  POINTF AnyPoint();
  // A space point inside the current layer (its middle when it is small).
  POINTF PointInLayer(OLayer* layer, int margin);
  POINT ClientOf(POINTF p) { return Client(p.x, p.y); }
  // The space pixel a client pixel shows: its centre mapped back, as the tools map a press.
  POINTF SpaceOf(POINT client);
  void Release(POINT pt) { Send(WM_LBUTTONUP, 0, pt); }
  // The current brush's arc option, as its property page sets it.
  void DragPath(const std::vector<POINTF>& points);
  // A press at a, a move through the middle, the release at b; noted in the steps.
  void DragStraight(POINTF a, POINTF b);
  // A colour unlike the current layer's pixel at p in every channel, made current.
  void FreshColourAt(POINTF p);
  // The current layer is shown, writable and holds p (margin pixels within).
  bool PaintableAt(POINTF p, int margin);
  // The current layer's pixel at space point p (0 outside it).
  uint32_t PixelAt(OLayer* layer, POINTF p);
  bool Lifted();
  void Note(const std::string& text) { m_note += text; }
  void Settle();

  std::string m_note;
  // Steps the action takes before its own (a mark set on the way).
  int m_extraSteps = 0;
  // The answers the next dialogs get.
  int m_filterAnswer = QDialog::Accepted;
  std::u16string m_fileName;
};
