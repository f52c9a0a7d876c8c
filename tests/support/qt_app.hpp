#pragma once
// Unit tests run from gtest_main, which makes no application object; widget
// logic under test (settings sections, combo boxes) needs one.

namespace testsupport {

// Makes the process's QApplication on first call (offscreen in the unit
// layer); later calls do nothing.
void ensure_qapplication();

}  // namespace testsupport
