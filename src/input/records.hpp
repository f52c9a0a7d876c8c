#pragma once
// The Win32 INPUT record family and the key-event flags under the names the
// senders use. The platform layer declares them once (64-bit SDK layout);
// every module sends exactly those records.

#include "platform/input_records.hpp"

namespace input {

using platform::HardwareInput;
using platform::Input;
using platform::Input_I;
using platform::KeyBdInput;
using platform::MouseInput;

using platform::KEYEVENTF_KEYUP;
using platform::KEYEVENTF_SCANCODE;

using platform::make_zeroed_input;

}  // namespace input
