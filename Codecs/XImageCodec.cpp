/*
 * Reads image headers, decodes and prepares encodes through the format calls the instance is built
 * with, and keeps the last error as UTF-16 text. Reads open the file through OpenToRead, which
 * also clears the last error, and FileCloser closes the file on every return. Encode only checks
 * its input and stores path, lock and parameters in members. The job it fills in later runs
 * EncodeJob, which reads those members back, so the lock must stay valid until that job has run.
 */
#include "XImageCodec.h"

#include "platform/base/Files.h"
#include "platform/base/Text.h"

namespace {

// Closes the stream however the call ends.
struct FileCloser {
  FILE* f;
  ~FileCloser() {
    if (f) fclose(f);
  }
};

}  // namespace

void* XImageCodec::FindInterface(const char16_t* name) {
  // Only the OImageCodec name answers; the result is this, cast to that base.
  return plat::StrCmp(name, u"OImageCodec") == 0 ? static_cast<OImageCodec*>(this) : nullptr;
}

BOOL XImageCodec::Fail(const codec::CodecError& err) {
  // An error with no text still gets a fixed message, so GetErrorText is not empty after a
  // failure.
  m_errorText = plat::FromUtf8(err.Empty() ? std::string("未知错误") : err.Text());
  return FALSE;
}

BOOL XImageCodec::ReadInfo(const char16_t* path, ImageInfo* info) {
  codec::CodecError err;
  codec::ImageHead head;
  // Passing whether info is non-null as the target makes a null info fail before any file is
  // opened, so *info is never written through null.
  FileCloser file{OpenToRead(path, info != nullptr, &err)};
  if (!file.f || !m_calls.readHead(file.f, &head, &err)) return Fail(err);
  *info = ImageInfo{uint32_t(head.width), uint32_t(head.height), uint32_t(head.bits), uint32_t(head.format), head.workBytes};
  return TRUE;
}

BOOL XImageCodec::Decode(const char16_t* path, LayerLock* lock, JobControl* control) {
  codec::CodecError err;
  FileCloser file{OpenToRead(path, lock != nullptr, &err)};
  // The short-circuit runs decode only with an open file, which OpenToRead gives only for a
  // non-null lock.
  return file.f && m_calls.decode(file.f, *lock, control, &err) ? TRUE : Fail(err);
}

FILE* XImageCodec::OpenToRead(const char16_t* path, bool target, codec::CodecError* err) {
  m_errorText.clear();
  FILE* f = path && target ? plat::OpenFile(path, "rb") : nullptr;
  if (!f) err->Set(path && target ? "无法打开文件" : "没有文件或没有读入的目标");
  return f;
}

BOOL XImageCodec::Encode(const char16_t* path, LayerLock* lock, int quality, uint32_t background, UINT source,
                         JobRecord* job) {
  m_errorText.clear();
  codec::CodecError err;
  if (!path || !lock || !lock->pPixels || !job || source != 0 || (lock->nPixelSize != 2 && lock->nPixelSize != 4) ||
      !codec::CheckSize(lock->nWidth, lock->nHeight, &err)) {
    err.Set("没有可写入的内容");
    return Fail(err);
  }
  // Nothing is written here: these members are what EncodeJob reads, so a second Encode before the
  // job runs replaces them.
  m_path = path;
  m_pLock = lock;
  m_params = codec::EncodeParams{quality, background, nullptr};
  job->name = u"XImageCodec::Encode";
  job->result = 0;
  job->object = this;
  job->proc = JobThunk<XImageCodec, &XImageCodec::EncodeJob>;
  return TRUE;
}

int32_t XImageCodec::EncodeJob(JobRecord*, JobControl* control) {
  codec::CodecError err;
  m_errorText.clear();
  FILE* f = plat::OpenFile(m_path, "wb");
  if (!f) {
    err.Set("无法创建文件");
    return Fail(err);
  }
  // The copy keeps this run's control out of m_params.
  codec::EncodeParams params = m_params;
  params.control = control;
  bool ok = m_calls.encode(f, *m_pLock, params, &err);
  // Bytes still buffered reach the disk only here.
  if (fclose(f) != 0 && ok) {
    // A failed close fails an encode that had succeeded; if encode had already failed, its own
    // error is kept.
    err.Set("无法写入文件");
    ok = false;
  }
  // The job's result is this TRUE or FALSE.
  return ok ? TRUE : Fail(err);
}
