# Real time: a thousand opens and closes of a port on a busy in-process line,
# then the descriptors and threads counted (a few seconds; well under a minute
# with the thread sanitizer).
if(NOT WIN32)  # counts descriptors and threads in /proc
mp_add_test(port_soak_test
  SOURCES soak/port_soak_test.cpp
  LIBS mp_serial mp_test_support
  LABELS soak)
endif()
