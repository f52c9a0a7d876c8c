// A program made the way the real one is (orvane_windows_gui_program, started
// at main()): win32_gui_program checks that it is a GUI program and that
// main() runs and returns its status.

int main(int argc, char**) { return argc == 1 ? 42 : 1; }
