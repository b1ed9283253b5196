// Builds the functions between TARGET_BEGIN(...) and TARGET_END for the named instruction
// sets only. Put TARGET_BEGIN after every include, so that no inline function shared with
// other files is built for them; callers run these functions only where CpuRuns says so.
#pragma once

#define TARGET_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define TARGET_BEGIN(isa) TARGET_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define TARGET_END _Pragma("clang attribute pop")
#else
#define TARGET_BEGIN(isa) TARGET_PRAGMA(GCC push_options) TARGET_PRAGMA(GCC target(isa))
#define TARGET_END _Pragma("GCC pop_options")
#endif
