# Virtual clock: both windows in one process, the answering one on a thread of its own.
mp_add_test(suite_call_answer_test SOURCES suite/call_answer_test.cpp
  LIBS mp_answerprobe mp_callprobe mp_sim LABELS suite)

# The class library's threads owned by a thread other than the main one (virtual clock).
mp_add_test(suite_thread_owner_test SOURCES suite/thread_owner_test.cpp
  LIBS mp_classlib LABELS suite classlib)

# Exit chosen inside every kind of wait of every program's runs (virtual clock).
mp_add_test(suite_exit_test SOURCES suite/exit_test.cpp
  LIBS mp_lineprobe mp_answerprobe mp_callprobe mp_sim LABELS suite exit)

# The three windows as designed, in one table; also as Qt shows them where
# the Qt back end is built (virtual clock, offscreen).
if(TARGET mp_classlib_qt)
  mp_add_test(suite_window_design_test SOURCES suite/window_design_test.cpp
    LIBS mp_lineprobe mp_answerprobe mp_callprobe mp_classlib_qt LABELS "suite;gui")
  target_compile_definitions(suite_window_design_test PRIVATE MP_WITH_QT)
else()
  mp_add_test(suite_window_design_test SOURCES suite/window_design_test.cpp
    LIBS mp_lineprobe mp_answerprobe mp_callprobe LABELS suite)
endif()

if(NOT WIN32)  # starts processes through POSIX calls
# Real time: callprobe --batch calls answerprobe --batch through one modemsim
# exchange over RFC 2217 on loopback (about 40 s).
mp_add_e2e_test(suite_call_answer_e2e_test SOURCES suite/call_answer_e2e_test.cpp
                PROGRAMS modemsim answerprobe callprobe LABELS suite TIME_BOUND)
endif()

if(NOT WIN32)  # starts processes through POSIX calls
# Real time: answerprobe --batch serves as the base for three callprobe --batch
# calls through one modemsim exchange, then a stop signal ends it (about 100 s).
mp_add_e2e_test(suite_base_service_e2e_test SOURCES suite/base_service_e2e_test.cpp
                PROGRAMS modemsim answerprobe callprobe LABELS suite)
endif()

# The Phone Check and the bearer run against the gsm personalities (virtual clock).
mp_add_test(suite_phone_check_test SOURCES suite/phone_check_test.cpp
  LIBS mp_answerprobe mp_callprobe mp_sim LABELS suite phone)
