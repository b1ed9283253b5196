// The settings keys the program owns, and what the user is told when its settings file was
// not read whole or led to no file. The settings store keeps these keys alone
// (gui::Settings::Declare).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/gui/Settings.h"

// The recent documents' section and the key of the i-th one (from 0).
constexpr const char16_t* kRecentSection = u"Recent File List";
std::u16string RecentKey(size_t i);

// Every key the program reads or writes, with its type and the largest value it writes.
std::vector<gui::SettingKey> ProgramSettingKeys();
// The notice for a settings file that was not read, or not whole, or leads to no regular
// file; empty when there is nothing to tell.
std::u16string SettingsNotice(const gui::SettingsCheck& check);
