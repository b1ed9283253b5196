// The codec components as the program meets them: the plug-in's table, and each component
// reading files by path, refusing with its words, and writing through the job it prepares.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>

#include "CodecFixture.h"
#include "HostileJpeg.h"
#include "XImageCodec.h"
#include "common/FakeSystem.h"
#include "odata/GCompRef.h"
#include "platform/base/Files.h"

using namespace codec_test;

namespace {

// Opens the built plug-in and walks its exported component table. Record 0 must carry the table
// header. Each later record, up to the first with a null interfaceName, must offer OImageCodec
// with a factory. The implementation names must be exactly the three codecs, and the mangled
// codec::PngDecode symbol must not be visible through the handle.
TEST(CodecsPlugin, ExportsTheThreeCodecComponentsAndNothingElse) {
  void* lib = dlopen(CODECS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto* table = static_cast<const GComponentRecord* const*>(dlsym(lib, GCOMPONENT_TABLE_SYMBOL));
  ASSERT_NE(table, nullptr);
  const GComponentRecord* r = *table;
  EXPECT_EQ(plat::StrCmp(r[0].description, GCOMPONENT_TABLE_HEADER), 0);
  std::set<std::u16string> names;
  for (size_t n = 1; r[n].interfaceName; ++n) {
    EXPECT_EQ(plat::StrCmp(r[n].interfaceName, u"OImageCodec"), 0);
    EXPECT_NE(r[n].factory, nullptr);
    names.insert(r[n].implementationName);
  }
  EXPECT_EQ(names, (std::set<std::u16string>{u"Kestrum", u"Sevlin", u"Harsk"}));
  EXPECT_EQ(dlsym(lib, "_ZN5codec9PngDecodeEP8_IO_FILERK9LayerLockP10JobControlPNS_10CodecErrorE"), nullptr);
  dlclose(lib);
}

// Each test gets a FakeSystem with the three codec factories registered by name, so Make can build
// any of them. It also gets a fresh folder from mkdtemp, which the destructor removes with rm -rf.
class CodecComponent : public ::testing::Test {
 protected:
  CodecComponent() {
    sys.Register(u"Kestrum", GCreateComponent<XKestrum>);
    sys.Register(u"Sevlin", GCreateComponent<XSevlin>);
    sys.Register(u"Harsk", GCreateComponent<XHarsk>);
    char tmpl[] = "/tmp/tavrik-codecs-XXXXXX";
    folder = mkdtemp(tmpl);
  }
  ~CodecComponent() override { std::system(("rm -rf " + folder).c_str()); }
  GCompRef<OImageCodec> Make(const char16_t* name) {
    return static_cast<OImageCodec*>(sys.NewObj(name, nullptr)->GetInterface(u"OImageCodec"));
  }
  std::u16string Path(const char* name) { return plat::FromUtf8(folder + "/" + name); }
  // Runs a prepared job the way the worker does.
  static int32_t Run(JobRecord& job, JobControl* control) { return job.proc(job.object, &job, control); }
  FakeSystem sys;
  std::string folder;
};

// Encode only prepares the job: it returns true, sets the result to 0 and creates no file. The
// file appears once Run executes the job, which returns TRUE with progress at 8. Each codec must
// then read back the 21 x 9 size and format and decode with no error text.
TEST_F(CodecComponent, WritesThroughItsJobAndReadsTheFileBack) {
  MemLayer src(21, 9, OLayer::myFORMAT_C32);
  FillColour(src);
  for (const char16_t* name : {u"Kestrum", u"Harsk", u"Sevlin"}) {
    SCOPED_TRACE(U8(name));
    GCompRef<OImageCodec> codec = Make(name);
    const std::u16string path = Path("out.img");
    plat::DeleteFile(path);
    JobRecord job{};
    // Preset to -1 so the check below shows that Encode itself writes 0.
    job.result = -1;
    ASSERT_TRUE(codec->Encode(path.c_str(), &src.lock, 100, 0xFFFFFF, 0, &job));
    EXPECT_EQ(job.result, 0);  // nothing is written before the job runs
    EXPECT_FALSE(plat::FileExists(path));
    JobControl control;
    EXPECT_EQ(Run(job, &control), TRUE);
    EXPECT_EQ(control.progress.load(), 8);
    ImageInfo info{};
    ASSERT_TRUE(codec->ReadInfo(path.c_str(), &info)) << U8(codec->GetErrorText());
    EXPECT_EQ(info.width, 21u);
    EXPECT_EQ(info.height, 9u);
    EXPECT_EQ(info.format, uint32_t(OLayer::myFORMAT_C32));
    MemLayer back(21, 9, OLayer::myFORMAT_C32);
    ASSERT_TRUE(codec->Decode(path.c_str(), &back.lock, 0)) << U8(codec->GetErrorText());
    EXPECT_EQ(U8(codec->GetErrorText()), "");
    // Sevlin reads the JPEG files in the next test, a lossy format, so only the other two must
    // return the corner pixel exactly.
    if (plat::StrCmp(name, u"Sevlin") != 0) {
      EXPECT_EQ(back.C(20, 8), src.C(20, 8));
    }
  }
}

// ReadInfo tells the memory the decoder needs beside the layer: libjpeg's coefficients for a
// progressive JPEG, nothing for the codecs that read row by row.
TEST_F(CodecComponent, ReadInfoTellsTheDecodersWorkingMemory) {
  MemLayer src(40, 24, OLayer::myFORMAT_C32);
  FillColour(src);
  hostile_jpeg::Encoding progressive;
  progressive.width = 40;
  progressive.height = 24;
  progressive.progressive = true;
  // For the 40 x 24 progressive file the expected memory is 3 * 5 * 3 * 64 * 2 = 5760 bytes. That
  // is 5 x 3 blocks of 8 x 8 pixels, times 3, times 64 coefficients of two bytes each. The
  // row-by-row readers must report 0.
  const struct {
    const char16_t* codec;
    std::vector<uint8_t> file;
    uint64_t workBytes;
  } cases[] = {
      {u"Sevlin", hostile_jpeg::Encode(progressive), 3 * 5 * 3 * 64 * 2},
      {u"Sevlin", Encode(codec::kJpegCalls, src.lock), 0},
      {u"Kestrum", Encode(codec::kPngCalls, src.lock), 0},
      {u"Harsk", Encode(codec::kBmpCalls, src.lock), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.codec));
    const std::u16string path = Path("info.img");
    std::ofstream(folder + "/info.img", std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
    ImageInfo info;
    // Filled with 0xA5 so that any field ReadInfo leaves unset cannot pass, above all the expected
    // zero workBytes.
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_TRUE(Make(c.codec)->ReadInfo(path.c_str(), &info));
    EXPECT_EQ(info.width, 40u);
    EXPECT_EQ(info.workBytes, c.workBytes);
  }
}

TEST_F(CodecComponent, SaysWhatWentWrong) {
  GCompRef<OImageCodec> png = Make(u"Kestrum");
  ImageInfo info{};
  EXPECT_FALSE(png->ReadInfo(Path("missing.png").c_str(), &info));
  EXPECT_EQ(U8(png->GetErrorText()), "无法打开文件");
  {
    std::ofstream(folder + "/text.png") << "plain text, not an image";
  }
  EXPECT_FALSE(png->ReadInfo(Path("text.png").c_str(), &info));
  EXPECT_EQ(U8(png->GetErrorText()), "不是 PNG 文件");

  // A job that cannot create its file fails with words, and the codec refuses what it
  // cannot write before any job exists.
  MemLayer src(4, 4, OLayer::myFORMAT_A16);
  JobRecord job{};
  // Encode accepts a path in a folder that does not exist. The failure shows only when the job
  // runs, here with no JobControl at all.
  ASSERT_TRUE(png->Encode(Path("no/such/folder/x.png").c_str(), &src.lock, 100, 0, 0, &job));
  EXPECT_EQ(Run(job, nullptr), FALSE);
  EXPECT_EQ(U8(png->GetErrorText()), "无法创建文件");
  // A nonzero fifth argument, and a lock with no pixels, are refused by Encode itself before any
  // job is prepared.
  EXPECT_FALSE(png->Encode(Path("x.png").c_str(), &src.lock, 100, 0, 1, &job));
  LayerLock empty;
  EXPECT_FALSE(png->Encode(Path("x.png").c_str(), &empty, 100, 0, 0, &job));
  EXPECT_EQ(U8(png->GetErrorText()), "没有可写入的内容");
}

// /dev/full opens, but every write to it fails. So each codec's job must return FALSE, with error
// text containing 写入; the test is skipped where the device is absent.
TEST_F(CodecComponent, AFullDiskFailsTheJob) {
  if (!plat::FileExists(u"/dev/full")) GTEST_SKIP() << "no /dev/full";
  MemLayer src(300, 300, OLayer::myFORMAT_C32);
  FillColour(src);
  for (const char16_t* name : {u"Kestrum", u"Harsk", u"Sevlin"}) {
    GCompRef<OImageCodec> codec = Make(name);
    JobRecord job{};
    ASSERT_TRUE(codec->Encode(u"/dev/full", &src.lock, 100, 0, 0, &job));
    EXPECT_EQ(Run(job, nullptr), FALSE) << U8(name);
    EXPECT_NE(U8(codec->GetErrorText()).find("写入"), std::string::npos) << U8(codec->GetErrorText());
  }
}

}  // namespace
