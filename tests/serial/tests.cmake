# The scriptable fake serial device, for every test that needs a port.
add_library(mp_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/fake_device.cpp)
target_link_libraries(mp_test_support PUBLIC mp_classlib mp_platform PRIVATE mp_warnings)

mp_add_test(serial_tests
  SOURCES serial/gen_alg_test.cpp serial/com_port_test.cpp serial/com_thread_test.cpp
  LIBS mp_serial mp_test_support
  LABELS serial)
