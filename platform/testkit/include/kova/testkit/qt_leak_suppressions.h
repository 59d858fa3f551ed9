// The leak checker's list for programs that run Qt: allocations that system
// libraries (fontconfig, Qt, X, D-Bus, GLib, FreeType) keep for the life of
// the process. The same list the app's end-to-end test hands the app
// (surfaces/shell/tests/lsan.supp).
//
// Defines the checker's hook: include it in exactly one source file of a
// test or benchmark program.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libQt6Qml.so\n"
         "leak:libQt6Quick.so\nleak:libQt6XcbQpa.so\nleak:libxcb\nleak:libX11.so\n"
         "leak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libfreetype.so\n";
}
