// An image import through the layer bar's button, cancelled in its progress dialog as a painter
// would: the bar counted the image's rows, the cancel leaves nothing, and the next gestures
// (an import of a good file, a stroke) work as before.
#include <QApplication>
#include <QFileDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <vector>

#include "PainterSession.h"
#include "core/ImageFile.h"

namespace {

class ImportCancelApp : public PainterTest {
 protected:
  // The image chooser answers with the file; every other dialog as the painter's session does.
  void Choose(const std::u16string& file) {
    const auto others = onDialog;
    onDialog = [file, others](QDialog* d) {
      auto* chooser = qobject_cast<QFileDialog*>(d);
      if (!chooser) return others(d);
      chooser->selectFile(QString::fromUtf16(file.c_str()));
      return int(QDialog::Accepted);
    };
  }
  // A colour image of w x h through the program's own codec: full of grain, the slowest kind
  // to read, so the dialog has the time to show.
  void WriteImage(const std::u16string& path, const char16_t* codec, int w, int h) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    uint32_t s = 12345;
    for (uint32_t& p : pixels) {
      s = s * 1664525u + 1013904223u;
      p = 0xFF000000u | (s >> 8);
    }
    LayerLock lock;
    lock.nWidth = w;
    lock.nHeight = h;
    lock.nPitch = w;
    lock.nPixelSize = 4;
    lock.cbRow = uint32_t(w) * 4;
    lock.pPixels = reinterpret_cast<BYTE*>(pixels.data());
    GCompRef<OImageCodec> c = NewImageCodec(app->GetSystem(), codec);
    ASSERT_TRUE(c);
    JobRecord job{};
    ASSERT_TRUE(c->Encode(path.c_str(), &lock, 95, 0, 0, &job));
    ASSERT_EQ(job.proc(job.object, &job, nullptr), TRUE);
  }
};

TEST_F(ImportCancelApp, TheDialogCountsRowsItsCancelLeavesNothingAndTheNextImportAndStrokeWork) {
  constexpr int kW = 6000, kH = 4000;
  NewDocument(CTavrikDoc::myNEW_COLOR, kWidth, kHeight);
  const std::u16string big = folder + u"/big.jpg", small = folder + u"/small.png";
  WriteImage(big, u"Sevlin", kW, kH);
  WriteImage(small, u"Kestrum", 40, 30);
  if (HasFatalFailure()) return;
  auto* progress = dynamic_cast<CDlgProgress*>(Frame()->GetJobRunner());
  ASSERT_NE(progress, nullptr);
  progress->SetShowDelay(0);
  const std::vector<LayerState> before = Layers();
  const UINT steps = Steps();
  const size_t logged = log.size();

  // The cancel button is pressed once the bar shows some rows.
  int shownMaximum = -1, shownRows = -1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    auto* bar = dialog ? dialog->findChild<QProgressBar*>() : nullptr;
    auto* cancel = dialog ? dialog->findChild<QPushButton*>() : nullptr;
    if (!bar || !cancel || shownRows >= 0 || bar->value() <= 0) return;
    shownMaximum = bar->maximum();
    shownRows = bar->value();
    cancel->click();
  });
  poll.start(5);
  const auto answers = onDialog;
  Choose(big);
  Run(ID_LAYER_OPEN_IMAGE);
  poll.stop();
  EXPECT_EQ(shownMaximum, kH) << "the bar counts the image's rows";
  EXPECT_GT(shownRows, 0);
  EXPECT_LT(shownRows, kH) << "the cancel came while rows were still to read";
  EXPECT_TRUE(progress->WasCancelled());
  EXPECT_TRUE(Space()->GetWorker()->IsReady());
  EXPECT_TRUE(Layers() == before) << "no layer from the cancelled import";
  EXPECT_EQ(Steps(), steps) << "and no step";
  for (size_t i = logged; i < log.size(); ++i) EXPECT_NE(log[i].rfind(u"box:", 0), 0u) << "a cancel needs no word";

  onDialog = answers;
  Choose(small);
  Run(ID_LAYER_OPEN_IMAGE);
  onDialog = answers;
  ASSERT_EQ(List()->GetCount(), int(before.size()) + 1);
  EXPECT_EQ(List()->GetLayer(0)->GetWidth(), 40);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(NewestStep(), u"载入");

  // A stroke on the document's colour layer, below the imported one.
  List()->SetCurSelect(1);
  ASSERT_NE(dynamic_cast<COperPaint*>(Space()->GetCurOperator()), nullptr);
  const std::vector<LayerState> unpainted = Layers();
  Stroke();
  Send(WM_LBUTTONUP, 0, Client(90, 50));
  gui::RunPostedMessages();
  Space()->FinishWork();
  EXPECT_EQ(Steps(), steps + 2) << "the stroke is one step";
  const std::vector<LayerState> painted = Layers();
  EXPECT_TRUE(painted[0] == unpainted[0]);
  EXPECT_FALSE(painted[1] == unpainted[1]) << "the stroke painted the layer";
}

}  // namespace
