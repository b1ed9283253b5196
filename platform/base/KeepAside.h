// Keeping a damaged user file: before the program writes a file it could not read whole in
// its place, the old bytes move out of the way under a dated name, for the user to look at.
#pragma once
#include <string>

namespace plat {

// Renames the file at path to path + ".bad-" + today's local date (YYYYMMDD), with "-2",
// "-3" ... after it when that name is taken: an earlier kept file is never overwritten. The
// new path; empty when there is no file or it could not be moved.
std::u16string KeepFileAside(const std::u16string& path);

}  // namespace plat
