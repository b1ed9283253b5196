#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "Internal.h"
#include "platform/base/Files.h"
#include "platform/base/KeepAside.h"
#include "platform/base/Text.h"
#include "platform/base/UserFile.h"

namespace gui {

namespace {

std::u16string Num(int64_t v) { return plat::Widen(std::to_string(v)); }

// Everything below is touched with g_mutex held.
std::mutex g_mutex;
QString g_path;                      // empty: the user's store
std::vector<SettingKey> g_keys;      // empty: any key
QMap<QString, QVariant> g_values;    // the settings as read and changed since
bool g_loaded = false;
bool g_dirty = false;                // g_values differ from the file
bool g_frozen = false;               // a damaged file stayed in its place: never written
SettingsCheck g_check;
bool g_told = true;                  // g_check's damage was handed to Declare

QString FilePath() {
  if (!g_path.isEmpty()) return g_path;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/kelv_net/Tavrik.conf");
}

QString Key(const char16_t* section, const char16_t* key) {
  return detail::ToQString(section) + QLatin1Char('/') + detail::ToQString(key);
}

// The declared entry a key ("section/key") falls under; null when none.
const SettingKey* Find(const QString& key) {
  const qsizetype slash = key.indexOf(QLatin1Char('/'));
  if (slash < 0) return nullptr;
  const std::u16string section = detail::FromQString(key.left(slash)), name = detail::FromQString(key.mid(slash + 1));
  const SettingKey* any = nullptr;
  for (const SettingKey& k : g_keys) {
    if (k.section != section) continue;
    if (k.key == name) return &k;
    if (k.key.empty() && name.find(u'/') == std::u16string::npos) any = &k;
  }
  return any;
}

// Empty when the value is one the program writes under that entry, else why not.
std::u16string CheckValue(const SettingKey& k, const QVariant& v) {
  switch (k.type) {
    case SettingType::Int: {
      bool ok = false;
      if (v.typeId() == QMetaType::Int) return {};
      if (v.typeId() == QMetaType::QString) v.toString().toLongLong(&ok);
      return ok ? std::u16string() : u"不是整数";
    }
    case SettingType::Text:
      if (v.typeId() != QMetaType::QString) return u"不是文本";
      if (uint64_t(v.toString().size()) > k.maxSize) return u"长 " + Num(v.toString().size()) + u" 个字符，超出程序写出的长度";
      return {};
    case SettingType::Binary:
      if (v.typeId() != QMetaType::QByteArray) return u"不是二进制数据";
      if (uint64_t(v.toByteArray().size()) > k.maxSize) return u"长 " + Num(v.toByteArray().size()) + u" 字节，超出程序写出的长度";
      return {};
  }
  return u"类型不明";
}

// Section-wide entries: how many keys each holds.
struct Counts {
  std::vector<uint32_t> used;
  Counts() : used(g_keys.size(), 0) {}
  // False when the entry has no room for one more key.
  bool Take(const SettingKey* k) {
    if (!k->key.empty()) return true;
    uint32_t& n = used[size_t(k - g_keys.data())];
    return n < k->count ? (++n, true) : false;
  }
};

// Empty when the file's bytes are text in UTF-8 whose last line ends, else why not. The
// program writes nothing else.
std::u16string CheckText(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  if (bytes.back() != '\n') return u"文件在一行中途结束";
  for (char c : bytes)
    if (uint8_t(c) < 0x20 && c != '\n' && c != '\r' && c != '\t') return u"文件含有文本以外的字节";
  QStringDecoder utf8(QStringDecoder::Utf8);
  (void)QString(utf8(bytes));
  return utf8.hasError() ? u"文件含有文本以外的字节" : std::u16string();
}

// What a read of the file gave.
struct FileRead {
  QByteArray bytes;                     // the file as it was
  QMap<QString, QVariant> values;       // the values taken
  std::vector<RefusedSetting> refused;  // declared keys whose values were not
  std::vector<std::u16string> foreign;  // keys the program does not own
};

// Reads the file: empty when it could be read (some values may have been refused), else why
// not.
std::u16string ReadFile(const std::u16string& file, FileRead* read) {
  const int64_t length = plat::GetFileLength(file);
  if (length < 0) return u"文件无法读取";
  if (length > SETTINGS_MAX_FILE_BYTES)
    return u"文件大小 " + Num(length) + u" 字节，远超程序写出的大小（不到 " + Num(SETTINGS_MAX_FILE_BYTES) + u" 字节）";
  QByteArray& bytes = read->bytes;
  bytes = QByteArray(qsizetype(length), '\0');
  {
    FILE* f = plat::OpenFile(file, "rb");
    if (!f) return u"文件无法读取";
    const bool whole = std::fread(bytes.data(), 1, size_t(length), f) == size_t(length) && std::fgetc(f) == EOF;
    std::fclose(f);
    if (!whole) return u"文件无法读取";
  }
  if (std::u16string why = CheckText(bytes); !why.empty()) return why;

  const QSettings reader(detail::ToQString(file), QSettings::IniFormat);
  if (reader.status() != QSettings::NoError) return u"文件格式有误";
  Counts counts;
  for (const QString& key : reader.allKeys()) {
    const QVariant v = reader.value(key);
    if (g_keys.empty()) {
      read->values.insert(key, v);
      continue;
    }
    const std::u16string name = detail::FromQString(key);
    const SettingKey* k = Find(key);
    if (!k) {
      read->foreign.push_back(name);
      continue;
    }
    if (!counts.Take(k)) {
      read->refused.push_back({name, u"节“" + k->section + u"”中的键多于程序写出的 " + Num(k->count) + u" 个"});
      continue;
    }
    if (std::u16string why = CheckValue(*k, v); !why.empty()) {
      read->refused.push_back({name, u"值" + why});
      continue;
    }
    read->values.insert(key, v);
  }
  return {};
}

// Reads the file once, before the first use.
void Load() {
  if (g_loaded) return;
  g_loaded = true;
  g_values.clear();
  g_dirty = g_frozen = false;
  g_check = SettingsCheck{};
  g_check.file = detail::FromQString(FilePath());
  const plat::UserFile file = plat::ResolveUserFile(g_check.file);
  if (file.state == plat::UserFile::Missing) return;
  if (file.state == plat::UserFile::Unusable) {
    g_check.outcome = SettingsCheck::Unusable;
    g_check.reason = file.reason;
    g_frozen = true;
    g_told = false;
    return;
  }
  FileRead read;
  g_check.reason = ReadFile(file.target, &read);
  if (g_check.reason.empty()) {
    g_values = std::move(read.values);
    if (read.refused.empty() && read.foreign.empty()) {
      g_check.outcome = SettingsCheck::Read;
      return;
    }
    // The next write leaves out what was not taken: the file as it was goes aside first, and
    // one that cannot be kept is never written over.
    g_check.outcome = SettingsCheck::PartlyRead;
    g_check.refused = std::move(read.refused);
    g_check.foreign = std::move(read.foreign);
    g_check.kept = plat::KeepCopyAside(g_check.file, read.bytes.constData(), size_t(read.bytes.size()));
    g_frozen = g_check.kept.empty();
    g_dirty = true;
    g_told = false;
    return;
  }
  // Unreadable: the program's defaults, and the file out of the way before anything is
  // written in its place; one that cannot be moved is left alone.
  g_check.kept = plat::KeepFileAside(g_check.file);
  g_check.outcome = g_check.kept.empty() ? SettingsCheck::Stayed : SettingsCheck::KeptAside;
  g_frozen = g_check.kept.empty();
  g_told = false;
}

// The settings in the INI form, written by QSettings into a private file of the temporary
// folder and read back; false when that fails.
bool Serialise(QByteArray* bytes) {
  std::u16string scratch;
  FILE* f = plat::CreateUniqueFile(plat::GetTempFolder(), u"tavrik-settings-", &scratch);
  if (!f) return false;
  std::fclose(f);
  bool ok;
  {
    QSettings out(detail::ToQString(scratch), QSettings::IniFormat);
    for (auto it = g_values.cbegin(); it != g_values.cend(); ++it) out.setValue(it.key(), it.value());
    out.sync();
    ok = out.status() == QSettings::NoError;
  }
  QFile in(detail::ToQString(scratch));
  ok = ok && in.open(QIODevice::ReadOnly);
  if (ok) *bytes = in.readAll();
  ok = ok && in.error() == QFileDevice::NoError;
  in.close();
  plat::DeleteFile(scratch);
  return ok;
}

// A new file with the settings in the place of the old one, through its links.
bool WriteFile() {
  const QString path = FilePath();
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QByteArray bytes;
  if (!Serialise(&bytes)) return false;
  return plat::ReplaceUserFile(detail::FromQString(path), bytes.constData(), size_t(bytes.size()), nullptr);
}

bool FlushLocked() {
  if (!g_loaded || !g_dirty) return !g_frozen;
  if (g_frozen || !WriteFile()) return false;
  g_dirty = false;
  return true;
}

// Stores a value; refused for a key the program did not declare, or one the next read would
// not take.
BOOL Store(const QString& key, const QVariant& v) {
  Load();
  if (!g_keys.empty()) {
    const SettingKey* k = Find(key);
    if (!k || !CheckValue(*k, v).empty()) return FALSE;
    if (k->key.empty() && !g_values.contains(key)) {
      uint32_t n = 0;
      for (auto it = g_values.cbegin(); it != g_values.cend(); ++it) n += Find(it.key()) == k;
      if (n >= k->count) return FALSE;
    }
  }
  auto it = g_values.find(key);
  if (it != g_values.end() && it->typeId() == v.typeId() && *it == v) return TRUE;
  g_values.insert(key, v);
  g_dirty = true;
  return TRUE;
}

// What was not flushed goes to the file when the program ends.
struct FlushAtExit {
  ~FlushAtExit() {
    std::lock_guard<std::mutex> lock(g_mutex);
    FlushLocked();
  }
} g_flushAtExit;

}  // namespace

void Settings::UseFile(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  FlushLocked();
  g_loaded = false;
  g_keys.clear();
  g_path = detail::ToQString(path);
}

SettingsCheck Settings::Declare(std::vector<SettingKey> keys) {
  std::lock_guard<std::mutex> lock(g_mutex);
  FlushLocked();
  // A file moved aside by a read before this one is still to be told of.
  const SettingsCheck earlier = g_check;
  const bool untold = !g_told;
  g_keys = std::move(keys);
  g_loaded = false;
  Load();
  if (untold && g_check.outcome == SettingsCheck::Missing && earlier.file == g_check.file) g_check = earlier;
  g_told = true;
  return g_check;
}

int Settings::ReadInt(const char16_t* section, const char16_t* key, int def, int min, int max) {
  if (max < min) std::swap(min, max);
  int64_t value = def;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Load();
    const QVariant v = g_values.value(Key(section, key));
    if (v.isValid()) {
      bool ok = false;
      const qlonglong n = v.toLongLong(&ok);
      if (ok) value = n;
    }
  }
  return int(std::clamp<int64_t>(value, min, max));
}

