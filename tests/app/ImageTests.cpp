// Images in the running program: the File menu's picture export and an image file dropped on
// the view, with the codec plug-in of bin/System; the JPEG quality dialog and the choosers.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QFileDialog>
#include <QSpinBox>
#include <QUrl>

#include "AppHarness.h"
#include "core/ImageFile.h"
#include "core/ScriptedLayerAsk.h"
#include "core/TavrikView.h"
#include "frame/DlgImage.h"
#include "frame/FrameLayerAsk.h"
#include "frame/LastFolder.h"
#include "frame/MainFrame.h"
#include "frame/Resource.h"
#include "gui/DragAndDrop.h"

namespace {

// The fixture adds nothing to AppTest. Each test that needs the running program calls Start
// itself; the dialog test builds its widgets without it.
class ImageTest : public AppTest {};

TEST_F(ImageTest, ThePictureExportWritesAFileThatADropOnTheViewBringsBackAsALayer) {
  ASSERT_TRUE(Start());
  NewDocument(2, 120, 80);
  ASSERT_EQ(List()->GetCount(), 1);
  EXPECT_TRUE(Update(ID_FILE_EXPORT_PICTURE).m_bEnabled);
  // The layer list takes the path for the export from this scripted ask instead of a chooser, so
  // the path queued below is the answer.
  ScriptedLayerAsk ask;
  List()->SetAsk(&ask);
  const std::u16string path = folder + u"/整个空间.png";
  ask.paths.push_back(path);
  EXPECT_TRUE(Run(ID_FILE_EXPORT_PICTURE));
  ASSERT_TRUE(plat::FileExists(path));
  // The codec named Kestrum reads the header of the written file back, and its size must be the
  // document's 120 x 80.
  GCompRef<OImageCodec> png = NewImageCodec(app->GetSystem(), u"Kestrum");
  ASSERT_TRUE(png);
  ImageInfo info{};
  ASSERT_TRUE(png->ReadInfo(path.c_str(), &info));
  EXPECT_EQ(info.width, 120u);
  EXPECT_EQ(info.height, 80u);

  QWidget* view = Frame()->GetView()->GetWidget();
  // The drop loads the file after this call returns, so the test waits until the layer count
  // reaches 2 before it checks.
  EXPECT_TRUE(guitest::DragAndDrop(view, {QUrl::fromLocalFile(QString::fromUtf16(path.c_str()))}, QPointF(20, 20)));
  ASSERT_TRUE(WaitFor([&] { return List()->GetCount() == 2; }));
  // The new layer goes on top at index 0, named after the file without its extension, and becomes
  // current.
  EXPECT_EQ(std::u16string(List()->GetLayer(0)->GetName()), u"整个空间");
  EXPECT_EQ(List()->GetCurSel(), 0);
  // Detaches the local ask before it goes out of scope.
  List()->SetAsk(nullptr);
}

// A file that cannot be read is told in a box with OK alone: there is nothing to cancel.
TEST_F(ImageTest, AnImageThatCannotBeReadIsToldInABoxWithOnlyOK) {
  ASSERT_TRUE(Start());
  NewDocument(2, 120, 80);
  // Qt encodes a real picture in memory, so the halved copy below keeps a valid header but lacks
  // its rows.
  QImage picture(64, 48, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
  const struct {
    const char16_t* name;
    QByteArray bytes;
  } files[] = {
      {u"/不是图像.png", QByteArray("this is no picture at all")},
      {u"/half.png", png.left(png.size() / 2)},  // its size is read, its rows are not
      {u"/empty.jpg", QByteArray()},
      {u"/garbage.bmp", QByteArray("BM garbage that goes nowhere")},
  };
  struct Box {
    std::u16string caption;
    UINT type;
  };
  std::vector<Box> boxes;
  // Every box is recorded and answered with OK. Because the list is cleared before each load,
  // exactly one box must follow each failed load.
  onBox = [&](const char16_t*, const char16_t* caption, UINT type) {
    boxes.push_back(Box{caption, type});
    return gui::IDOK;
  };
  for (const auto& f : files) {
    const std::u16string path = folder + f.name;
    SCOPED_TRACE(U8(path));
    QFile file(QString::fromUtf16(path.c_str()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(f.bytes), f.bytes.size());
    file.close();
    boxes.clear();
    EXPECT_FALSE(List()->LoadImage(path.c_str()));
    // A failed load adds no layer to the one the new document has.
    EXPECT_EQ(List()->GetCount(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"失败");
    // Only the low four bits, the button set, are compared, so an icon flag in the type does not
    // matter.
    EXPECT_EQ(boxes[0].type & 0xF, gui::MB_OK) << "OK alone";
  }
}

TEST_F(ImageTest, TheQualityDialogKeepsOneToAHundredAndTheChoosersTheirTypes) {
  CDlgJpegQuality dialog(nullptr, 100);
  EXPECT_EQ(dialog.GetQuality(), 100);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("JPEG 质量"));
  // SetQuality clamps its argument: 0 becomes 1 and 250 becomes 100.
  dialog.SetQuality(0);
  EXPECT_EQ(dialog.GetQuality(), 1);
  dialog.SetQuality(250);
  EXPECT_EQ(dialog.GetQuality(), 100);

  QFileDialog save, open;
  SetUpImageChooser(&save, true, u"a_b1");
  SetUpImageChooser(&open, false, u"");
  EXPECT_EQ(save.windowTitle(), QStringLiteral("保存图像"));
  EXPECT_EQ(save.nameFilters().size(), 3);
  EXPECT_EQ(save.selectedNameFilter(), QStringLiteral("便携透明图像 (*.png)"));
  EXPECT_EQ(save.defaultSuffix(), QStringLiteral("png"));
  EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
  // Emitting the chooser's own signal with the second filter switches the default suffix to jpg,
  // the first extension of that filter.
  emit save.filterSelected(save.nameFilters().at(1));
  EXPECT_EQ(save.defaultSuffix(), QStringLiteral("jpg"));
  EXPECT_EQ(open.fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(open.nameFilters(), QStringList{QStringLiteral("All (*.png *.jpg *.jpeg *.bmp)")});
  EXPECT_EQ(save.nameFilters().at(1), QStringLiteral("摄影图像 (*.jpg *.jpeg)"));
}

// The choosers open in the folder of the file the user chose last, in this run and the next,
// until that folder is gone.
TEST_F(ImageTest, TheChoosersStartInTheFolderOfTheLastFileChosen) {
  ASSERT_TRUE(Start());
  const std::u16string pictures = folder + u"/图片";
  Shell("mkdir -p '" + U8(pictures) + "'");
  // With nothing remembered, StartPath returns its argument unchanged.
  EXPECT_EQ(lastfolder::Get(), u"");
  EXPECT_EQ(lastfolder::StartPath(u"无标题.kelv"), u"无标题.kelv") << "nothing kept: where the dialog would open";

  // Any file chooser picks tree.png in the pictures folder and is accepted. Every other dialog is
  // rejected.
  onDialog = [&](QDialog* d) {
    auto* chooser = qobject_cast<QFileDialog*>(d);
    if (!chooser) return int(QDialog::Rejected);
    chooser->selectFile(QString::fromUtf16(pictures.c_str()) + QStringLiteral("/tree.png"));
    return int(QDialog::Accepted);
  };
  CFrameLayerAsk ask(Frame());
  std::u16string path = u"tree";
  ASSERT_TRUE(ask.AskImagePath(TRUE, &path));
  const std::u16string kept = plat::AbsolutePath(pictures);
  // Accepting the chooser remembers the absolute folder of the chosen file, not the file itself.
  EXPECT_EQ(lastfolder::Get(), kept);

  QFileDialog open;
  SetUpImageChooser(&open, false, u"");
  // cleanPath lets the comparison ignore trailing separators and dot segments.
  EXPECT_EQ(QDir::cleanPath(open.directory().absolutePath()).toStdString(), U8(kept));
  EXPECT_EQ(lastfolder::StartPath(u"无标题.kelv"), kept + u"/无标题.kelv") << "the document dialogs too";
  EXPECT_EQ(lastfolder::StartPath(u"/else/a.kelv"), u"/else/a.kelv") << "a document's own folder wins";

  // The remembered folder must survive a restart, so it is read back from the settings.
  Stop();
  ASSERT_TRUE(Start());
  EXPECT_EQ(lastfolder::Get(), kept) << "kept in the settings";
  // A folder the settings bring (not one this run's dialogs visited) is where a chooser opens.
  const std::u16string scans = plat::AbsolutePath(folder + u"/scans");
  Shell("mkdir -p '" + U8(scans) + "'");
  // Remember takes a file's path and keeps its folder.
  lastfolder::Remember(scans + u"/page.bmp");
  QFileDialog save;
  SetUpImageChooser(&save, true, u"a_b1");
  EXPECT_EQ(QDir::cleanPath(save.directory().absolutePath()).toStdString(), U8(scans));
  Shell("rm -rf '" + U8(scans) + "'");
  // Once the folder is deleted, Get answers empty.
  EXPECT_EQ(lastfolder::Get(), u"") << "a folder that went is forgotten";
}

}  // namespace
