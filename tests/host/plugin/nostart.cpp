// A shared library that is not a command: it exports no StartCmd.
extern "C" __attribute__((visibility("default"))) int NotACommand() { return 1; }