BOOL Settings::WriteInt(const char16_t* section, const char16_t* key, int value) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Store(Key(section, key), QVariant(value));
}

std::u16string Settings::ReadString(const char16_t* section, const char16_t* key, const char16_t* def) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Load();
  const QVariant v = g_values.value(Key(section, key));
  if (!v.isValid()) return def ? std::u16string(def) : std::u16string();
  return detail::FromQString(v.toString());
}

BOOL Settings::WriteString(const char16_t* section, const char16_t* key, const char16_t* value) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Store(Key(section, key), QVariant(detail::ToQString(value)));
}

BOOL Settings::ReadBinary(const char16_t* section, const char16_t* key, std::vector<uint8_t>* out) {
  if (!out) return FALSE;
  out->clear();
  std::lock_guard<std::mutex> lock(g_mutex);
  Load();
  const QVariant v = g_values.value(Key(section, key));
  if (!v.isValid()) return FALSE;
  const QByteArray bytes = v.toByteArray();
  out->assign(reinterpret_cast<const uint8_t*>(bytes.constData()),
              reinterpret_cast<const uint8_t*>(bytes.constData()) + bytes.size());
  return TRUE;
}

BOOL Settings::WriteBinary(const char16_t* section, const char16_t* key, const void* data, size_t size) {
  if (!data && size) return FALSE;
  std::lock_guard<std::mutex> lock(g_mutex);
  return Store(Key(section, key), QVariant(QByteArray(static_cast<const char*>(data), qsizetype(size))));
}

BOOL Settings::Contains(const char16_t* section, const char16_t* key) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Load();
  return g_values.contains(Key(section, key));
}

void Settings::Remove(const char16_t* section, const char16_t* key) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Load();
  if (g_values.remove(Key(section, key))) g_dirty = true;
}

BOOL Settings::Flush() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Load();
  return FlushLocked() ? TRUE : FALSE;
}

}  // namespace gui
