// Keeping a damaged user file: before the program writes a file it could not read whole in
// its place, the old bytes go out of the way under a dated name, for the user to look at.
// For a name that is a symbolic link the kept file goes beside the file at the end of its
// links (plat::ResolveUserFile), so the links stay.
#pragma once
#include <cstddef>
#include <string>

namespace plat {

// Renames the file to its name + ".bad-" + today's local date (YYYYMMDD), with "-2",
// "-3" ... after it when that name is taken: an earlier kept file is never overwritten. The
// new path; empty when there is no file or it could not be moved.
std::u16string KeepFileAside(const std::u16string& path);
// Writes the bytes read from the file into a new file of the name KeepFileAside would give it
// (created exclusively, with the file's permissions); the file itself stays. The new path;
// empty when it could not be written.
std::u16string KeepCopyAside(const std::u16string& path, const void* data, size_t size);

}  // namespace plat
