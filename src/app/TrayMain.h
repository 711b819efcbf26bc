#pragma once

// The tray app's entry point, in a module of its own that the `berthline`
// program loads only when it runs without a command: the commands then start
// without loading the GUI and Quick libraries. Takes the program's arguments
// as main() does and returns its exit status.
extern "C" __attribute__((visibility("default"))) int berthline_tray_main(int argc, char** argv);
