// Speeds that termios has no constant for (14400, 56000, 128000 ...).
// A file of its own: the kernel header it needs clashes with <termios.h>.
#pragma once

namespace platform {

/// Sets input and output speed of the tty `fd` to `rate` bits per second
/// (Linux termios2, BOTHER). Returns 0 or an errno value.
int SetTtyCustomSpeed(int fd, unsigned rate);

}  // namespace platform
