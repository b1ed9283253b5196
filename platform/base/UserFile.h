// A file of the user's (the settings, the brush presets) under the name the program knows it
// by. The name may be a symbolic link into a folder kept elsewhere (a dotfiles folder), a
// chain of them, relative ones taken from their own folder: the file is read from and written
// to the end of the chain, and the links stay. Anything but a regular file there (a pipe, a
// device, a folder, a chain that never ends) is neither read nor written: a pipe nobody
// writes would hang the read, and a write would put a plain file in the device's place.
#pragma once
#include <cstddef>
#include <string>

namespace plat {

struct UserFile {
  enum State { Regular, Missing, Unusable };
  State state = Missing;
  std::u16string target;  // where the bytes are: the name itself, or the end of its links
  bool linked = false;    // the name is a symbolic link
  std::u16string reason;  // Unusable: why, in Chinese for the user
};

// Missing: nothing has the name, or a link ends at a file that does not exist yet in a folder
// that does (a dotfiles folder before its first copy): the first write creates it there. A
// link whose target folder is missing too is Unusable: no folders are made along a link.
UserFile ResolveUserFile(const std::u16string& path);

// Puts the bytes in the place of the user file at path: a new file beside the target, created
// exclusively, written, flushed to the disk and renamed over the target, so that a failure
// leaves the old file as it was and the links stay. The folder of a name that is no link must
// exist. False, with why in Chinese, when the file is Unusable or a step fails.
bool ReplaceUserFile(const std::u16string& path, const void* data, size_t size, std::u16string* why);

}  // namespace plat
