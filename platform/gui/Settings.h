// The user's settings: sections hold keys with integer, text or binary values, kept in an
// INI file of the organisation "kelv_net" and the application "Tavrik" in the user's config
// folder, or in a file of the caller's choice (tests). Any thread.
//
// The file is read once, whole, into memory; writes change that copy, and Flush writes it as a
// new file that replaces the old one (through its links when the name is a symbolic link:
// plat::ReplaceUserFile). Once the program has declared the keys it owns, a file it cannot
// read at all (unreadable, not text, cut in a line, far larger than it writes) is moved aside
// under a dated name and the program starts from its defaults. Otherwise the file is read value
// by value: a value of the wrong type or size, or one more than a section holds, falls back to
// its default, and keys the program does not own are dropped; either way the file as it was is
// first copied aside under the dated name, since the next write leaves those out. So what the
// program writes never grows from what it read. A name that leads to no regular file (a link
// to a pipe or a device) is neither read nor written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Types.h"

namespace gui {

enum class SettingType { Int, Text, Binary };

// A key the program reads and writes. An empty key stands for every key of the section (one
// per filter, say), at most `count` of them.
struct SettingKey {
  std::u16string section;
  std::u16string key;
  SettingType type = SettingType::Int;
  uint32_t maxSize = 0;  // characters of a text, bytes of a binary value; unused for integers
  uint32_t count = 1;    // keys a section-wide entry stands for
};

// A value of the file the program did not take.
struct RefusedSetting {
  std::u16string key;  // "section/key"
  std::u16string why;  // in Chinese for the user
};

// What became of the settings file when it was read.
struct SettingsCheck {
  // PartlyRead: read, but some values were refused or some keys are not the program's; the
  // file as it was was copied to `kept` (empty when it could not be: the file is then never
  // written). Unusable: the name leads to no regular file; never read nor written.
  enum Outcome { Read, Missing, KeptAside, Stayed, PartlyRead, Unusable };
  Outcome outcome = Missing;
  std::u16string file;    // the settings file
  std::u16string kept;    // KeptAside, PartlyRead: where the damaged file or its copy went
  std::u16string reason;  // KeptAside, Stayed, Unusable: what was wrong, in Chinese for the user
  std::vector<RefusedSetting> refused;  // PartlyRead: values replaced by their defaults
  std::vector<std::u16string> foreign;  // PartlyRead: keys not the program's, left out of the next write
};

// No file the program writes comes near this size.
constexpr int64_t SETTINGS_MAX_FILE_BYTES = 1 << 20;

class Settings {
 public:
  // From now on the settings live in this file (INI form); an empty path goes back to the
  // user's store. Pending changes go to the previous file first. The declared keys are
  // forgotten: until Declare, any key may be read and written.
  static void UseFile(const std::u16string& path);
  // The program's keys. The file is read again against them (pending changes are written
  // first): unreadable, it is moved aside (Stayed when it cannot be: it is then never written)
  // and the settings start empty, so every read gives its default; with refused values or
  // keys of others it is copied aside and its good values kept. From now on only these keys
  // are written; a write of another key, or of a value the next read would refuse, fails.
  static SettingsCheck Declare(std::vector<SettingKey> keys);

  // The integer under section/key, def when absent or not a number; a stored value outside
  // min..max is clamped (so is def).
  static int ReadInt(const char16_t* section, const char16_t* key, int def, int min, int max);
  static BOOL WriteInt(const char16_t* section, const char16_t* key, int value);
  static std::u16string ReadString(const char16_t* section, const char16_t* key, const char16_t* def = u"");
  static BOOL WriteString(const char16_t* section, const char16_t* key, const char16_t* value);
  // FALSE (and out cleared) when absent.
  static BOOL ReadBinary(const char16_t* section, const char16_t* key, std::vector<uint8_t>* out);
  static BOOL WriteBinary(const char16_t* section, const char16_t* key, const void* data, size_t size);
  static BOOL Contains(const char16_t* section, const char16_t* key);
  static void Remove(const char16_t* section, const char16_t* key);
  // Writes the settings as a new file that replaces the old one, when they changed since they
  // were read; FALSE when it cannot be written, the damaged file could not be kept aside, or
  // the name leads to no regular file.
  static BOOL Flush();
};

}  // namespace gui
