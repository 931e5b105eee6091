# Program tests of the Modem Dial on the virtual clock.
mp_add_test(callprobe_dial_test SOURCES callprobe/dial_test.cpp
  LIBS mp_callprobe mp_sim mp_test_support LABELS callprobe)
