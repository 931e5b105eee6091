# Program tests of the Modem Answer on the virtual clock.
mp_add_test(answerprobe_window_test
  SOURCES answerprobe/window_test.cpp answerprobe/answer_test.cpp answerprobe/failure_test.cpp
          answerprobe/observer_test.cpp answerprobe/base_service_test.cpp
  LIBS mp_answerprobe mp_sim mp_test_support mp_timeline_core
  LABELS answerprobe)
