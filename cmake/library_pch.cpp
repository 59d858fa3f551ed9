// The translation unit that builds the precompiled header the libraries
// reuse (kova_reuse_library_pch); it compiles nothing of its own.
