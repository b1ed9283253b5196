/*
 * Declares the settings keys the program owns and turns the outcome of a settings-file check into
 * the notice shown to the user. ProgramSettingKeys gives each key's section, type and the largest
 * value it may hold. SettingsNotice picks a Chinese text per outcome and uses RefusedLines and
 * KeyList so that long lists of keys stay short.
 */
#include "ProgramSettings.h"

#include "core/Application.h"
#include "frame/Resource.h"
#include "platform/base/Text.h"

namespace {

constexpr uint32_t kPathChars = 4096;          // a folder or document path
constexpr uint32_t kWindowStateBytes = 64 << 10;  // the main window's bar layout (a few hundred bytes)
constexpr uint32_t kFilterValueBytes = 8;      // two 32-bit values of a filter dialog
constexpr uint32_t kMostFilters = 256;         // filter dialogs whose values are kept

}  // namespace

// Key names count from 1, so RecentKey(0) is "File1" and RecentKey(3) is "File4".
std::u16string RecentKey(size_t i) { return u"File" + plat::Widen(std::to_string(i + 1)); }

std::vector<gui::SettingKey> ProgramSettingKeys() {
  using gui::SettingType;
  std::vector<gui::SettingKey> keys;
  // Main window placement and the layer and brush bar sizes, both docked and floating, are all
  // plain integers in the "windows" section.
  for (const char16_t* k : {u"main.bMaximized", u"main.left", u"main.top", u"main.right", u"main.bottom",
                            u"layer.cx", u"layer.cy", u"layer.cxfloat", u"layer.cyfloat", u"brush.cx", u"brush.cy",
                            u"brush.cxfloat", u"brush.cyfloat"})
    keys.push_back({u"windows", k, SettingType::Int});
  // The bar layout is one binary value of at most 64 KiB.
  keys.push_back({u"Set", u"State", SettingType::Binary, kWindowStateBytes});
  keys.push_back({u"Settings", u"bIsFirstRun", SettingType::Int});
  keys.push_back({u"Settings", u"LastFolder", SettingType::Text, kPathChars});
  // One integer per entry of kConfigure, stored under that entry's key.
  for (const ConfigureSetting& s : kConfigure) keys.push_back({u"Configure", s.key, SettingType::Int});
  for (size_t i = 0; i < RECENT_FILE_COUNT; ++i) keys.push_back({kRecentSection, RecentKey(i), SettingType::Text, kPathChars});
  // This entry has no key name but a count of kMostFilters; CDlgFilter writes one 8-byte value
  // into this section under each filter's own key.
  keys.push_back({u"XFilter", u"", SettingType::Binary, kFilterValueBytes, kMostFilters});
  return keys;
}

namespace {

// With 13 refused values, 10 get a line each and one more line reads "另有 3 个".
constexpr size_t kMostNamed = 10;  // keys a notice names; the rest are counted

std::u16string Quoted(const std::u16string& key) { return u"“" + key + u"”"; }

// The refused values, one a line with the reason, and the keys of others on one line.
std::u16string RefusedLines(const std::vector<gui::RefusedSetting>& refused) {
  std::u16string text;
  // Each line is indented and gives the quoted key, a full-width colon and the reason.
  for (size_t i = 0; i < refused.size() && i < kMostNamed; ++i)
    text += u"  " + Quoted(refused[i].key) + u"：" + refused[i].why + u"\n";
  if (refused.size() > kMostNamed) text += u"  另有 " + plat::Widen(std::to_string(refused.size() - kMostNamed)) + u" 个\n";
  return text;
}

std::u16string KeyList(const std::vector<std::u16string>& keys) {
  std::u16string text;
  for (size_t i = 0; i < keys.size() && i < kMostNamed; ++i) {
    // Every name but the first gets "、" before it; past kMostNamed names the list ends with " 等".
    if (i) text += u"、";
    text += Quoted(keys[i]);
  }
  if (keys.size() > kMostNamed) text += u" 等";
  return text;
}

}  // namespace

std::u16string SettingsNotice(const gui::SettingsCheck& check) {
  // Each outcome names the file it concerns: the renamed copy for KeptAside, the original for the
  // rest. Any other outcome gives an empty text, which means there is nothing to tell.
  switch (check.outcome) {
    case gui::SettingsCheck::KeptAside:
      return u"设置文件已损坏，已改名为：\n" + check.kept + u"\n\n原因：" + check.reason + u"\n\n程序使用默认设置。";
    case gui::SettingsCheck::Stayed:
      return u"设置文件已损坏：\n" + check.file + u"\n\n原因：" + check.reason +
             u"\n\n原文件无法改名，仍留在原处，本次退出时不会改写它。程序使用默认设置。";
    case gui::SettingsCheck::Unusable:
      return u"设置文件无法使用：\n" + check.file + u"\n\n原因：" + check.reason +
             u"\n\n程序不读也不写它，本次使用默认设置。";
    case gui::SettingsCheck::PartlyRead: {
      std::u16string text = u"设置文件中有些内容没有用上：\n" + check.file + u"\n";
      // Refused values and foreign keys each add a paragraph only when present, so a file with
      // just one kind of problem mentions just that kind.
      if (!check.refused.empty()) text += u"\n以下设置的值无法使用，已改用默认值：\n" + RefusedLines(check.refused);
      if (!check.foreign.empty())
        text += u"\n文件中有 " + plat::Widen(std::to_string(check.foreign.size())) + u" 个键不属于本程序：" +
                KeyList(check.foreign) + u"，程序写设置时不会写回它们。\n";
      // An empty kept path means no untouched copy exists, and the text says the original stays
      // where it is and will not be rewritten on exit.
      text += check.kept.empty() ? u"\n原文件无法另存，仍留在原处，本次退出时不会改写它。"
                                 : u"\n原文件已原样另存为：\n" + check.kept;
      return text + u"\n\n其余设置照常使用。";
    }
    default:
      return {};
  }
}
