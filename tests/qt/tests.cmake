# The Qt back end, on the offscreen platform (the tests set it themselves).
if(TARGET mp_classlib_qt)
  find_package(Qt6 COMPONENTS Test REQUIRED)
  mp_add_test(qt_backend_test
    SOURCES qt/backend_test.cpp
    LIBS mp_classlib_qt Qt6::Test
    LABELS gui)
  mp_add_test(qt_run_test
    SOURCES qt/run_test.cpp
    LIBS mp_classlib_qt
    LABELS gui)
  # Starts the built lineprobe as a child for the display check.
  if(TARGET lineprobe)
    target_compile_definitions(qt_run_test PRIVATE MP_LINEPROBE="$<TARGET_FILE:lineprobe>")
    add_dependencies(qt_run_test lineprobe)
  endif()
  # The Modem Tester window through the Qt back end against a simulated modem.
  if(TARGET mp_lineprobe)
    mp_add_test(qt_lineprobe_test
      SOURCES qt/lineprobe_window_test.cpp
      LIBS mp_classlib_qt mp_lineprobe mp_sim Qt6::Test
      LABELS "gui;lineprobe")
  endif()
  # The Modem Answer window, and an answer test against the simulated exchange.
  if(TARGET mp_answerprobe)
    mp_add_test(qt_answerprobe_test
      SOURCES qt/answerprobe_window_test.cpp
      LIBS mp_classlib_qt mp_answerprobe mp_sim mp_test_support Qt6::Test
      LABELS "gui;answerprobe")
  endif()
  # The Modem Dial window and a dial against the simulated answering service.
  if(TARGET mp_callprobe)
    mp_add_test(qt_callprobe_test
      SOURCES qt/callprobe_window_test.cpp
      LIBS mp_classlib_qt mp_callprobe mp_sim Qt6::Test
      LABELS "gui;callprobe")
  endif()
  # The Modem Link window: a dial from its rover to its base, the base on a thread of its own.
  if(TARGET mp_linkprobe)
    mp_add_test(qt_linkprobe_test
      SOURCES qt/linkprobe_window_test.cpp
      LIBS mp_classlib_qt mp_linkprobe mp_sim Qt6::Test
      LABELS "gui;linkprobe")
  endif()
endif()
