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

std::u16string RecentKey(size_t i) { return u"File" + plat::Widen(std::to_string(i + 1)); }

std::vector<gui::SettingKey> ProgramSettingKeys() {
  using gui::SettingType;
  std::vector<gui::SettingKey> keys;
  for (const char16_t* k : {u"main.bMaximized", u"main.left", u"main.top", u"main.right", u"main.bottom",
                            u"layer.cx", u"layer.cy", u"layer.cxfloat", u"layer.cyfloat", u"brush.cx", u"brush.cy",
                            u"brush.cxfloat", u"brush.cyfloat"})
    keys.push_back({u"windows", k, SettingType::Int});
  keys.push_back({u"Set", u"State", SettingType::Binary, kWindowStateBytes});
  keys.push_back({u"Settings", u"bIsFirstRun", SettingType::Int});
  keys.push_back({u"Settings", u"LastFolder", SettingType::Text, kPathChars});
  for (const ConfigureSetting& s : kConfigure) keys.push_back({u"Configure", s.key, SettingType::Int});
  for (size_t i = 0; i < RECENT_FILE_COUNT; ++i) keys.push_back({kRecentSection, RecentKey(i), SettingType::Text, kPathChars});
  keys.push_back({u"XFilter", u"", SettingType::Binary, kFilterValueBytes, kMostFilters});
  return keys;
}

std::u16string SettingsNotice(const gui::SettingsCheck& check) {
  switch (check.outcome) {
    case gui::SettingsCheck::KeptAside:
      return u"设置文件已损坏，已改名为：\n" + check.kept + u"\n\n原因：" + check.reason + u"\n\n程序使用默认设置。";
    case gui::SettingsCheck::Stayed:
      return u"设置文件已损坏：\n" + check.file + u"\n\n原因：" + check.reason +
             u"\n\n原文件无法改名，仍留在原处，本次退出时不会改写它。程序使用默认设置。";
    default:
      return {};
  }
}
